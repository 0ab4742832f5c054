# A plain-R transcription of the aligned sampler, draw for draw, to hold the native
# chain to bit-for-bit agreement on small networks.
ref_dist <- function(z, i, j) {
  s <- 0
  for (c in seq_len(ncol(z))) {
    diff <- z[i, c] - z[j, c]
    s <- s + diff * diff
  }
  sqrt(s)
}

ref_dyads <- function(g) (g * (g - 1)) %/% 2

# m dyads (0-based rows i, j), one uniform each.
ref_sample <- function(g, m) {
  pairs <- matrix(0, m, 2)
  for (s in seq_len(m)) {
    x <- runif(1) * (g * (g - 1))
    i <- floor(x / (g - 1))
    j <- floor(x - (g - 1) * i)
    if (j >= i) j <- j + 1
    pairs[s, ] <- c(i, j)
  }
  pairs
}

# The value of (z, b) on the given sample: exact edge term plus D / m times the
# sampled sum.
ref_on_sample <- function(heads, tails, z, b, directed, pairs) {
  total <- 0
  for (e in seq_along(heads)) total <- total + (b - ref_dist(z, heads[e] + 1, tails[e] + 1))
  sampled <- 0
  for (s in seq_len(nrow(pairs))) {
    term <- log(exp(b - ref_dist(z, pairs[s, 1] + 1, pairs[s, 2] + 1)) + 1)
    sampled <- if (directed) sampled + -2 * term else sampled - term
  }
  total + ref_dyads(nrow(z)) / nrow(pairs) * sampled
}

ref_loglike <- function(heads, tails, z, b, directed, m) {
  g <- nrow(z)
  if (ref_dyads(g) > m) return(ref_on_sample(heads, tails, z, b, directed, ref_sample(g, m)))
  total <- 0
  for (e in seq_along(heads)) total <- total + (b - ref_dist(z, heads[e] + 1, tails[e] + 1))
  term <- function(i, j) log(exp(b - ref_dist(z, i + 1, j + 1)) + 1)
  for (i in seq_len(g - 1))
    for (j in 0:(i - 1)) total <- if (directed) total + -2 * term(i, j) else total - term(i, j)
  total
}

ref_multiply <- function(a, b) {
  p <- matrix(0, nrow(a), ncol(b))
  for (i in seq_len(nrow(a)))
    for (j in seq_len(ncol(b)))
      for (l in seq_len(ncol(a))) p[i, j] <- p[i, j] + a[i, l] * b[l, j]
  p
}

ref_procrustes <- function(z, ref) {
  g <- nrow(z)
  for (c in seq_len(ncol(z))) {
    mz <- 0
    mr <- 0
    for (r in seq_len(g)) {
      mz <- mz + z[r, c] / g
      mr <- mr + ref[r, c] / g
    }
    z[, c] <- z[, c] - (mz - mr)
  }
  a <- ref_multiply(t(z), ref)
  m <- ref_multiply(ref_multiply(a, t(ref)), z)
  e <- eigen(m, symmetric = TRUE)
  # A rounded-negative eigenvalue gives a NaN root, which the library's inverse rejects.
  root <- suppressWarnings(sqrt(e$values))
  h <- ref_multiply(ref_multiply(e$vectors, diag(root, ncol(z))), t(e$vectors))
  if (!all(is.finite(h))) return(list(status = 1L, z = z))
  q <- qr(h, tol = 1e-07)
  if (q$rank < ncol(z)) return(list(status = 1L, z = z))
  j <- qr.coef(q, diag(ncol(z)))
  if (!all(is.finite(j))) return(list(status = 1L, z = z))
  k <- ref_multiply(ref_multiply(ref_multiply(t(ref), z), j), t(z))
  if (!all(is.finite(k))) return(list(status = 1L, z = z))
  list(status = 0L, z = z, out = t(k))
}

ref_chain <- function(heads, tails, z_init, n_iter, B, I, b, m, directed, z_sd = 0.5,
                      b_sd = 0.3, z_prior = c(0, 2), b_prior = c(0, 3)) {
  g <- nrow(z_init)
  d <- ncol(z_init)
  S <- if (n_iter > B) ceiling((n_iter - B) / I) else 0
  out <- list(z = array(0, c(g, d, S)), z_acc = numeric(S), beta = numeric(S),
              b_acc = numeric(S), loglik = numeric(S))
  z <- z_init
  # Subsampled, each step scores its current and its proposed state on the one sample
  # drawn after the proposal; nothing is carried between steps.
  sub <- ref_dyads(g) > m
  ll_z <- if (sub) 0 else ref_loglike(heads, tails, z, b, directed, m)
  acc_z <- 0
  acc_b <- 0
  for (k in seq_len(n_iter) - 1) {
    z_new <- z
    for (i in seq_len(g)) for (c in seq_len(d)) z_new[i, c] <- z[i, c] + rnorm(1, 0, z_sd)
    if (sub) {
      pairs <- ref_sample(g, m)
      ll_z <- ref_on_sample(heads, tails, z, b, directed, pairs)
      proposed <- ref_on_sample(heads, tails, z_new, b, directed, pairs)
    } else {
      proposed <- ref_loglike(heads, tails, z_new, b, directed, m)
    }
    r <- proposed - ll_z
    for (i in seq_len(g))
      for (c in seq_len(d))
        r <- (r + dnorm(z_new[i, c], z_prior[1], z_prior[2], log = TRUE)) -
          dnorm(z[i, c], z_prior[1], z_prior[2], log = TRUE)
    if (exp(r) > runif(1)) {
      z <- z_new
      ll_z <- proposed
      acc_z <- acc_z + 1
    }
    if (sub) {
      b_new <- b + rnorm(1, 0, b_sd)
      pairs <- ref_sample(g, m)
      ll_b <- ref_on_sample(heads, tails, z, b, directed, pairs)
      proposed <- ref_on_sample(heads, tails, z, b_new, directed, pairs)
    } else {
      ll_b <- ref_loglike(heads, tails, z, b, directed, m)
      b_new <- b + rnorm(1, 0, b_sd)
      proposed <- ref_loglike(heads, tails, z, b_new, directed, m)
    }
    r <- (dnorm(b_new, b_prior[1], b_prior[2], log = TRUE) + (proposed - ll_b)) -
      dnorm(b, b_prior[1], b_prior[2], log = TRUE)
    if (exp(r) > runif(1)) {
      b <- b_new
      ll_b <- proposed
      acc_b <- acc_b + 1
    }
    if (k >= B && (k - B) %% I == 0) {
      s <- (k - B) %/% I + 1
      out$beta[s] <- b
      aligned <- ref_procrustes(z, z_init)
      z <- if (aligned$status == 0L) aligned$out else aligned$z
      out$loglik[s] <- ll_b
      out$z[, , s] <- z
      out$z_acc[s] <- acc_z / I
      out$b_acc[s] <- acc_b / I
      acc_z <- 0
      acc_b <- 0
    }
  }
  out$last_beta <- b
  out
}

# The entry point with every output two slots longer than the schedule needs, so a
# write past the stored-draw count shows up as a changed sentinel.
run_native <- function(heads, tails, z_init, n_iter, B, I, b, m, directed, S, z_sd = 0.5,
                       b_sd = 0.3, z_prior = c(0, 2), b_prior = c(0, 3)) {
  g <- nrow(z_init)
  d <- ncol(z_init)
  pad <- function(n) rep(-999, n)
  r <- .C(korvane:::C_MCMC_latent_wrapperplot,
          as.integer(heads), as.integer(tails), length(heads), g, as.integer(n_iter),
          as.integer(B), as.integer(I), d, z_prior[1], z_prior[2], b_prior[1], b_prior[2],
          z_init = as.double(z_init), z_sd, z = pad(g * d * (S + 2)), z_acc = pad(S + 2),
          beta = as.double(b), b_sd, beta_s = pad(S + 2), b_acc = pad(S + 2),
          as.integer(directed), loglik = pad(S + 2), as.integer(m))
  keep <- seq_len(S)
  expect_identical(r$beta_s[-keep], c(-999, -999))
  expect_identical(r$loglik[-keep], c(-999, -999))
  expect_identical(r$z[-seq_len(g * d * S)], pad(2 * g * d))
  expect_identical(r$z_init, as.double(z_init))
  list(z = array(r$z[seq_len(g * d * S)], c(g, d, S)), z_acc = r$z_acc[keep],
       beta = r$beta_s[keep], b_acc = r$b_acc[keep], loglik = r$loglik[keep],
       last_beta = r$beta)
}

# Component by component, flattened: waldo cannot print differences of 3-d arrays.
expect_same_run <- function(native_run, ref, label = "run") {
  for (name in names(native_run)) {
    expect_identical(dim(native_run[[name]]), dim(ref[[name]]), label = paste(label, name))
    expect_identical(as.vector(native_run[[name]]), as.vector(ref[[name]]),
                     label = paste(label, name))
  }
}

five_nodes <- list(heads = c(1L, 2L, 3L, 4L, 0L), tails = c(0L, 1L, 2L, 3L, 2L),
                   z = cbind(c(-1, -0.5, 0.2, 0.6, 0.7), c(0.3, -0.8, 0.1, 0.9, -0.5)))

test_that("the exact likelihood equals loglike_y with a covariate of ones", {
  set.seed(3)
  z <- matrix(rnorm(14), 7)
  heads <- c(0L, 1L, 2L, 5L, 6L)
  tails <- c(1L, 3L, 0L, 4L, 2L)
  for (directed in c(0L, 1L)) {
    for (m in c(21L, 1000L)) {
      seed <- .Random.seed
      exact <- native("kvt_loglike_yplot", heads, tails, z, 0.7, directed, m)
      expect_identical(.Random.seed, seed)
      expect_equal(exact, native("kvt_loglike_y_ones", heads, tails, z, 0.7, directed),
                   tolerance = 1e-12)
      expect_identical(exact, ref_loglike(heads, tails, z, 0.7, directed == 1L, m))
    }
  }
})

test_that("subsampling draws m dyads and scales their sum by the dyad ratio", {
  with(five_nodes, {
    for (directed in c(FALSE, TRUE)) {
      set.seed(11)
      u <- runif(3)
      x <- u * 20
      i <- floor(x / 4)
      j <- floor(x - 4 * i)
      j <- ifelse(j >= i, j + 1, j)
      b <- 0.4
      soft <- log(exp(b - sqrt(rowSums((z[i + 1, ] - z[j + 1, ])^2))) + 1)
      edge <- sum(b - sqrt(rowSums((z[heads + 1, ] - z[tails + 1, ])^2)))
      expected <- edge + 10 / 3 * -(if (directed) 2 else 1) * sum(soft)
      after_three <- .Random.seed
      set.seed(11)
      value <- native("kvt_loglike_yplot", heads, tails, z, b, as.integer(directed), 3L)
      expect_equal(value, expected, tolerance = 1e-12)
      expect_identical(.Random.seed, after_three)
    }
  })
})

test_that("the chain matches its transcription draw for draw", {
  cases <- list(
    list(T = 10, B = 3, I = 3, S = 3, m = 3, directed = FALSE),
    list(T = 10, B = 4, I = 3, S = 2, m = 3, directed = TRUE),
    list(T = 12, B = 0, I = 4, S = 3, m = 10, directed = FALSE),
    list(T = 9, B = 2, I = 1, S = 7, m = 50, directed = TRUE),
    # Exact, aligned at every iteration: the rounding an alignment leaves in the
    # positions must reach the next fresh evaluation.
    list(T = 80, B = 0, I = 1, S = 80, m = 10, directed = FALSE),
    # Subsampled with mid-range acceptance, so a position step compared against the
    # wrong one of the two log-likelihood values changes decisions.
    list(T = 150, B = 5, I = 5, S = 29, m = 4, directed = TRUE, z_sd = 0.1))
  z_init <- sweep(five_nodes$z, 2L, colMeans(five_nodes$z))
  for (case in cases) {
    label <- sprintf("T=%d B=%d I=%d m=%d", case$T, case$B, case$I, case$m)
    set.seed(7)
    z_sd <- if (is.null(case$z_sd)) 0.5 else case$z_sd
    native_run <- run_native(five_nodes$heads, five_nodes$tails, z_init, case$T, case$B,
                             case$I, 0.5, case$m, case$directed, case$S, z_sd = z_sd)
    native_seed <- .Random.seed
    set.seed(7)
    ref <- ref_chain(five_nodes$heads, five_nodes$tails, z_init, case$T, case$B, case$I,
                     0.5, case$m, case$directed, z_sd = z_sd)
    expect_identical(native_seed, .Random.seed, label = label)
    expect_same_run(native_run, ref, label)
    expect_equal(dim(native_run$z)[3], case$S, label = label)
  }
})

test_that("a subsampled run on six nodes replays step by step in R, bit for bit", {
  # D = 15 > m: every step draws its proposal, then one sample of m dyads that scores
  # both its states, then its uniform. No initial and no fresh evaluation draws.
  six <- list(heads = c(1L, 2L, 3L, 4L, 5L, 0L, 5L), tails = c(0L, 1L, 2L, 3L, 4L, 3L, 1L))
  z_init <- cbind(c(-1.1, -0.4, 0.3, 0.8, 0.5, -0.1), c(0.2, -0.9, 0.4, 0.7, -0.6, 0.2))
  z_init <- sweep(z_init, 2L, colMeans(z_init))
  for (case in list(list(m = 7L, directed = FALSE, T = 40, B = 4, I = 3, S = 12),
                    list(m = 14L, directed = TRUE, T = 25, B = 0, I = 1, S = 25),
                    list(m = 1L, directed = FALSE, T = 12, B = 2, I = 5, S = 2))) {
    label <- sprintf("six nodes, m=%d directed=%s", case$m, case$directed)
    set.seed(21)
    native_run <- run_native(six$heads, six$tails, z_init, case$T, case$B, case$I, -0.2,
                             case$m, case$directed, case$S, z_sd = 0.15)
    after <- .Random.seed
    set.seed(21)
    ref <- ref_chain(six$heads, six$tails, z_init, case$T, case$B, case$I, -0.2, case$m,
                     case$directed, z_sd = 0.15)
    expect_identical(after, .Random.seed, label = label)
    expect_same_run(native_run, ref, label)
    expect_gt(sum(ref$z_acc), 0)
  }
})

test_that("at half the karate dyads the positions move as often as with every dyad", {
  net <- karate_network()
  run <- function(m) {
    set.seed(17)
    fit <- lpm_mcmc_aligned(net$edges, n_nodes = 34, iterations = 6000, burnin = 1000,
                            thin = 10, dyad_sample_size = m, chains = 1)
    kept <- function(a) mean(a[-1])
    c(positions = kept(fit$accept_positions), intercept = kept(fit$accept_coefficients))
  }
  exact <- run(NULL)
  half <- run(280)
  expect_gt(exact[["positions"]], 0.3)
  expect_lt(abs(half[["positions"]] - exact[["positions"]]), 0.1)
  expect_lt(abs(half[["intercept"]] - exact[["intercept"]]), 0.15)
})

test_that("a chain whose positions barely move warns once and names the way out", {
  net <- karate_network()
  args <- list(net$edges, n_nodes = 34, iterations = 300, burnin = 100, thin = 10,
               z_proposal_sd = 3)
  for (m in list(NULL, 280)) {
    set.seed(4)
    expect_warning(
      fit <- do.call(lpm_mcmc_aligned, c(args, dyad_sample_size = m, chains = 1)),
      "positions moved in only .* lpm_mcmc\\(\\) instead.*'z_proposal_sd' \\(3\\)",
      class = "korvane_low_acceptance")
    expect_s3_class(fit, "korvane_lpm_aligned")
  }
  set.seed(4)
  warnings <- list()
  pooled <- withCallingHandlers(
    do.call(lpm_mcmc_aligned, c(args, chains = 2)),
    warning = function(w) {
      warnings[[length(warnings) + 1L]] <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  expect_length(grep("positions moved", unlist(warnings)), 1L)
  expect_match(unlist(warnings), "of chains 1, 2 ", all = FALSE)
  expect_s3_class(pooled, "korvane_multichain")
  set.seed(4)
  expect_no_warning(lpm_mcmc_aligned(net$edges, n_nodes = 34, iterations = 300,
                                     burnin = 100, thin = 10, chains = 1))
  # Too few kept iterations to judge.
  expect_no_warning(do.call(lpm_mcmc_aligned, c(args[1:2], iterations = 140, burnin = 100,
                                                thin = 10, z_proposal_sd = 3, chains = 1)))
})

test_that("stored blocks stay centred and a chain that never moved stores Z_init", {
  net <- karate_network()
  set.seed(5)
  start <- matrix(rnorm(68), 34)
  start <- sweep(start, 2L, colMeans(start))
  fit <- lpm_mcmc_aligned(net$edges, n_nodes = 34, iterations = 400, burnin = 0, thin = 20,
                          dyad_sample_size = 100, z_init = start, z_proposal_sd = 0.2)
  expect_gt(sum(fit$accept_positions), 0)
  centres <- apply(fit$positions, 3, colMeans)
  expect_lt(max(abs(centres)), 1e-12)
  expect_gt(max(abs(fit$positions[, , 20] - start)), 0.5)

  stuck <- lpm_mcmc_aligned(net$edges, n_nodes = 34, iterations = 1, burnin = 0, thin = 1,
                            z_init = start + 2, z_proposal_sd = 100)
  expect_identical(stuck$accept_positions, 0)
  expect_equal(stuck$positions[, , 1], start + 2, tolerance = 1e-12)
})

test_that("a configuration that cannot be aligned is kept translated, never NaN", {
  # A reference on a line makes every cross-product singular.
  z_init <- cbind(c(-2, -1, 0, 1, 2), 0)
  set.seed(9)
  r <- run_native(five_nodes$heads, five_nodes$tails, z_init, 30, 0, 5, 0.5, 10, FALSE, 6)
  expect_true(all(is.finite(r$z)))
  expect_lt(max(abs(apply(r$z, 3, colMeans))), 1e-12)
  expect_gt(max(abs(r$z[, 2, ])), 0)
  set.seed(9)
  ref <- ref_chain(five_nodes$heads, five_nodes$tails, z_init, 30, 0, 5, 0.5, 10, FALSE)
  expect_same_run(r, ref)
})

test_that("lpm_mcmc_aligned() returns the draws in R's shapes, reproducibly", {
  net <- karate_network()
  run <- function() lpm_mcmc_aligned(net$edges, iterations = 10, burnin = 4, thin = 3,
                                     dyad_sample_size = 40)
  set.seed(1)
  a <- run()
  set.seed(1)
  b <- run()
  a$call <- b$call <- NULL
  expect_identical(a, b)
  expect_equal(dim(a$positions), c(34, 2, 2))
  expect_equal(dim(a$coefficients), c(2, 1))
  expect_identical(colnames(a$coefficients), "(Intercept)")
  expect_length(a$loglik, 2)
  expect_false(a$exact)
  set.seed(2)
  expect_false(identical(run()$positions, a$positions))
  full <- lpm_mcmc_aligned(net$edges, iterations = 3, burnin = 0, thin = 1)
  expect_true(full$exact)
  expect_identical(full$dyad_sample_size, 561L)
})

test_that("lpm_mcmc_aligned() validates its arguments", {
  net <- karate_network()
  msg <- function(...) paste0("lpm_mcmc_aligned(): ", ...)
  cases <- list(
    list(args = list(dyad_sample_size = 0),
         msg("'dyad_sample_size' must be a positive whole number, not 0.")),
    list(args = list(dyad_sample_size = 2.5),
         msg("'dyad_sample_size' must be a single whole number, not 2.5.")),
    list(args = list(thin = -2), msg("'thin' must be a positive whole number, not -2.")),
    list(args = list(iterations = 10, burnin = 10),
         msg("'iterations' must exceed 'burnin' (10), not 10.")),
    list(args = list(beta_init = NA), msg("'beta_init' must be a single finite number, not NA.")),
    list(args = list(z_proposal_sd = 0), msg("'z_proposal_sd' must be positive, not 0.")),
    list(args = list(directed = NA), msg("'directed' must be TRUE or FALSE, not NA.")),
    list(args = list(z_init = matrix(0, 3, 2)),
         msg("'z_init' must be a 34 x 2 numeric matrix, not a matrix of length 6.")))
  for (case in cases)
    expect_error(do.call(lpm_mcmc_aligned, c(list(net$edges), case$args)), case[[2]],
                 fixed = TRUE)
})
