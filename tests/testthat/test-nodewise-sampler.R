# The node-wise sampler through lpm_mcmc(): reproducibility, the joint chain kept
# exactly, missing dyads, aligned draws, acceptance rates and argument checks.

karate_fit <- function(...) {
  net <- karate_network()
  lpm_mcmc(net$edges, n_nodes = 34, iterations = 300, burnin = 100, thin = 20, ...)
}

test_that("the same seed gives identical draws and another seed other draws", {
  net <- karate_network()
  same <- list(faction = outer(net$factions, net$factions, "==") + 0)
  for (directed in c(FALSE, TRUE)) {
    run <- function(seed) {
      set.seed(seed)
      fit <- karate_fit(covariates = same, directed = directed)
      fit$call <- NULL
      fit
    }
    first <- run(5)
    expect_identical(run(5), first)
    expect_false(identical(run(6)$coefficients, first$coefficients))
    expect_identical(first$sampler, "nodewise")
    expect_identical(colnames(first$coefficients), c("(Intercept)", "faction"))
    expect_identical(names(first$covariates), "faction")
    expect_true(first$intercept)
  }
})

test_that("sampler = \"joint\" gives exactly the entry point's draws", {
  k <- karate_network()
  set.seed(3)
  z <- matrix(rnorm(68), 34, 2)
  set.seed(9)
  fit <- lpm_mcmc(k$edges, n_nodes = 34, iterations = 60, burnin = 20, thin = 10,
                  z_init = z, z_prior_sd = 2, beta_prior_sd = 3, sampler = "joint")
  set.seed(9)
  run <- run_latent_wrapper(k$edges[, 1] - 1L, k$edges[, 2] - 1L, 34, iterations = 60,
                            burnin = 20, interval = 10, Z_init = z, beta = 0,
                            X = list(matrix(1, 34, 34)), z_prop = 0.1, beta_prop = 0.1)
  expect_identical(as.vector(fit$positions), run$Z_samples[seq_len(34 * 2 * 4)])
  expect_identical(as.vector(fit$coefficients), run$beta_samples[1:4])
  expect_identical(fit$loglik, run$loglik_samples[1:4])
})

test_that("NA entries and a missing-dyad matrix leave the same dyads out", {
  k <- karate_network()
  adj <- matrix(0, 34, 34)
  adj[k$edges] <- 1
  adj <- adj + t(adj)
  held_out <- rbind(c(1, 2), c(3, 30), c(5, 6))
  with_na <- adj
  with_na[held_out] <- NA
  with_na[held_out[, 2:1]] <- NA
  kept_edges <- which(adj == 1 & lower.tri(adj) & !is.na(with_na), arr.ind = TRUE)
  set.seed(2)
  from_na <- lpm_mcmc(with_na, iterations = 60, burnin = 20, thin = 10)
  set.seed(2)
  from_matrix <- lpm_mcmc(kept_edges, n_nodes = 34, missing = held_out, iterations = 60,
                          burnin = 20, thin = 10)
  expect_identical(from_na$coefficients, from_matrix$coefficients)
  expect_identical(from_na$positions, from_matrix$positions)
  # The held-out dyads are out of the likelihood, not non-ties.
  set.seed(2)
  as_zero <- lpm_mcmc(kept_edges, n_nodes = 34, iterations = 60, burnin = 20, thin = 10)
  expect_false(identical(as_zero$loglik, from_na$loglik))
  # One NA of an undirected pair holds out the whole dyad, a tie on the other side too.
  one_sided <- adj
  one_sided[held_out] <- NA
  set.seed(2)
  expect_identical(lpm_mcmc(one_sided, iterations = 60, burnin = 20, thin = 10)$positions,
                   from_na$positions)
  p <- fitted(from_na)
  expect_true(all(p[held_out] > 0 & p[held_out] < 1))
  expect_error(lpm_mcmc(with_na, sampler = "joint"),
               paste("lpm_mcmc(): 'network' may leave dyads out (NA entries or 'missing') only",
                     "with sampler = \"nodewise\""),
               fixed = TRUE)
})

test_that("stored positions are aligned to the reference and rates are true fractions", {
  set.seed(8)
  fit <- karate_fit()
  # The last iteration is stored: its raw state aligned onto the reference.
  expect_equal(procrustes_align(fit$last_positions, fit$reference_positions),
               unname(fit$positions[, , 10]), tolerance = 1e-12)
  kept <- fit$iterations - fit$burnin
  expect_equal(fit$node_acceptance * kept, round(fit$node_acceptance * kept))
  expect_equal(unname(fit$acceptance["positions"]), mean(fit$node_acceptance))
  expect_equal(mean(fit$accept_positions), mean(fit$node_acceptance))
  expect_true(all(fit$proposal_scales$positions > 0))
  # Aligned draws can be averaged: the plot shows their mean.
  png(path <- tempfile(fileext = ".png"))
  shown <- plot(fit)
  dev.off()
  expect_equal(shown, apply(fit$positions, c(1, 2), mean))
  # A fixed prior scale keeps the variance at its square.
  set.seed(8)
  expect_identical(unique(karate_fit(z_prior_sd = 2)$position_variance), 4)
  skip_if_not_installed("coda")
  expect_warning(summary(fit), "effective sample size below 100 for .*: run a longer chain")
})

test_that("the node-wise arguments are checked with a message naming them", {
  e <- cbind(1:3, 2:4)
  cases <- list(
    list(args = list(sampler = "gibbs"), msg = "'sampler' must be \"nodewise\" or \"joint\""),
    list(args = list(missing = cbind(1, 1)), msg = "'missing' must not pair a node with itself"),
    list(args = list(missing = cbind(1, 9)),
         msg = "'missing' must be a two-column matrix of node ids between 1 and 4"),
    list(args = list(missing = cbind(2, 1)),
         msg = "'missing' must not list a dyad that is also a tie"),
    list(args = list(missing = cbind(1, 3), sampler = "joint"),
         msg = "'missing' may leave dyads out"),
    list(args = list(variance_prior = c(1, -1)),
         msg = "'variance_prior' must be two positive numbers"))
  for (case in cases)
    expect_error(do.call(lpm_mcmc, c(list(e, iterations = 4, burnin = 0, thin = 1), case$args)),
                 paste0("lpm_mcmc(): ", case$msg), fixed = TRUE)
})
