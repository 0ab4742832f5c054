# Fields the samplers derive from the entry points' raw outputs: acceptance
# fractions, the cluster fit's tie log-likelihood, and the deprecated spelling of
# the cluster sampler's proposal width.

# The entry points store, per draw, the accepted proposals since the previous draw
# divided by `thin`; the first draw's count runs over the burn-in and the first kept
# iteration (burnin + 1 iterations). Rescaled, every value is the fraction of the
# iterations since the previous draw in which the proposal was accepted.
acceptance_fractions <- function(stored, schedule) {
  if (length(stored)) {
    accepted <- round(stored[1] * schedule$thin)
    stored[1] <- accepted / (schedule$burnin + 1)
  }
  stored
}

# Mean acceptance over the kept iterations: the draws after the first (whose window
# is the burn-in), or the first alone when it is the only one.
kept_acceptance <- function(fractions) {
  if (!length(fractions)) return(NA_real_)
  mean(if (length(fractions) > 1L) fractions[-1] else fractions)
}

# The matrices the non-distance coefficients multiply, in coefficient order (dyad
# covariates of node attributes through their as.matrix()). A fit with an
# `intercept` field holds the user's covariates only and a first coefficient of ones
# when `intercept` is TRUE; an older fit holds the intercept matrix itself.
coefficient_terms <- function(x, fn = "fitted") {
  covariates <- unname(fit_covariate_matrices(x, fn))
  if (isTRUE(x$intercept)) c(list(1), covariates) else covariates
}

# Log-odds of every dyad (rows send) for coefficients beta and positions z; the
# joint cluster chain's last coefficient multiplies the distance. A loop over draws
# passes `terms` formed once.
dyad_logodds <- function(x, beta, z, terms = coefficient_terms(x)) {
  dist <- as.matrix(stats::dist(z))
  scale <- 1
  if (inherits(x, "korvane_lpcm") && !identical(x$sampler, "nodewise")) {
    scale <- beta[length(beta)]
    beta <- beta[-length(beta)]
  }
  eta <- if (length(beta)) Reduce(`+`, Map(`*`, beta, terms)) else 0
  if (!is.null(x$offset)) eta <- eta + x$offset
  eta - scale * dist
}

# log(1 + exp(x)) without overflow or cancellation.
softplus <- function(x) pmax(x, 0) + log1p(exp(-abs(x)))

# Tie log-likelihood of each stored draw: the observed ties' log-odds minus the
# softplus of every dyad's (each unordered pair once when undirected, read below
# the diagonal).
tie_loglik <- function(x) {
  S <- dim(x$positions)[3]
  dyads <- if (x$directed) row(diag(x$n_nodes)) != col(diag(x$n_nodes)) else
    lower.tri(diag(x$n_nodes))
  terms <- coefficient_terms(x)
  vapply(seq_len(S), function(s) {
    z <- x$positions[, , s, drop = FALSE]
    dim(z) <- dim(z)[1:2]
    eta <- dyad_logodds(x, x$coefficients[s, ], z, terms)
    eta <- matrix(eta, x$n_nodes, x$n_nodes)
    sum(eta[x$edges]) - sum(softplus(eta[dyads]))
  }, numeric(1))
}

# The cluster chain stores its position target: the tie log-likelihood plus the
# log-density of every position under its component (with the memberships, means
# and variances of the previous iteration). The fit keeps that as `log_target` and
# the tie log-likelihood, recomputed from the stored draws, as `loglik`.
split_cluster_loglik <- function(fit) {
  fit$log_target <- fit$loglik
  fit$loglik <- tie_loglik(fit)
  fit
}

# The cluster sampler's random-walk width: `z_proposal_sd`, or the variance of its
# former spelling `z_proposal_var` with a deprecation warning. The native routine
# takes the variance and uses its square root, which is `z_proposal_sd` exactly.
cluster_proposal_variance <- function(z_proposal_sd, z_proposal_var, fn) {
  if (is.null(z_proposal_var)) {
    sd <- check_number(z_proposal_sd, fn, "z_proposal_sd", squared = TRUE)
    return(sd * sd)
  }
  warning(structure(class = c("deprecatedWarning", "warning", "condition"), list(
    message = sprintf(paste("%s(): 'z_proposal_var' is deprecated; give its square root",
                            "as 'z_proposal_sd'."), fn), call = NULL)))
  check_number(z_proposal_var, fn, "z_proposal_var", positive = TRUE)
}
