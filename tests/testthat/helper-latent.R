# Direct calls of the sampler entry point with the argument order R code uses.
# `X` is a list of g x g covariate matrices (element [i, j] for the dyad (i, j)).
run_latent_args <- function(heads, tails, g, iterations, burnin, interval, Z_init,
                            beta, X = list(), directed = 0L, dim = ncol(Z_init),
                            z_prop = 0.3, beta_prop = 0.3, S = NULL) {
  p <- length(beta)
  if (is.null(S)) S <- max(0L, (iterations - burnin) %/% interval)
  blocks <- unlist(lapply(X, function(x) as.double(t(x))))
  list(as.integer(heads), as.integer(tails),
     as.integer(length(heads)), as.integer(g), as.integer(iterations),
     as.integer(burnin), as.integer(interval), as.integer(dim), 0, 2, 0, 3,
     Z_init = as.double(Z_init), z_prop, Z_samples = double(g * dim * S + 8),
     Z_accept = double(S + 2), beta = as.double(beta), beta_prop,
     beta_samples = double(S * p + 4), beta_accept = double(S + 2),
     as.integer(p), as.integer(directed), as.double(blocks),
     loglik_samples = double(S + 2))
}

run_latent_wrapper <- function(...) {
  do.call(.C, c(list("MCMC_latent_wrapper"), run_latent_args(...), PACKAGE = "korvane"))
}
