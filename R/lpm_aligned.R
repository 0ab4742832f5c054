# The aligned, intercept-only latent position sampler and the Procrustes helper.

# Intercept-only latent position model: exact or dyad-subsampled likelihood, every
# stored configuration aligned onto z_init (documented in man/lpm_mcmc_aligned.Rd).
lpm_mcmc_aligned <- function(network, n_nodes = NULL, dim = 2, directed = FALSE,
                             iterations = 10000, burnin = 1000, thin = 10,
                             dyad_sample_size = NULL, z_prior_mean = 0, z_prior_sd = 10,
                             beta_prior_mean = 0, beta_prior_sd = 10, z_proposal_sd = 0.1,
                             beta_proposal_sd = 0.1, z_init = NULL, beta_init = 0,
                             progress = FALSE, threads = default_threads(),
                             chains = getOption("korvane.chains", 4)) {
  fn <- "lpm_mcmc_aligned"
  if (check_chains(chains, fn) > 1L)
    return(run_chains(lpm_mcmc_aligned, environment(), match.call(), chains, fn))
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  use_threads(threads, fn)
  net <- as_edge_input(network, n_nodes, directed, fn)
  n <- net$n_nodes
  dim <- check_whole(dim, fn, "dim", min = 1)
  schedule <- check_schedule(iterations, burnin, thin, fn)
  iterations <- schedule$iterations; burnin <- schedule$burnin; thin <- schedule$thin
  dyads <- n * (n - 1) / 2
  dyad_sample_size <- if (is.null(dyad_sample_size)) {
    as.integer(max(1, min(dyads, .Machine$integer.max)))
  } else {
    check_whole(dyad_sample_size, fn, "dyad_sample_size", min = 1)
  }
  S <- schedule$draws
  check_sampler_sizes(fn, n, 0, S, as.double(n) * dim, iterations)
  tuning <- check_latent_tuning(fn, z_prior_mean, z_prior_sd, beta_prior_mean, beta_prior_sd,
                                z_proposal_sd, beta_proposal_sd)
  beta_init <- check_number(beta_init, fn, "beta_init")
  z_init <- if (is.null(z_init)) default_positions(net$edges, n, dim, fn) else
    check_start_positions(z_init, n, dim, fn)

  out <- with_sampler_progress(progress, .C(C_MCMC_latent_wrapperplot,
            heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
            edge_count = nrow(net$edges), node_count = n,
            iterations = iterations, burnin = burnin, interval = thin, dim = dim,
            tuning$z_prior_mean, tuning$z_prior_sd, tuning$beta_prior_mean,
            tuning$beta_prior_sd, z_init = as.double(z_init), tuning$z_proposal_sd,
            Z_samples = double(n * dim * S), Z_accept = double(S),
            beta = beta_init, tuning$beta_proposal_sd,
            beta_samples = double(S), beta_accept = double(S),
            directed = as.integer(directed), loglik_samples = double(S),
            dyad_sample_size = dyad_sample_size,
            NAOK = FALSE))
  label <- "(Intercept)"
  new_korvane_fit(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = matrix(out$beta_samples, S, 1L, dimnames = list(NULL, label)),
    loglik = out$loglik_samples,
    accept_positions = acceptance_fractions(out$Z_accept, schedule),
    accept_coefficients = acceptance_fractions(out$beta_accept, schedule),
    last_coefficients = stats::setNames(out$beta, label),
    z_init = z_init, edges = net$edges, n_nodes = n, node_names = net$names,
    directed = directed, covariates = list(), intercept = TRUE, aligned = TRUE,
    iterations = iterations, burnin = burnin, thin = thin,
    dyad_sample_size = dyad_sample_size, exact = dyad_sample_size >= dyads,
    call = match.call()), "korvane_lpm_aligned")
}

# Translation onto the reference's centroid, then the orthogonal map
# (A A^T)^(-1/2) A about the origin: the library's own alignment.
procrustes_align <- function(z, z_ref) {
  fn <- "procrustes_align"
  if (!is.matrix(z_ref) || !is.numeric(z_ref) || nrow(z_ref) < 1L || ncol(z_ref) < 1L)
    fail(fn, "z_ref", "must be a numeric matrix with at least one row and column", z_ref)
  z_ref <- check_finite_numeric(z_ref, fn, "z_ref")
  if (!is.matrix(z) || !is.numeric(z) || !identical(dim(z), dim(z_ref)))
    fail(fn, "z", sprintf("must be a %d x %d numeric matrix like 'z_ref'",
                          nrow(z_ref), ncol(z_ref)), z)
  z <- check_finite_numeric(z, fn, "z")
  res <- .C(C_procr_transform_wrapper, as.double(z), as.double(z_ref), nrow(z), ncol(z),
            out = double(length(z)), status = 0L, NAOK = FALSE)
  if (res$status != 0L)
    fail(fn, "z", "and 'z_ref' have a singular cross-product, so no unique rotation exists")
  out <- matrix(res$out, nrow(z), ncol(z))
  dimnames(out) <- dimnames(z)
  out
}
