# The point estimate of the cluster model's partition from co-memberships.

# A fit-shaped list whose draws hold the given memberships (rows), positions and
# components irrelevant to the estimate.
partition_fit <- function(memberships, G) {
  S <- nrow(memberships)
  n <- ncol(memberships)
  list(positions = array(0, c(n, 2, S)), memberships = memberships,
       means = array(0, c(S, 2, G)), variances = matrix(1, S, G), n_nodes = n,
       groups = G, loglik = numeric(S), node_names = NULL)
}

test_that("the estimate is a local optimum of its loss, label-invariant and exact on agreement", {
  set.seed(4)
  truth <- rep(1:3, c(6, 5, 4))
  # Draws: the true partition with each node reassigned at random 25% of the time,
  # and the labels permuted in every draw.
  draws <- t(replicate(60, {
    m <- truth
    flip <- runif(15) < 0.25
    m[flip] <- sample(3, sum(flip), replace = TRUE)
    sample(3)[m]
  }))
  for (loss in c("binder", "vi")) {
    est <- lpcm_partition(partition_fit(draws, 3), loss)
    P <- est$co_membership
    expect_equal(unname(diag(P)), rep(1, 15))
    expect_equal(est$loss, korvane:::partition_loss(est$memberships, P, loss))
    # No single node moved to another cluster or a new one lowers the loss.
    for (i in seq_along(truth)) for (g in seq_len(max(est$memberships) + 1L)) {
      moved <- replace(est$memberships, i, g)
      expect_gte(korvane:::partition_loss(moved, P, loss), est$loss - 1e-9)
    }
    expect_identical(est$memberships, truth, info = loss)
    # Relabelling the draws changes nothing.
    relabelled <- lpcm_partition(partition_fit(matrix(c(3L, 1L, 2L)[draws], 60), 3), loss)
    expect_identical(relabelled$memberships, est$memberships)
  }
  # Every draw the same partition: it is the estimate, with zero Binder loss.
  same <- matrix(rep(c(2L, 2L, 1L, 1L, 1L), each = 4), 4)
  expect_identical(lpcm_partition(partition_fit(same, 2))$memberships, c(2L, 2L, 1L, 1L, 1L))
  expect_equal(lpcm_partition(partition_fit(same, 2))$loss, 0)
  expect_error(lpcm_partition(partition_fit(same, 2), loss = "mean"),
               "lpcm_partition\\(\\): 'loss' must be \"binder\" or \"vi\"")
  expect_error(lpcm_partition(list(a = 1)), "lpcm_partition\\(\\): 'fit' must be")
})
