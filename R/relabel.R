# Relabelling of the cluster sampler's draws by label switching.

# All permutations of 1..G, one per row, in lexicographic order (identity first).
all_permutations <- function(G) {
  if (G == 1L) return(matrix(1L, 1L, 1L))
  rest <- all_permutations(G - 1L)
  out <- do.call(rbind, lapply(seq_len(G), function(first)
    cbind(first, matrix(setdiff(seq_len(G), first)[rest], nrow(rest)))))
  unname(out)
}

# Log-density of every node's position (rows) under every component (columns) of
# draw s.
draw_log_densities <- function(fit, s) {
  n <- fit$n_nodes
  G <- fit$groups
  z <- fit$positions[, , s, drop = FALSE]
  dim(z) <- dim(z)[1:2]
  logd <- vapply(seq_len(G), function(g) {
    v <- fit$variances[s, g]
    ss <- rowSums(sweep(z, 2L, fit$means[s, , g])^2)
    -0.5 * ncol(z) * log(2 * pi * v) - ss / (2 * v)
  }, numeric(n))
  matrix(logd, n, G)
}

# Membership probabilities implied by one draw's components (no proportions are
# stored per draw), floored so every target entry is positive.
draw_membership_probabilities <- function(fit, s) {
  logd <- draw_log_densities(fit, s)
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
  n <- check_whole(fit$n_nodes, fn, "fit$n_nodes", min = 1)
  G <- check_whole(fit$groups, fn, "fit$groups", min = 1)
  d <- dim(fit$positions)[2L]
  if (!identical(dim(fit$positions), as.integer(c(n, d, S))) ||
      !identical(dim(fit$means), as.integer(c(S, d, G))) ||
      !identical(dim(fit$variances), as.integer(c(S, G))) ||
      !identical(dim(fit$memberships), as.integer(c(S, n))))
    fail(fn, "fit", "has arrays whose shapes do not match lpcm_mcmc()'s layout")
  if (S < 1L) fail(fn, "fit", "holds no draws")
  if (anyNA(fit$variances) || any(fit$variances <= 0))
    fail(fn, "fit", "has variances that are not positive")
  list(S = S, n = n, G = G, d = d)
}

# Up to this many groups every permutation is scored; beyond it the search over
# G! permutations is too large and each draw is matched by an assignment instead.
max_permutation_groups <- 8L

#' @title Relabel the cluster sampler's draws
#'
#' @description
#' Undoes label switching in the output of \code{\link{lpcm_mcmc}}: for every stored
#' draw it chooses, among candidate permutations of the component labels, the one whose
#' component densities at the node positions are closest to a target matrix of
#' membership probabilities, by the cost \eqn{\sum p \log(p/q)}, and renumbers that
#' draw's memberships, means and variances accordingly.
#'
#' @param fit The result of \code{lpcm_mcmc()}.
#' @param target An \code{n_nodes x groups} matrix of membership probabilities, none
#'   negative; zeros (as in a hard assignment or a previous
#'   \code{membership_probabilities}) are replaced by \eqn{10^{-10}} (or the smallest
#'   positive entry, if smaller), since the cost divides by the target. By default the
#'   probabilities implied by the components of the draw with the highest log target.
#' @param perms Candidate permutations, one per row of a \code{P x groups} matrix:
#'   row j gives label l the component \code{perms[j, l]}. By default all
#'   \code{groups!} permutations (for the \code{"permutations"} method).
#' @param method \code{"permutations"} scores every candidate permutation in the
#'   library's label-switching pass; \code{"assignment"} finds each draw's best
#'   permutation without listing them, by solving the assignment problem the same cost
#'   decomposes into (\eqn{O(G^3)} per draw), so it scales to many groups.
#'   \code{"auto"}, the default, takes \code{"permutations"} when \code{perms} is given
#'   or there are at most 8 groups, else \code{"assignment"}. Both choose the same
#'   permutation up to ties of the cost.
#'
#' @return
#' \code{fit} with \code{memberships}, \code{means} and \code{variances} relabelled,
#' plus \code{membership_probabilities} (\code{n_nodes x groups}, the share of draws
#' that put each node in each label), \code{permutation} (the chosen row of
#' \code{perms} per draw, never \code{NA}), \code{perms} (for the assignment
#' method, the distinct permutations chosen) and \code{target}. The library's
#' label-switching pass takes only a permutation whose cost is below \eqn{10^7}; tight
#' components (small variances, so large densities) can put every permutation above it.
#' Such draws are matched without the cap, with a message that says how many: by the
#' assignment method when \code{perms} is the default, else by the given candidate of
#' least cost.
#'
#' @examples
#' net <- karate_network()
#' fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 300, burnin = 100,
#'                  thin = 10)
#' fit <- relabel_draws(fit)
#' table(apply(fit$membership_probabilities, 1, which.max), net$factions)
#'
#' @export
relabel_draws <- function(fit, target = NULL, perms = NULL,
                          method = c("auto", "permutations", "assignment")) {
  fn <- "relabel_draws"
  shape <- check_cluster_fit(fit, fn)
  S <- shape$S; n <- shape$n; G <- shape$G; d <- shape$d
  if (!is.character(method) || anyNA(method) ||
      !all(method %in% c("auto", "permutations", "assignment")))
    fail(fn, "method", "must be \"auto\", \"permutations\" or \"assignment\"", method)
  method <- method[1]
  if (method == "auto")
    method <- if (!is.null(perms) || G <= max_permutation_groups) "permutations" else
      "assignment"
  if (method == "assignment" && !is.null(perms))
    fail(fn, "perms", "is used only by the \"permutations\" method")
  all_candidates <- is.null(perms)
  if (method == "permutations") {
    if (is.null(perms)) {
      if (G > max_permutation_groups)
        fail(fn, "perms", sprintf(paste("must be given for the \"permutations\" method with",
                                        "more than %d groups"), max_permutation_groups))
      perms <- all_permutations(G)
    } else {
      perms <- check_perms(perms, G, fn)
    }
  }
  if (is.null(target)) {
    # The chain's own target picks the draw (a fit stores it as log_target).
    target <- draw_membership_probabilities(fit, which.max(fit$log_target %||% fit$loglik))
  } else {
    if (!is.matrix(target) || !is.numeric(target) || nrow(target) != n || ncol(target) != G)
      fail(fn, "target", sprintf("must be a %d x %d numeric matrix", n, G), target)
    target <- check_finite_numeric(target, fn, "target")
    if (any(target < 0) || !any(target > 0))
      fail(fn, "target", "must hold probabilities, none negative and not all 0")
    # The cost divides by the target: a zero becomes a tiny positive probability.
    if (any(target == 0)) target[target == 0] <- min(1e-10, target[target > 0])
  }
  if (method == "permutations") {
    P <- nrow(perms)
    out <- .C(C_call_klswitch, dim = d, node_count = n, draw_count = S, group_count = G,
              perm_count = P, Z_samples = as.double(fit$positions),
              # The sampler stores means draws x dimensions x components; the pass
              # reads them components x dimensions x draws.
              mu_samples = as.double(aperm(fit$means, c(3L, 2L, 1L))),
              var_samples = as.double(fit$variances), Q = as.double(target),
              perms = as.integer(perms), best_perm = rep(-1L, S))
    chosen <- out$best_perm + 1L
    uncapped <- which(chosen == 0L)
    # The pass only takes a permutation whose cost is below its cap (1e7), which tight
    # components (large densities) exceed; such draws are matched here without it.
    for (s in uncapped) chosen[s] <- uncapped_choice(fit, s, target, perms, all_candidates)
    if (length(uncapped))
      message(sprintf(paste(
        "relabel_draws(): %d of %d draws had no candidate permutation of cost below the",
        "label-switching pass's cap (1e7); %s"), length(uncapped), S,
        if (all_candidates) paste("they were relabelled by the assignment method, which",
                                  "finds the least-cost permutation without a cap.") else
          "each took the candidate of least cost, scored without a cap."))
  } else {
    best <- t(vapply(seq_len(S), function(s) assignment_permutation(fit, s, target),
                     integer(G)))
    perms <- unique(best)
    chosen <- match(do.call(paste, as.data.frame(best)), do.call(paste, as.data.frame(perms)))
  }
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
  relabelled$membership_probabilities <- matrix(probabilities, n, G,
                                                dimnames = list(fit$node_names, NULL))
  relabelled$permutation <- chosen
  relabelled$perms <- perms
  relabelled$target <- target
  relabelled
}

check_perms <- function(perms, G, fn) {
  if (is.numeric(perms) && !is.matrix(perms) && length(perms) == G) perms <- matrix(perms, 1L)
  if (!is.matrix(perms) || !is.numeric(perms) || ncol(perms) != G || nrow(perms) < 1L)
    fail(fn, "perms", sprintf("must be a matrix with %d columns, one permutation per row", G),
         perms)
  ok <- !anyNA(perms) && all(apply(perms, 1L, function(r) identical(sort(as.double(r)),
                                                                       as.double(seq_len(G)))))
  if (!ok) fail(fn, "perms", sprintf("must hold a permutation of 1..%d in every row", G))
  storage.mode(perms) <- "integer"
  perms
}

# The permutation of draw s that the permutations method would pick, found without
# listing them: its cost sum_i sum_l p(i, perm[l]) log(p(i, perm[l]) / target(i, l)),
# with p the component densities, is a sum over the labels l, so the best permutation
# solves a linear assignment problem on the G x G matrix of those terms. Densities are
# taken from the log scale, so an underflowing one adds 0 rather than NaN.
assignment_permutation <- function(fit, s, target) {
  solve_assignment(assignment_costs(fit, s, target))
}

# cost[l, r] of draw s: the cost of giving label l to component r. A density that
# overflows makes an entry infinite; it becomes the largest value that G of them can
# add up to, so the assignment still runs and avoids it where it can.
assignment_costs <- function(fit, s, target) {
  G <- fit$groups
  log_density <- draw_log_densities(fit, s)
  density <- exp(log_density)
  cost <- vapply(seq_len(G), function(r)
    colSums(density[, r] * (log_density[, r] - log(target))), numeric(G))
  cost <- matrix(cost, G, G)
  cost[is.na(cost) | cost == Inf] <- .Machine$double.xmax / (2 * G)
  cost
}

# Row of `perms` for draw s when the pass found none under its cap: the assignment
# solution when `perms` lists every permutation, else the candidate of least cost.
uncapped_choice <- function(fit, s, target, perms, all_candidates) {
  cost <- assignment_costs(fit, s, target)
  G <- ncol(perms)
  if (all_candidates) {
    best <- solve_assignment(cost)
    return(which(colSums(t(perms) == best) == G)[1L])
  }
  totals <- apply(perms, 1L, function(perm) sum(cost[cbind(seq_len(G), perm)]))
  which.min(totals)
}

# Minimum-cost assignment of rows to columns of a square cost matrix (shortest
# augmenting paths with potentials, O(G^3)); returns the column of each row.
solve_assignment <- function(cost) {
  G <- nrow(cost)
  u <- numeric(G + 1L)
  v <- numeric(G + 1L)
  row_of <- integer(G + 1L)  # row matched to column j (index 1 is the virtual column 0)
  way <- integer(G + 1L)
  for (i in seq_len(G)) {
    row_of[1L] <- i
    j0 <- 1L
    minv <- rep(Inf, G + 1L)
    used <- rep(FALSE, G + 1L)
    repeat {
      used[j0] <- TRUE
      i0 <- row_of[j0]
      free <- which(!used[-1L]) + 1L
      reduced <- cost[i0, free - 1L] - u[i0 + 1L] - v[free]
      better <- reduced < minv[free]
      minv[free[better]] <- reduced[better]
      way[free[better]] <- j0
      j1 <- free[which.min(minv[free])]
      delta <- minv[j1]
      matched <- which(used)
      u[row_of[matched] + 1L] <- u[row_of[matched] + 1L] + delta
      v[matched] <- v[matched] - delta
      minv[free] <- minv[free] - delta
      j0 <- j1
      if (row_of[j0] == 0L) break
    }
    repeat {
      j1 <- way[j0]
      row_of[j0] <- row_of[j1]
      j0 <- j1
      if (j0 == 1L) break
    }
  }
  column <- integer(G)
  column[row_of[-1L]] <- seq_len(G)
  column
}
