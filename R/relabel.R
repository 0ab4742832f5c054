# Relabelling of the cluster sampler's draws by label switching.

# All permutations of 1..G, one per row, in lexicographic order (identity first).
all_permutations <- function(G) {
  if (G == 1L) return(matrix(1L, 1L, 1L))
  rest <- all_permutations(G - 1L)
  out <- do.call(rbind, lapply(seq_len(G), function(first)
    cbind(first, matrix(setdiff(seq_len(G), first)[rest], nrow(rest)))))
  unname(out)
}

# Membership probabilities implied by one draw's components (no proportions are
# stored per draw), floored so every target entry is positive.
draw_membership_probabilities <- function(fit, s) {
  n <- fit$n_nodes
  G <- fit$groups
  z <- fit$positions[, , s, drop = FALSE]
  dim(z) <- dim(z)[1:2]
  logd <- vapply(seq_len(G), function(g) {
    v <- fit$variances[s, g]
    ss <- rowSums(sweep(z, 2L, fit$means[s, , g])^2)
    -0.5 * ncol(z) * log(2 * pi * v) - ss / (2 * v)
  }, numeric(n))
  logd <- matrix(logd, n, G)
  q <- exp(logd - apply(logd, 1L, max))
  q <- q / rowSums(q)
  q <- pmax(q, 1e-10)
  q / rowSums(q)
}

check_cluster_fit <- function(fit, fn) {
  parts <- c("positions", "memberships", "means", "variances", "n_nodes", "groups", "loglik")
  if (!is.list(fit) || !all(parts %in% names(fit)))
    fail(fn, "fit", "must be the result of lpcm_mcmc()", fit)
  S <- length(fit$loglik)
  n <- fit$n_nodes
  G <- fit$groups
  d <- dim(fit$positions)[2L]
  if (!identical(dim(fit$positions), as.integer(c(n, d, S))) ||
      !identical(dim(fit$means), as.integer(c(S, d, G))) ||
      !identical(dim(fit$variances), as.integer(c(S, G))) ||
      !identical(dim(fit$memberships), as.integer(c(S, n))))
    fail(fn, "fit", "has arrays whose shapes do not match lpcm_mcmc()'s layout")
  if (anyNA(fit$variances) || any(fit$variances <= 0))
    fail(fn, "fit", "has variances that are not positive")
  list(S = S, n = n, G = G, d = d)
}

relabel_draws <- function(fit, target = NULL, perms = NULL) {
  fn <- "relabel_draws"
  shape <- check_cluster_fit(fit, fn)
  S <- shape$S; n <- shape$n; G <- shape$G; d <- shape$d
  if (is.null(perms)) {
    if (G > 8L) fail(fn, "perms", "must be given when there are more than 8 groups")
    perms <- all_permutations(G)
  } else {
    if (is.numeric(perms) && !is.matrix(perms) && length(perms) == G) perms <- matrix(perms, 1L)
    if (!is.matrix(perms) || !is.numeric(perms) || ncol(perms) != G || nrow(perms) < 1L)
      fail(fn, "perms", sprintf("must be a matrix with %d columns, one permutation per row", G),
           perms)
    ok <- !anyNA(perms) && all(apply(perms, 1L, function(r) identical(sort(as.double(r)),
                                                                         as.double(seq_len(G)))))
    if (!ok) fail(fn, "perms", sprintf("must hold a permutation of 1..%d in every row", G))
    storage.mode(perms) <- "integer"
  }
  if (is.null(target)) {
    target <- draw_membership_probabilities(fit, which.max(fit$loglik))
  } else {
    if (!is.matrix(target) || !is.numeric(target) || nrow(target) != n || ncol(target) != G)
      fail(fn, "target", sprintf("must be a %d x %d numeric matrix", n, G), target)
    target <- check_finite_numeric(target, fn, "target")
    if (any(target <= 0)) fail(fn, "target", "must hold positive probabilities")
  }
  P <- nrow(perms)
  out <- .C(C_call_klswitch, dim = d, node_count = n, draw_count = S, group_count = G,
            perm_count = P, Z_samples = as.double(fit$positions),
            # The sampler stores means draws x dimensions x components; the pass
            # reads them components x dimensions x draws.
            mu_samples = as.double(aperm(fit$means, c(3L, 2L, 1L))),
            var_samples = as.double(fit$variances), Q = as.double(target),
            perms = as.integer(perms), best_perm = rep(-1L, S))
  chosen <- out$best_perm + 1L
  chosen[chosen == 0L] <- NA_integer_
  relabelled <- fit
  for (s in seq_len(S)) {
    if (is.na(chosen[s])) next
    perm <- perms[chosen[s], ]
    relabelled$means[s, , ] <- fit$means[s, , perm]
    relabelled$variances[s, ] <- fit$variances[s, perm]
    relabelled$memberships[s, ] <- order(perm)[fit$memberships[s, ]]
  }
  probabilities <- vapply(seq_len(G), function(g) colMeans(relabelled$memberships == g),
                          numeric(n))
  relabelled$membership_probabilities <- matrix(probabilities, n, G)
  relabelled$permutation <- chosen
  relabelled$perms <- perms
  relabelled$target <- target
  relabelled
}
