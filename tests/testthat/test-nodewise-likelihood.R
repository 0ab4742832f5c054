# The node-wise kernel: full log-likelihood against a plain R evaluation, a node's
# change against two full evaluations, and masked dyads left out.

nodewise_loglik <- function(net, z, intercept, beta = numeric(), x = list(),
                            node = 0L, z_new = numeric(ncol(z)), masked = NULL) {
  n <- nrow(z)
  masked <- masked %||% matrix(integer(), 0, 2)
  out <- .C("nodewise_loglik_wrapper", as.integer(net$edges[, 1] - 1L),
            as.integer(net$edges[, 2] - 1L), nrow(net$edges), as.integer(n),
            as.integer(net$directed), as.integer(masked[, 1] - 1L),
            as.integer(masked[, 2] - 1L), nrow(masked), ncol(z), length(x),
            as.double(unlist(x)), as.double(intercept), as.double(beta), as.double(z),
            as.integer(node - 1L), as.double(z_new), loglik = 0, delta = 0,
            cached_delta = 0, c(0, 1, 1, 0), double(nrow(net$edges)), PACKAGE = "korvane")
  out[c("loglik", "delta", "cached_delta")]
}

# Sum over the observed dyads of y eta - log(1 + exp(eta)), dyads (i, j) with i > j
# (and both orders when directed); undirected covariates read the lower triangle.
plain_loglik <- function(net, z, intercept, beta = numeric(), x = list(), masked = NULL) {
  n <- nrow(z)
  y <- matrix(0, n, n)
  y[net$edges] <- 1
  if (!net$directed) y <- pmax(y, t(y))
  eta <- intercept - as.matrix(dist(z))
  for (k in seq_along(x)) eta <- eta + beta[k] * x[[k]]
  keep <- if (net$directed) row(y) != col(y) else row(y) > col(y)
  if (!is.null(masked)) {
    keep[masked] <- FALSE
    if (!net$directed) keep[masked[, 2:1, drop = FALSE]] <- FALSE
  }
  sum((y * eta - log1p(exp(eta)))[keep])
}

random_network <- function(n, directed, seed) {
  set.seed(seed)
  pairs <- which(matrix(runif(n * n) < 0.2, n, n) & diag(n) == 0, arr.ind = TRUE)
  if (!directed) pairs <- unique(t(apply(pairs, 1, sort)))
  list(edges = unname(pairs), directed = directed, n = n)
}

test_that("a node's change equals the difference of two full evaluations", {
  cases <- expand.grid(directed = c(FALSE, TRUE), covariates = 0:2)
  for (r in seq_len(nrow(cases))) {
    case <- cases[r, ]
    net <- random_network(25, case$directed, seed = r)
    x <- lapply(seq_len(case$covariates), function(k) matrix(rnorm(625), 25, 25))
    beta <- rnorm(case$covariates)
    masked <- net$edges[1:3, ] + 0L
    masked[, 2] <- (masked[, 2] %% 25L) + 1L
    masked <- masked[masked[, 1] != masked[, 2] & !duplicated(masked), , drop = FALSE]
    masked <- masked[!paste(masked[, 1], masked[, 2]) %in% paste(net$edges[, 1], net$edges[, 2]) &
                     !paste(masked[, 2], masked[, 1]) %in% paste(net$edges[, 1], net$edges[, 2]),
                     , drop = FALSE]
    for (trial in 1:4) {
      z <- matrix(rnorm(50, sd = 1.5), 25, 2)
      node <- sample(25, 1)
      z_new <- z[node, ] + rnorm(2)
      moved <- z
      moved[node, ] <- z_new
      label <- sprintf("directed %s, %d covariates, trial %d", case$directed,
                       case$covariates, trial)
      before <- nodewise_loglik(net, z, 0.7, beta, x, node, z_new, masked)
      after <- nodewise_loglik(net, moved, 0.7, beta, x, masked = masked)$loglik
      expect_equal(before$loglik, plain_loglik(net, z, 0.7, beta, x, masked),
                   tolerance = 1e-12, label = label)
      expect_lt(abs(before$delta - (after - before$loglik)), 1e-12 * abs(before$loglik))
      # The sampler's term cache gives the kernel's change to the bit.
      expect_identical(before$cached_delta, before$delta, label = label)
    }
  }
})

test_that("a masked dyad gives the likelihood of the network without it", {
  for (directed in c(FALSE, TRUE)) {
    net <- random_network(12, directed, seed = 40)
    set.seed(41)
    z <- matrix(rnorm(24), 12, 2)
    tie <- net$edges[2, , drop = FALSE]
    # Without the tie the dyad counts as a non-tie; masking it removes its term (one
    # direction only when directed).
    without <- list(edges = net$edges[-2, ], directed = directed)
    d <- sqrt(sum((z[tie[1], ] - z[tie[2], ])^2))
    non_tie_term <- -log1p(exp(0.3 - d))
    expect_equal(nodewise_loglik(without, z, 0.3, masked = tie)$loglik,
                 nodewise_loglik(without, z, 0.3)$loglik - non_tie_term, tolerance = 1e-12)
    expect_error(nodewise_loglik(net, z, 0.3, masked = tie), "both a tie and missing")
  }
})
