# The node-wise cluster model's log prior of the mixture, written with R's own
# densities: memberships, positions under their components, Dirichlet weights,
# normal means and scaled inverse chi-squared variances (through the chi-squared
# density of df * scale / v and its Jacobian). `prior` is (concentration, mean prior
# variance, variance prior df, variance prior scale); `means` is G x d.
mixture_log_prior_r <- function(z, memberships, weights, means, variances, prior) {
  a <- prior[1]; df <- prior[3]; s2 <- prior[4]
  G <- length(weights)
  g <- memberships
  sum(log(weights[g])) + sum(dnorm(z, means[g, , drop = FALSE], sqrt(variances[g]), log = TRUE)) +
    lgamma(G * a) - G * lgamma(a) + sum((a - 1) * log(weights)) +
    sum(dnorm(means, 0, sqrt(prior[2]), log = TRUE)) +
    sum(dchisq(df * s2 / variances, df, log = TRUE) + log(df * s2 / variances^2))
}

# A cluster fit of 6 nodes whose dyads are all unobserved, so the chain samples the
# prior alone (intercept N(0, 1)); `...` adds sampler arguments.
prior_only_cluster_fit <- function(seed, ...) {
  n <- 6
  set.seed(seed)
  lpcm_mcmc(matrix(integer(), 0, 2), groups = 2, n_nodes = n,
            missing = which(lower.tri(diag(n)), arr.ind = TRUE), beta_prior_sd = 1,
            iterations = 42000, burnin = 2000, thin = 40, ...)
}

# The intercept follows its N(0, 1) prior and the first component variance its scaled
# inverse chi-squared prior.
expect_prior_draws <- function(fit) {
  expect_gt(stats::ks.test(fit$coefficients[, 1], "pnorm")$p.value, 0.01)
  df <- fit$priors$var_prior_df
  s2 <- fit$priors$var_prior_scale
  expect_gt(stats::ks.test(fit$variances[, 1], function(v) 1 - pchisq(df * s2 / v, df))$p.value,
            0.01)
}
