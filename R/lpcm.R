# The latent position cluster model sampler.

# Start values for the mixture from k-means on the starting positions.
default_cluster_start <- function(z, groups) {
  n <- nrow(z)
  distinct <- nrow(unique(z))
  memberships <- if (groups == 1L) rep(1L, n) else if (distinct > groups)
    as.integer(stats::kmeans(z, groups, nstart = 5L)$cluster) else rep_len(seq_len(groups), n)
  overall <- max(mean(sweep(z, 2L, colMeans(z))^2), 1e-2)
  mu <- matrix(0, groups, ncol(z))
  sigma2 <- rep(overall, groups)
  for (g in seq_len(groups)) {
    members <- z[memberships == g, , drop = FALSE]
    if (nrow(members)) mu[g, ] <- colMeans(members)
    if (nrow(members) > 1L)
      sigma2[g] <- max(mean(sweep(members, 2L, mu[g, ])^2), 1e-2)
  }
  counts <- tabulate(memberships, groups)
  list(memberships = memberships, mu = mu, sigma2 = sigma2,
       proportions = (counts + 1) / (n + groups))
}

# Runs the node-wise sampler (the default) or MCMC_latent2_wrapper on a validated
# network, schedule, priors and start; documented in man/lpcm_mcmc.Rd.
lpcm_mcmc <- function(network, groups = 2, n_nodes = NULL, dim = 2, covariates = list(),
                      intercept = TRUE, directed = FALSE, iterations = NULL,
                      burnin = NULL, thin = NULL, beta_prior_mean = 0, beta_prior_sd = 10,
                      z_proposal_sd = NULL, beta_proposal_sd = NULL,
                      var_prior_scale = NULL, var_prior_df = NULL, mu_prior_var = NULL,
                      dirichlet_prior = NULL, z_init = NULL, beta_init = NULL,
                      memberships_init = NULL, proportions_init = NULL, mu_init = NULL,
                      sigma2_init = NULL, progress = FALSE, z_proposal_var = NULL,
                      sampler = c("nodewise", "joint"), missing = NULL,
                      threads = default_threads(), chains = getOption("korvane.chains", 4)) {
  fn <- "lpcm_mcmc"
  if (check_chains(chains, fn) > 1L)
    return(run_chains(lpcm_mcmc, environment(), match.call(), chains, fn))
  sampler <- check_sampler(sampler, fn)
  nodewise <- sampler == "nodewise"
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  use_threads(threads, fn)
  intercept <- check_flag(intercept, fn, "intercept")
  net <- network_with_missing(network, missing, n_nodes, directed, nodewise, fn)
  n <- net$n_nodes
  # Bounded before anything is allocated for the components.
  G <- check_whole(groups, fn, "groups", min = 1, max = n)
  dim <- check_whole(dim, fn, "dim", min = 1)
  covariates <- check_covariates(covariates, n, fn, directed, net$names)
  # Covariate coefficients before the joint chain's distance coefficient: its intercept
  # is one of them; the node-wise sampler takes the intercept apart.
  p <- length(covariates) + (intercept && !nodewise)
  tuned <- if (nodewise) c(nodewise_cluster_schedule,
                           z_proposal_var = nodewise_defaults$z_proposal_sd^2,
                           beta_proposal_sd = nodewise_defaults$beta_proposal_sd)
    else joint_cluster_defaults
  schedule <- check_schedule(iterations %||% tuned$iterations, burnin %||% tuned$burnin,
                             thin %||% tuned$thin, fn)
  check_sampler_sizes(fn, n, if (nodewise) length(covariates) else p, schedule$draws,
                      max(as.double(n) * dim, p + 1, G * dim), schedule$iterations)
  beta_prior_mean <- check_number(beta_prior_mean, fn, "beta_prior_mean")
  beta_prior_sd <- check_number(beta_prior_sd, fn, "beta_prior_sd", positive = TRUE)
  z_proposal_var <- cluster_proposal_variance(z_proposal_sd %||% sqrt(tuned$z_proposal_var),
                                              z_proposal_var, fn)
  beta_proposal_sd <- check_number(beta_proposal_sd %||% tuned$beta_proposal_sd, fn,
                                   "beta_proposal_sd", positive = TRUE)
  priors <- check_cluster_priors(list(var_prior_scale = var_prior_scale,
                                      var_prior_df = var_prior_df, mu_prior_var = mu_prior_var,
                                      dirichlet_prior = dirichlet_prior), nodewise, fn)
  var_prior_scale <- priors$var_prior_scale
  var_prior_df <- priors$var_prior_df
  mu_prior_var <- priors$mu_prior_var
  dirichlet_prior <- priors$dirichlet_prior

  if (is.null(z_init)) {
    z_init <- default_positions(net$edges, n, dim, fn)
    # The joint chain rescales every proposal to a mean squared coordinate of 1;
    # start there too.
    ms <- mean(z_init^2)
    if (!nodewise && ms > 0) z_init <- z_init / sqrt(ms)
  } else {
    z_init <- check_start_positions(z_init, n, dim, fn)
  }
  # The joint chain's last coefficient multiplies the distance; the node-wise model
  # fixes it at 1 and may lead with an intercept instead.
  q <- if (nodewise) p + intercept else p + 1L
  beta_init <- if (!is.null(beta_init)) check_finite_numeric(beta_init, fn, "beta_init", length = q)
    else if (nodewise) numeric(q) else c(numeric(p), 1)
  start <- NULL
  defaults <- function() {
    if (is.null(start)) start <<- default_cluster_start(z_init, G)
    start
  }
  memberships <- if (is.null(memberships_init)) defaults()$memberships else {
    m <- memberships_init
    if (!is.numeric(m) || length(m) != n || anyNA(m) || any(m != round(m)) ||
        any(m < 1 | m > G))
      fail(fn, "memberships_init",
           sprintf("must be %d whole numbers between 1 and %d", n, G), m)
    as.integer(m)
  }
  proportions <- if (is.null(proportions_init)) defaults()$proportions else {
    v <- check_finite_numeric(proportions_init, fn, "proportions_init", length = G)
    if (any(v <= 0)) fail(fn, "proportions_init", "must be positive")
    v
  }
  mu <- if (is.null(mu_init)) defaults()$mu else {
    if (!is.matrix(mu_init) || nrow(mu_init) != G || ncol(mu_init) != dim)
      fail(fn, "mu_init", sprintf("must be a %d x %d numeric matrix", G, dim), mu_init)
    check_finite_numeric(mu_init, fn, "mu_init")
  }
  sigma2 <- if (is.null(sigma2_init)) defaults()$sigma2 else {
    v <- check_finite_numeric(sigma2_init, fn, "sigma2_init", length = G)
    if (any(v <= 0)) fail(fn, "sigma2_init", "must be positive")
    v
  }

  common <- list(z_init = z_init, edges = net$edges, n_nodes = n, node_names = net$names,
                 groups = G, dim = dim, directed = directed, covariates = covariates,
                 iterations = schedule$iterations, burnin = schedule$burnin,
                 thin = schedule$thin, call = match.call())
  if (nodewise) {
    fit <- nodewise_lpcm(net, G, dim, covariates, intercept, directed, schedule, priors,
                         list(mean = beta_prior_mean, sd = beta_prior_sd), z_init, beta_init,
                         list(memberships = memberships, proportions = proportions, mu = mu,
                              sigma2 = sigma2), sqrt(z_proposal_var), beta_proposal_sd,
                         progress)
    return(new_korvane_fit(c(fit, list(intercept = intercept, aligned = TRUE,
                                       sampler = "nodewise"), common), "korvane_lpcm"))
  }

  labels <- c(coefficient_labels(covariates, intercept), "(distance)")
  S <- schedule$draws
  out <- with_sampler_progress(progress, .C(C_MCMC_latent2_wrapper,
            heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
            edge_count = nrow(net$edges), node_count = n,
            iterations = schedule$iterations, burnin = schedule$burnin,
            interval = schedule$thin, dim = dim, 0, 1, beta_prior_mean, beta_prior_sd,
            z_init = as.double(z_init), z_proposal_var,
            Z_samples = double(n * dim * S), Z_accept = double(S),
            beta = as.double(beta_init), beta_proposal_sd,
            beta_samples = double(S * (p + 1L)), beta_accept = double(S),
            covariate_count = p, directed = as.integer(directed),
            X = covariate_blocks(covariates, n, intercept), loglik_samples = double(S),
            group_count = G, proportions = as.double(proportions),
            mu = as.double(mu), sigma2 = as.double(sigma2),
            memberships = memberships, membership_samples = integer(S * n),
            mu_samples = double(S * dim * G), var_samples = double(S * G),
            var_prior_scale, mu_prior_var, dirichlet_prior, var_prior_df, 0L, 0,
            NAOK = FALSE))
  split_cluster_loglik(new_korvane_fit(c(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = matrix(out$beta_samples, S, p + 1L, dimnames = list(NULL, labels)),
    memberships = matrix(out$membership_samples, S, n,
                         dimnames = if (!is.null(net$names)) list(NULL, net$names)),
    means = array(out$mu_samples, c(S, dim, G)),
    variances = matrix(out$var_samples, S, G),
    loglik = out$loglik_samples,
    accept_positions = acceptance_fractions(out$Z_accept, schedule),
    accept_coefficients = acceptance_fractions(out$beta_accept, schedule),
    last = list(coefficients = stats::setNames(out$beta, labels),
                proportions = out$proportions,
                means = matrix(out$mu, G, dim), variances = out$sigma2,
                memberships = out$memberships),
    # Every position proposal is aligned onto z_init, so the draws can be averaged.
    aligned = TRUE, intercept = intercept, sampler = "joint"), common), "korvane_lpcm"))
}
