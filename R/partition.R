# A point estimate of the cluster model's partition from its draws' co-memberships.

# Share of draws in which each pair of nodes shares a component (1 on the diagonal):
# invariant to the labels, so it needs no relabelling.
co_membership <- function(memberships, G) {
  n <- ncol(memberships)
  out <- matrix(0, n, n)
  for (g in seq_len(G)) {
    indicator <- memberships == g
    storage.mode(indicator) <- "double"
    out <- out + crossprod(indicator)
  }
  out / nrow(memberships)
}

# Posterior expected loss of partition cl, from the co-membership matrix P. Binder's
# loss (equal costs) counts the pairs put together or apart against the draws; the
# variation of information is replaced by its lower bound from P (Jensen's inequality
# moved inside the expectation), which needs no pass over the draws.
partition_loss <- function(cl, P, loss) {
  same <- outer(cl, cl, "==")
  if (loss == "binder") return(sum(abs(same - P)[upper.tri(P)]))
  sizes <- rowSums(same)
  shared <- rowSums(same * P)
  sum(log2(sizes) - 2 * log2(shared)) / length(cl) + sum(log2(rowSums(P))) / length(cl)
}

# The loss of moving node i into each cluster (columns 1..k of the current labels,
# some possibly empty; k + 1 a new cluster), up to a constant shared by all of them.
# sizes and shared (shared[j, g]: the sum of P[j, m] over the members m of g) are the
# caller's, kept up to date as nodes move. Binder: the pairs of i with each cluster's
# members; VI bound: the terms of i and of every node whose cluster loses or gains i.
# O(n) per cluster.
move_losses <- function(i, cl, P, sizes, shared, loss) {
  k <- length(sizes)
  own <- cl[i]
  if (loss == "binder") {
    out <- c(sizes - 2 * shared[i, ], 0)
    out[own] <- out[own] + 1
    return(out)
  }
  # Empty member sets make empty sums, so a size of 0 never enters.
  term <- function(size, s) if (length(s)) log2(size) - 2 * log2(s) else 0
  a <- which(cl == own)
  a <- a[a != i]
  leave <- sum(term(sizes[own] - 1, shared[a, own] - P[a, i])) -
    sum(term(sizes[own], shared[a, own])) - term(sizes[own], shared[i, own])
  out <- numeric(k + 1L)
  for (g in seq_len(k)) {
    if (g == own) next
    b <- which(cl == g)
    out[g] <- leave + sum(term(sizes[g] + 1, shared[b, g] + P[b, i])) -
      sum(term(sizes[g], shared[b, g])) + term(sizes[g] + 1, shared[i, g] + P[i, i])
  }
  out[k + 1L] <- leave + term(1, P[i, i])
  out
}

#' @title A point estimate of the cluster model's partition
#'
#' @description
#' The partition of the nodes that minimises the posterior expected loss against the
#' draws of \code{\link{lpcm_mcmc}}, computed from the co-membership matrix (the share
#' of draws in which each pair of nodes shares a component). Co-memberships do not
#' depend on the component labels, so no relabelling is involved, and unlike the most
#' probable label of each node after \code{\link{relabel_draws}} the estimate does not
#' depend on the reference draw the labels are matched to.
#'
#' The search starts from the stored draw of least loss and moves one node at a time
#' to the cluster (or a new one) that lowers the loss most, until no move does.
#'
#' @param fit The result of \code{lpcm_mcmc()} (one chain or several).
#' @param loss \code{"binder"} (the default): Binder's loss with equal costs, the
#'   number of pairs of nodes put together when the draws put them apart or the other
#'   way round; \code{"vi"}: the lower bound of the variation of information, which
#'   tends to merge clusters that the draws often merge.
#'
#' @return A list with \code{memberships} (an integer vector of clusters numbered by
#'   decreasing size, named by node when the network names its nodes), \code{loss}
#'   (its posterior expected loss), \code{co_membership} (\code{n_nodes x n_nodes})
#'   and the \code{loss} function's name as \code{method}. The estimate may have fewer
#'   clusters than \code{groups}, or more.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 600, burnin = 200,
#'                  thin = 10, chains = 1)
#' est <- lpcm_partition(fit)
#' table(est$memberships, net$factions)
#'
#' @export
lpcm_partition <- function(fit, loss = c("binder", "vi")) {
  fn <- "lpcm_partition"
  shape <- check_cluster_fit(fit, fn)
  if (!is.character(loss) || !length(loss) || anyNA(loss) ||
      !all(loss %in% c("binder", "vi")))
    fail(fn, "loss", "must be \"binder\" or \"vi\"", loss)
  loss <- loss[1L]
  n <- shape$n
  M <- fit$memberships
  P <- co_membership(M, shape$G)
  draws <- unique(M)
  values <- apply(draws, 1L, partition_loss, P = P, loss = loss)
  cl <- match(draws[which.min(values), ], unique(draws[which.min(values), ]))
  repeat {
    moved <- FALSE
    onehot <- outer(cl, seq_len(max(cl)), "==") * 1
    sizes <- colSums(onehot)
    shared <- P %*% onehot
    for (i in seq_len(n)) {
      options <- move_losses(i, cl, P, sizes, shared, loss)
      # A node alone in its cluster gains nothing from a new one.
      if (sizes[cl[i]] == 1) options[length(options)] <- Inf
      best <- which.min(options)
      if (options[best] < options[cl[i]] - 1e-10) {
        if (best > length(sizes)) {
          sizes <- c(sizes, 0)
          shared <- cbind(shared, 0)
        }
        sizes[cl[i]] <- sizes[cl[i]] - 1
        shared[, cl[i]] <- shared[, cl[i]] - P[, i]
        sizes[best] <- sizes[best] + 1
        shared[, best] <- shared[, best] + P[, i]
        cl[i] <- best
        moved <- TRUE
      }
    }
    cl <- match(cl, unique(cl))
    if (!moved) break
  }
  by_size <- order(-tabulate(cl), seq_len(max(cl)))
  cl <- match(cl, by_size)
  dimnames(P) <- list(fit$node_names, fit$node_names)
  list(memberships = stats::setNames(cl, fit$node_names),
       loss = partition_loss(cl, P, loss), co_membership = P, method = loss)
}
