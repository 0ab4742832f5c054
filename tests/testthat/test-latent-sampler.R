karate_fixture <- function() {
  net <- karate_network()
  list(heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L, g = net$n_nodes,
       z = matrix(seq(-1, 1, length.out = 68), 34))
}

test_that("draws are stored on the thinning schedule with the coefficient stride", {
  k <- karate_fixture()
  x <- list(matrix(1, k$g, k$g), matrix(0.25, k$g, k$g))
  set.seed(11)
  run <- run_latent_wrapper(k$heads, k$tails, k$g, iterations = 10, burnin = 4,
                            interval = 2, Z_init = k$z, beta = c(0.5, 0), X = x)
  # S = 3 draws; nothing past them is written.
  expect_true(all(run$beta_samples[7:10] == 0))
  expect_true(all(run$loglik_samples[4:5] == 0))
  expect_true(all(run$Z_samples[3 * 68 + 1:8] == 0))
  # Replay the chain for 5, 7 and 9 iterations: the last state of a replay ending
  # at a storage iteration is the stored draw.
  for (s in 1:3) {
    set.seed(11)
    short <- run_latent_wrapper(k$heads, k$tails, k$g, iterations = 4 + 2 * (s - 1) + 1,
                                burnin = 4, interval = 2, Z_init = k$z, beta = c(0.5, 0),
                                X = x)
    expect_identical(run$beta_samples[c(s, s + 3)], short$beta)
  }
})

test_that("a run is reproducible from the seed and its stored log-likelihoods are exact", {
  k <- karate_fixture()
  x <- list(matrix(1, k$g, k$g))
  set.seed(5)
  a <- run_latent_wrapper(k$heads, k$tails, k$g, 60, 20, 4, k$z, beta = 1, X = x)
  set.seed(5)
  b <- run_latent_wrapper(k$heads, k$tails, k$g, 60, 20, 4, k$z, beta = 1, X = x)
  set.seed(6)
  c <- run_latent_wrapper(k$heads, k$tails, k$g, 60, 20, 4, k$z, beta = 1, X = x)
  expect_identical(a, b)
  expect_false(identical(a$Z_samples, c$Z_samples))
  expect_identical(a$Z_init, as.double(k$z))
  for (s in c(1, 5, 10)) {
    zs <- matrix(a$Z_samples[(s - 1) * 68 + 1:68], 34)
    expect_identical(a$loglik_samples[s],
                     native("kvt_loglike_y", k$heads, k$tails, zs, a$beta_samples[s], 0L, x))
  }
})

test_that("the chain consumes the random stream in the documented order", {
  # One iteration, g = 2, d = 1, p = 1: two normals, a uniform, a normal, a uniform.
  z <- matrix(c(0, 1))
  x <- list(matrix(1, 2, 2))
  set.seed(42)
  run <- run_latent_wrapper(1L, 0L, 2, iterations = 1, burnin = 0, interval = 1,
                            Z_init = z, beta = 0.5, X = x, z_prop = 0.3, beta_prop = 0.3)
  set.seed(42)
  step <- rnorm(2, 0, 0.3)
  u1 <- runif(1)
  db <- rnorm(1, 0, 0.3)
  u2 <- runif(1)
  loglik <- function(z, b) native("kvt_loglike_y", 1L, 0L, matrix(z), b, 0L, x)
  l0 <- loglik(c(0, 1), 0.5)
  z1 <- c(0, 1) + step
  r <- loglik(z1, 0.5) - l0
  for (i in 1:2) r <- (r + dnorm(z1[i], 0, 2, log = TRUE)) - dnorm(c(0, 1)[i], 0, 2, log = TRUE)
  zcur <- if (exp(r) > u1) z1 else c(0, 1)
  lcur <- loglik(zcur, 0.5)
  r <- loglik(zcur, 0.5 + db) - lcur
  r <- (r + dnorm(0.5 + db, 0, 3, log = TRUE)) - dnorm(0.5, 0, 3, log = TRUE)
  bcur <- if (exp(r) > u2) 0.5 + db else 0.5
  expect_identical(run$Z_samples[1:2], zcur)
  expect_identical(run$beta, bcur)
  expect_identical(run$loglik_samples[1], loglik(zcur, bcur))
})

test_that("acceptance rates count from the start until the first store", {
  k <- karate_fixture()
  set.seed(9)
  run <- run_latent_wrapper(k$heads, k$tails, k$g, iterations = 120, burnin = 100,
                            interval = 10, Z_init = k$z, beta = numeric(),
                            z_prop = 0.01)
  # p = 0: every coefficient step is accepted, so the first rate is 101 / 10.
  expect_identical(run$beta_accept[1:2], c(10.1, 1))
  expect_true(run$Z_accept[1] > 1)
  expect_true(all(run$Z_accept[2] <= 1))
})

test_that("a schedule whose T - B is not a multiple of I never writes past S draws", {
  k <- karate_fixture()
  set.seed(2)
  # T - B = 7, I = 3: S = 2, and iteration 6 would be a third store.
  run <- run_latent_wrapper(k$heads, k$tails, k$g, iterations = 7, burnin = 0,
                            interval = 3, Z_init = k$z, beta = 1,
                            X = list(matrix(1, 34, 34)), S = 2)
  expect_true(all(run$loglik_samples[3:4] == 0))
  expect_true(all(run$beta_samples[3:6] == 0))
  expect_true(all(run$Z_samples[2 * 68 + 1:8] == 0))
})

test_that("lpm_mcmc returns the draws in R's shapes", {
  net <- karate_network()
  set.seed(1)
  fit <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 300, burnin = 100, thin = 20,
                  covariates = list(same = outer(net$factions, net$factions, "==") + 0))
  expect_identical(dim(fit$positions), c(34L, 2L, 10L))
  expect_identical(dim(fit$coefficients), c(10L, 2L))
  expect_identical(colnames(fit$coefficients), c("(Intercept)", "same"))
  expect_length(fit$loglik, 10)
  expect_identical(names(fit$last_coefficients), c("(Intercept)", "same"))
  set.seed(1)
  again <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 300, burnin = 100, thin = 20,
                    covariates = list(same = outer(net$factions, net$factions, "==") + 0))
  expect_identical(fit$positions, again$positions)
  # An adjacency matrix gives the same edge set.
  adj <- matrix(0, 34, 34)
  adj[net$edges] <- 1
  adj <- adj + t(adj)
  set.seed(1)
  from_adj <- lpm_mcmc(adj, iterations = 40, burnin = 20, thin = 10, z_init = fit$z_init)
  expect_identical(nrow(from_adj$edges), 78L)
})

test_that("lpm_mcmc refuses bad arguments with a message naming them", {
  e <- cbind(1:3, 2:4)
  bad <- list(
    list(args = list(e, iterations = 100, burnin = 10, thin = 7),
         msg = "'iterations' minus 'burnin' must be a multiple of 'thin'"),
    list(args = list(e, thin = -2), msg = "'thin' must be a positive whole number, not -2"),
    list(args = list(e, iterations = NA), msg = "'iterations' must be a single whole number"),
    list(args = list(e, iterations = 10, burnin = 10), msg = "'iterations' must exceed 'burnin'"),
    list(args = list(e, dim = 0), msg = "'dim' must be a positive whole number"),
    list(args = list(e, n_nodes = 3), msg = "'network' must hold node ids between 1 and 3"),
    list(args = list(cbind(c(1, NA), c(2, 3))), msg = "'network' must hold whole, finite node ids"),
    list(args = list(cbind(1, 1)), msg = "'network' must not contain self-ties"),
    list(args = list(rbind(c(1, 2), c(2, 1), c(1, 3))), msg = "lists an undirected tie twice"),
    list(args = list(e, z_prior_sd = 0), msg = "'z_prior_sd' must be positive"),
    list(args = list(e, beta_proposal_sd = Inf),
         msg = "'beta_proposal_sd' must be a single finite number"),
    list(args = list(e, z_init = matrix(0, 3, 2)), msg = "'z_init' must be a 4 x 2 numeric matrix"),
    list(args = list(e, z_init = matrix(NaN, 4, 2)), msg = "'z_init' must not contain NA"),
    list(args = list(e, beta_init = c(1, 2)), msg = "'beta_init' must have length 1"),
    list(args = list(e, covariates = list(matrix(0, 3, 3))),
         msg = "'covariates[[1]]' must be a 4 x 4 numeric matrix"),
    list(args = list(e, directed = NA), msg = "'directed' must be TRUE or FALSE"),
    list(args = list(matrix(c(0, 1, 0, 0), 2)), msg = "must be symmetric"),
    list(args = list("edges"), msg = "'network' must be a two-column edge list"))
  for (case in bad) {
    expect_error(do.call(lpm_mcmc, case$args), case$msg, fixed = TRUE,
                 info = case$msg)
  }
})

test_that("entry points are registered with their argument counts and found by name", {
  routines <- getDLLRegisteredRoutines("korvane")
  expect_identical(routines$.C$MCMC_latent_wrapper$numParameters, 24L)
  expect_true(is.loaded("MCMC_latent_wrapper", PACKAGE = "korvane"))
  expect_error(.C("MCMC_latent_wrapper", 1L, PACKAGE = "korvane"), "argument")
})

test_that("the sampler matches a literal transcription of the algorithm bit for bit", {
  native_tests()
  set.seed(21)
  g <- 25
  z <- matrix(rnorm(2 * g), g)
  heads <- sample(0:(g - 1), 40, TRUE)
  tails <- as.integer((heads + sample(1:(g - 1), 40, TRUE)) %% g)
  heads <- c(heads, 4L)  # a self-loop edge reads the diagonal
  tails <- c(tails, 4L)
  # First covariates that are constant over the pairs or only nearly so: the chain
  # multiplies a constant once per row, and must tell the two apart.
  ones <- matrix(1, g, g)
  diagonal_off <- ones; diag(diagonal_off) <- 7          # read at the self-loop
  pairs_only <- diagonal_off; pairs_only[5, 5] <- 1       # constant where it is read
  upper_off <- ones; upper_off[upper.tri(upper_off)] <- 2  # edges read both ways
  one_off <- ones; one_off[20, 3] <- 1 + 1e-15            # never constant
  signed_zero <- matrix(0, g, g); signed_zero[5, 2] <- -0  # same value, other bits
  random <- function() matrix(rnorm(g * g), g)
  sets <- c(lapply(list(ones, diagonal_off, pairs_only, upper_off, one_off, signed_zero),
                   function(first) list(first, random())),
            list(c(list(ones), replicate(4, random(), simplify = FALSE))))  # more than 4
  for (x in sets) {
    beta <- c(0.2, -0.1, 0.05, 0.1, -0.05)[seq_along(x)]
    for (directed in 0:1) {
      set.seed(100 + directed)
      ours <- run_latent_wrapper(heads, tails, g, 50, 10, 5, z, beta, x, directed)
      set.seed(100 + directed)
      theirs <- do.call(.C, c(list("kvt_reference_latent_wrapper"),
                              run_latent_args(heads, tails, g, 50, 10, 5, z, beta, x,
                                              directed),
                              PACKAGE = "korvane_native_tests"))
      expect_identical(unname(ours[c(15, 16, 17, 19, 20, 24)]),
                       unname(theirs[c(15, 16, 17, 19, 20, 24)]))
    }
  }
})

test_that("log-odds beyond exp()'s range keep every sampler's log-likelihood finite", {
  ring <- cbind(1:5, c(2:5, 1L))
  far <- matrix(1000, 5, 5)
  runs <- list(
    intercept = function() lpm_mcmc(ring, beta_init = 1000, iterations = 20, burnin = 0,
                                    thin = 1),
    covariate = function() lpm_mcmc(ring, covariates = list(far), intercept = FALSE,
                                    beta_init = 1, iterations = 20, burnin = 0, thin = 1),
    aligned = function() lpm_mcmc_aligned(ring, beta_init = 1000, iterations = 20,
                                          burnin = 0, thin = 1),
    cluster = function() lpcm_mcmc(ring, 2, beta_init = c(1000, 1), iterations = 20,
                                   burnin = 0, thin = 1, sampler = "joint"))
  for (name in names(runs)) {
    set.seed(9)
    fit <- runs[[name]]()
    # log(exp(x) + 1) is taken as x where exp(x) overflows: finite, and the chain moves.
    expect_true(all(is.finite(fit$loglik)), label = name)
    expect_gt(sum(fit$accept_coefficients), 0, label = name)
  }
})

test_that("the fits keep the user's covariates and an intercept flag, no block of ones", {
  net <- karate_network()
  same <- outer(net$factions, net$factions, "==") + 0
  set.seed(2)
  fit <- lpm_mcmc(net$edges, 34, covariates = list(same = same), iterations = 4, burnin = 0,
                  thin = 2)
  expect_identical(fit$covariates, list(same = same))
  expect_true(fit$intercept)
  aligned <- lpm_mcmc_aligned(net$edges, 34, iterations = 4, burnin = 0, thin = 2)
  expect_identical(aligned$covariates, list())
  expect_true(aligned$intercept)
  plain <- lpm_mcmc(net$edges, 34, intercept = FALSE, covariates = same, iterations = 4,
                    burnin = 0, thin = 2)
  expect_false(plain$intercept)
  expect_identical(colnames(plain$coefficients), "x1")
})
