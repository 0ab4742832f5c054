# Likelihood estimates for large networks: the subsampled aligned log-likelihood and
# the case-control node terms are unbiased for their exact values.

test_that("the subsampled log-likelihood averages to the exact one", {
  set.seed(21)
  g <- 40
  z <- matrix(rnorm(2 * g, sd = 1.5), g)
  pairs <- which(lower.tri(diag(g)), arr.ind = TRUE)
  near <- pairs[sqrt(rowSums((z[pairs[, 1], ] - z[pairs[, 2], ])^2)) < 1.2, ]
  heads <- as.integer(near[, 1] - 1)
  tails <- as.integer(near[, 2] - 1)
  for (case in list(list(directed = 0L, m = 30L), list(directed = 1L, m = 7L))) {
    exact <- native("kvt_loglike_yplot", heads, tails, z, 0.8, case$directed, 10000L)
    values <- replicate(3000, native("kvt_loglike_yplot", heads, tails, z, 0.8,
                                     case$directed, case$m))
    se <- sd(values) / sqrt(length(values))
    expect_lt(abs(mean(values) - exact), 3 * se, label = toString(case))
    expect_true(all(values < 0), label = toString(case))
  }
})

# The case-control entry point on one fresh sample; node ids 1-based.
casecontrol_terms <- function(edges, z, intercept, m, node, z_new, directed,
                              masked = matrix(integer(), 0, 2)) {
  out <- .C(korvane:::C_nodewise_casecontrol_terms, as.integer(edges[, 1] - 1L),
            as.integer(edges[, 2] - 1L), nrow(edges), nrow(z), as.integer(directed),
            as.integer(masked[, 1] - 1L), as.integer(masked[, 2] - 1L), nrow(masked),
            ncol(z), as.double(intercept), as.double(z), as.integer(m),
            as.integer(node - 1L), as.double(z_new), values = double(8))$values
  # kept_delta: the move scored from the kept terms; next_*: after it is accepted, the
  # next node moved to the first one's old place, from the kept terms and afresh.
  stats::setNames(out, c("full", "node_term", "node_delta", "full_moved", "node_term_moved",
                         "kept_delta", "next_kept_delta", "next_delta"))
}

# Exact sums over the observed dyads: all of them, and those of one node.
exact_terms <- function(edges, z, intercept, node, directed, masked) {
  n <- nrow(z)
  y <- matrix(0, n, n)
  y[edges] <- 1
  observed <- row(y) != col(y)
  observed[masked] <- FALSE
  if (!directed) {
    y <- pmax(y, t(y))
    observed[masked[, 2:1, drop = FALSE]] <- FALSE
  }
  eta <- intercept - as.matrix(dist(z))
  term <- ifelse(observed, y * eta - log1p(exp(eta)), 0)
  node_term <- sum(term[node, ]) + if (directed) sum(term[, node]) else 0
  c(full = if (directed) sum(term) else sum(term) / 2, node_term = node_term)
}

casecontrol_cases <- function() {
  set.seed(8)
  n <- 40
  z <- matrix(rnorm(2 * n, sd = 1.5), n)
  close <- which(as.matrix(dist(z)) < 1.3 & diag(n) == 0, arr.ind = TRUE)
  list(list(directed = FALSE, edges = close[close[, 1] < close[, 2], ], z = z),
       list(directed = TRUE, edges = close[seq(1, nrow(close), 2), ], z = z))
}

# A denser random graph whose near strata outgrow the lists kept at m = 1, so they
# are searched again at each draw and the third hop is sampled by rejection.
dense_cases <- function() {
  set.seed(8)
  n <- 60
  a <- matrix(runif(n * n) < 0.06, n)
  a <- which((a | t(a)) & upper.tri(a), arr.ind = TRUE)
  z <- matrix(rnorm(2 * n, sd = 1.5), n)
  flip <- runif(nrow(a)) < 0.5
  list(list(directed = FALSE, edges = a, z = z),
       list(directed = TRUE, edges = rbind(a[!flip, ], a[flip, 2:1]), z = z))
}

test_that("the case-control node term and estimate average to their exact values", {
  for (case in c(lapply(casecontrol_cases(), c, m = 6), lapply(dense_cases(), c, m = 1))) {
    m <- case$m
    masked <- rbind(c(3L, 9L), c(9L, 14L))
    exact <- with(case, exact_terms(edges, z, 0.5, 9, directed, masked))
    draws <- replicate(2000, with(case, casecontrol_terms(
      edges, z, 0.5, m, 9, c(0, 0), directed, masked))[c("full", "node_term")])
    se <- apply(draws, 1, sd) / sqrt(ncol(draws))
    label <- sprintf("directed=%s m=%d", case$directed, m)
    expect_true(all(abs(rowMeans(draws) - exact) < 3 * se), label = label)
    expect_true(all(se > 0), label = label)
  }
})

test_that("a node's case-control change is scored on one sample and every dyad it touches", {
  for (case in casecontrol_cases()) {
    for (node in c(1, 17, 40)) {
      set.seed(node)
      v <- with(case, casecontrol_terms(edges, z, 0.3, 4, node, rnorm(2), directed))
      label <- sprintf("directed=%s node=%d", case$directed, node)
      expect_equal(v[["node_delta"]], v[["full_moved"]] - v[["full"]], tolerance = 1e-10,
                   label = label)
      expect_equal(v[["node_delta"]], v[["node_term_moved"]] - v[["node_term"]],
                   tolerance = 1e-10, label = label)
      expect_equal(v[["kept_delta"]], v[["node_delta"]], tolerance = 1e-10, label = label)
      expect_equal(v[["next_kept_delta"]], v[["next_delta"]], tolerance = 1e-10,
                   label = label)
    }
  }
})

test_that("a sample as large as every node's non-ties gives the exact likelihood", {
  for (case in casecontrol_cases()) {
    seed <- .Random.seed
    v <- with(case, casecontrol_terms(edges, z, 0.5, 39, 5, c(1, 1), directed))
    expect_identical(.Random.seed, seed)
    exact <- with(case, exact_terms(edges, z, 0.5, 5, directed, matrix(integer(), 0, 2)))
    expect_equal(v[c("full", "node_term")], exact, tolerance = 1e-10)
  }
})
