# Node random effects of the node-wise sampler: the stored draws, log-likelihoods
# and fitted probabilities agree with the model recomputed in R; bad choices are
# refused; several chains pool the effects.

set.seed(21)
effects_net <- local({
  y <- matrix(rbinom(30 * 30, 1, 0.12), 30)
  diag(y) <- 0
  y
})
effects_x <- matrix(rnorm(900), 30)

# Log-odds of every ordered dyad (rows send) in draw s of a fit, from its stored
# fields alone.
recomputed_logodds <- function(fit, s, x) {
  beta <- fit$coefficients[s, ]
  sender <- fit$node_effects[[1]][s, ]
  receiver <- if (length(fit$node_effects) > 1) fit$node_effects[[2]][s, ] else sender
  eta <- beta[1] + outer(sender, receiver, "+") -
    as.matrix(dist(fit$positions[, , s]))
  if (length(beta) > 1) eta <- eta + beta[2] * x
  eta
}

test_that("effects fits store draws whose log-likelihood and fitted values R recomputes", {
  undirected <- effects_net | t(effects_net)
  undirected[lower.tri(undirected)] <- 0
  held_out <- rbind(c(1, 2), c(4, 9))
  undirected[held_out] <- 0
  directed <- effects_net
  directed[held_out] <- 0
  cases <- list(
    list(effects = "sociality", directed = FALSE, y = undirected,
         x = effects_x + t(effects_x), missing = held_out, kinds = "sociality"),
    list(effects = "sociality", directed = TRUE, y = effects_net, x = NULL, missing = NULL,
         kinds = "sociality"),
    list(effects = "sender-receiver", directed = TRUE, y = directed, x = effects_x,
         missing = held_out, kinds = c("sender", "receiver")))
  for (case in cases) {
    set.seed(4)
    fit <- lpm_mcmc(which(case$y == 1, arr.ind = TRUE), n_nodes = 30,
                    directed = case$directed,
                    covariates = if (!is.null(case$x)) list(x = case$x) else list(),
                    missing = case$missing, effects = case$effects, iterations = 120,
                    burnin = 60, thin = 20)
    S <- length(fit$loglik)
    expect_identical(fit$effects, case$effects)
    expect_identical(names(fit$node_effects), case$kinds)
    expect_identical(dimnames(fit$effect_variance), list(NULL, case$kinds))
    for (draws in fit$node_effects) {
      expect_identical(dim(draws), c(S, 30L))
      expect_identical(colnames(draws), as.character(1:30))
    }
    expect_true(all(fit$effect_variance > 0))
    expect_identical(unname(fit$node_effects[[1]][S, ]), unname(fit$last_effects[[1]]))
    # Every observed dyad once: ordered pairs when directed, i > j otherwise (the
    # covariate's lower triangle, as the sampler reads it).
    y <- if (case$directed) case$y else case$y + t(case$y)
    observed <- if (case$directed) row(y) != col(y) else row(y) > col(y)
    if (!is.null(case$missing)) {
      # A directed missing dyad is one ordered pair, an undirected one both orders.
      observed[case$missing] <- FALSE
      if (!case$directed) observed[case$missing[, 2:1, drop = FALSE]] <- FALSE
    }
    probability <- matrix(0, 30, 30)
    for (s in seq_len(S)) {
      eta <- recomputed_logodds(fit, s, case$x)
      probability <- probability + plogis(eta)
      loglik <- sum((y * eta - log1p(exp(eta)))[observed])
      expect_equal(fit$loglik[s], loglik, tolerance = 1e-10)
    }
    probability <- probability / S
    diag(probability) <- NA
    expect_equal(unname(fitted(fit)), unname(probability), tolerance = 1e-12)
  }
})

test_that("a fit without effects says so and keeps no effect fields", {
  set.seed(4)
  fit <- lpm_mcmc(effects_net, directed = TRUE, iterations = 20, burnin = 10, thin = 5)
  expect_identical(fit$effects, "none")
  expect_null(fit$node_effects)
  expect_null(fit$effect_variance)
  expect_identical(names(fit$acceptance),
                   c("positions", "coefficients", "ridge", "reflection", "jump"))
  set.seed(4)
  joint <- lpm_mcmc(effects_net, directed = TRUE, iterations = 20, burnin = 10, thin = 5,
                    sampler = "joint")
  expect_identical(joint$effects, "none")
})

test_that("bad effects choices are refused with a message naming the argument", {
  e <- cbind(1:4, 2:5)
  cases <- list(
    list(args = list(effects = "degree"),
         msg = paste("'effects' must be \"none\" or \"sociality\" or",
                     "\"sender-receiver\", not \"degree\".")),
    list(args = list(effects = c("sociality", "none")),
         msg = "'effects' must be \"none\" or"),
    list(args = list(effects = NA), msg = "'effects' must be \"none\" or"),
    list(args = list(effects = "sender-receiver"),
         msg = "'effects' \"sender-receiver\" needs a directed network"),
    list(args = list(effects = "sociality", sampler = "joint"),
         msg = "'effects' is available only with sampler = \"nodewise\""),
    list(args = list(effects = "sociality", likelihood = "case-control"),
         msg = "'effects' is not available with likelihood = \"case-control\""))
  for (case in cases)
    expect_error(do.call(lpm_mcmc, c(list(e, iterations = 4, burnin = 0, thin = 1),
                                     case$args)),
                 paste0("lpm_mcmc(): ", case$msg), fixed = TRUE)
})

test_that("summaries show the effect variances and several chains pool the effects", {
  skip_if_not_installed("coda")
  set.seed(8)
  fit <- lpm_mcmc(effects_net, directed = TRUE, effects = "sender-receiver",
                  iterations = 60, burnin = 20, thin = 4)
  single <- suppressWarnings(summary(fit))
  expect_identical(rownames(single$effect_variance), c("sender", "receiver"))
  expect_equal(single$effect_variance[, "mean"], colMeans(fit$effect_variance))
  expect_output(print(single), "Node effect variances:")
  expect_identical(colnames(coda::as.mcmc(fit)),
                   c("(Intercept)", "position_variance", "sender_variance",
                     "receiver_variance", "loglik"))
  set.seed(8)
  pooled <- lpm_mcmc(effects_net, directed = TRUE, effects = "sender-receiver",
                     iterations = 60, burnin = 20, thin = 4, chains = 2)
  expect_identical(dim(pooled$node_effects$receiver), c(20L, 30L))
  expect_identical(dim(pooled$effect_variance), c(20L, 2L))
  # Chain after chain: the last row is the second chain's last state.
  expect_identical(pooled$node_effects$sender[20, ],
                   pooled$chains[[2]]$last_effects$sender)
  table <- suppressWarnings(summary(pooled))
  expect_identical(rownames(table$effect_variance),
                   c("sender_variance", "receiver_variance"))
  expect_true(all(c("rhat", "ess_bulk") %in% colnames(table$effect_variance)))
  expect_equal(table$effect_variance[, "mean"], colMeans(pooled$effect_variance),
               ignore_attr = TRUE)
})
