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
