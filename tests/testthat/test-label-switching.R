klswitch <- function(Z, mu, var, Q, perms, best = rep(-1L, dim(Z)[3])) {
  .C(getNativeSymbolInfo("call_klswitch", "korvane"), dim(Z)[2], dim(Z)[1], dim(Z)[3],
     ncol(Q), nrow(perms), as.double(Z), as.double(mu), as.double(var), as.double(Q),
     as.integer(perms), best_perm = as.integer(best))$best_perm
}

# Cost of permutation `perm` for draw s, written from the definition.
ref_cost <- function(Z, mu, var, Q, perm, s) {
  n <- dim(Z)[1]; d <- dim(Z)[2]; cost <- 0
  for (k in seq_len(n)) for (l in seq_along(perm)) {
    r <- perm[l]
    v <- var[s, r]
    p <- exp(-0.5 * d * log(2 * pi * v) - sum((Z[k, , s] - mu[r, , s])^2) / (2 * v))
    cost <- cost + p * log(p / Q[k, l])
  }
  cost
}

test_that("klswitch picks the permutation of least cost, the first on ties", {
  Z <- array(0, c(1, 1, 1)); mu <- array(c(0, 3), c(2, 1, 1)); var <- matrix(1, 1, 2)
  Q <- matrix(c(0.9, 0.1), 1)
  perms <- matrix(c(1, 2, 2, 1), 2)
  expect_equal(ref_cost(Z, mu, var, Q, c(1, 2), 1), -0.3383818756496507, tolerance = 1e-13)
  expect_equal(ref_cost(Z, mu, var, Q, c(2, 1), 1), 0.528446141533196, tolerance = 1e-13)
  expect_identical(klswitch(Z, mu, var, Q, perms), 0L)
  expect_identical(klswitch(Z, mu, var, Q, perms[2:1, ]), 1L)
  expect_identical(klswitch(Z, mu, var, Q, perms[c(2, 2, 1, 1), ]), 2L)
  # A position whose densities underflow to 0: each term is 0 on the log scale (not
  # NaN), every cost is 0 and the first permutation wins.
  expect_identical(klswitch(array(1e6, c(1, 1, 1)), mu, var, Q, perms, best = 5L), 0L)
  # No permutations, or no draws: nothing is written.
  expect_identical(klswitch(Z, mu, var, Q, perms[0, , drop = FALSE], best = 9L), 9L)
  expect_identical(klswitch(array(0, c(1, 1, 0)), array(0, c(2, 1, 0)), matrix(1, 0, 2), Q,
                            perms), integer(0))
  # A permutation entry outside 1..G is refused before anything is read.
  expect_error(klswitch(Z, mu, var, Q, matrix(c(1, 3, 2, 1), 2)),
               "every entry of 'perms' must lie between 1 and the group count")
})

test_that("klswitch agrees with the cost written from its definition on random draws", {
  set.seed(4)
  n <- 7; d <- 2; S <- 6; G <- 3
  Z <- array(rnorm(n * d * S), c(n, d, S))
  mu <- array(rnorm(G * d * S), c(G, d, S))
  var <- matrix(runif(S * G, 0.5, 2), S, G)
  Q <- matrix(runif(n * G), n, G); Q <- Q / rowSums(Q)
  perms <- korvane:::all_permutations(G)
  want <- vapply(seq_len(S), function(s)
    which.min(apply(perms, 1, function(p) ref_cost(Z, mu, var, Q, p, s))) - 1L, 0L)
  expect_identical(klswitch(Z, mu, var, Q, perms), want)
})

test_that("relabel_draws() undoes swapped labels in the sampler's output", {
  net <- karate_network()
  set.seed(21)
  fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 200, burnin = 100,
                   thin = 10)
  swapped <- fit
  flip <- c(2, 5, 9)
  swapped$means[flip, , ] <- fit$means[flip, , 2:1]
  swapped$variances[flip, ] <- fit$variances[flip, 2:1]
  swapped$memberships[flip, ] <- 3L - fit$memberships[flip, ]
  a <- relabel_draws(fit, target = relabel_draws(fit)$target)
  b <- relabel_draws(swapped, target = a$target)
  for (part in c("means", "variances", "memberships", "membership_probabilities"))
    expect_identical(b[[part]], a[[part]], label = part)
  expect_identical(b$permutation[flip], 3L - a$permutation[flip])
  expect_identical(dim(a$membership_probabilities), c(34L, 2L))
  expect_identical(korvane:::all_permutations(3),
                   matrix(c(1L, 1L, 2L, 2L, 3L, 3L, 2L, 3L, 1L, 3L, 1L, 2L,
                            3L, 2L, 3L, 1L, 2L, 1L), 6))
})

# Tight components (variance 1e-6): every permutation's cost is far above the
# label-switching pass's cap of 1e7, so the pass chooses none.
tight_fit <- function(S = 8, seed = 3) {
  set.seed(seed)
  n <- 30L; G <- 3L; d <- 2L
  truth <- rep(1:3, each = 10)
  centres <- rbind(c(0, 0), c(1, 0), c(0, 1))
  z <- centres[truth, ] + matrix(rnorm(n * d, sd = 1e-3), n)
  # Draw s calls true group sigma[k] component k.
  sigmas <- lapply(seq_len(S), function(s) sample.int(G))
  means <- array(0, c(S, d, G))
  memberships <- matrix(0L, S, n)
  for (s in seq_len(S)) {
    means[s, , ] <- t(centres[sigmas[[s]], ])
    memberships[s, ] <- order(sigmas[[s]])[truth]
  }
  list(fit = list(positions = array(z, c(n, d, S)), memberships = memberships,
                  means = means, variances = matrix(1e-6, S, G), n_nodes = n, groups = G,
                  loglik = seq_len(S) + 0), truth = truth)
}

test_that("relabel_draws() matches draws above the pass's cap by assignment, saying so once", {
  tight <- tight_fit()
  fit <- tight$fit
  target <- diag(3)[tight$truth, ]
  Q <- target
  Q[Q == 0] <- 1e-10
  perms <- korvane:::all_permutations(3)
  expect_identical(klswitch(fit$positions, aperm(fit$means, 3:1), fit$variances, Q, perms),
                   rep(-1L, 8))
  messages <- character()
  out <- withCallingHandlers(relabel_draws(fit, target = target), message = function(m) {
    messages <<- c(messages, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  expect_length(messages, 1L)
  expect_match(messages, "8 of 8 draws .* assignment method")
  expect_false(anyNA(out$permutation))
  for (s in 1:8) expect_identical(out$memberships[s, ], tight$truth)
  expect_identical(unname(out$membership_probabilities), target)
  by_assignment <- relabel_draws(fit, target = target, method = "assignment")
  expect_identical(out$perms[out$permutation, ], by_assignment$perms[by_assignment$permutation, ])
  # The default target, from the draw of highest loglik, labels groups as that draw.
  expect_message(auto <- relabel_draws(fit), "assignment method")
  expect_false(anyNA(auto$permutation))
  expect_true(all(apply(auto$memberships, 2, function(m) length(unique(m)) == 1)))

  # Given candidates: each such draw takes its best candidate, uncapped.
  two <- perms[c(4, 2), ]
  expect_message(some <- relabel_draws(fit, target = target, perms = two),
                 "candidate of least cost")
  # On the log scale, so that a density underflowing to 0 adds 0, not NaN.
  cost <- function(s, perm) {
    total <- 0
    for (k in 1:30) for (l in 1:3) {
      v <- fit$variances[s, perm[l]]
      logp <- -log(2 * pi * v) - sum((fit$positions[k, , s] - fit$means[s, , perm[l]])^2) / (2 * v)
      total <- total + exp(logp) * (logp - log(Q[k, l]))
    }
    total
  }
  want <- vapply(1:8, function(s) which.min(c(cost(s, two[1, ]), cost(s, two[2, ]))), 0L)
  expect_identical(some$permutation, want)
})

test_that("relabel_draws() validates its arguments", {
  net <- karate_network()
  set.seed(2)
  fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 20, burnin = 10,
                   thin = 5)
  cases <- list(
    list(list(list(a = 1)),
         "relabel_draws(): 'fit' must be the result of lpcm_mcmc(), not a list."),
    list(list(fit, perms = matrix(c(1, 1), 1)),
         "relabel_draws(): 'perms' must hold a permutation of 1..2 in every row."),
    list(list(fit, target = matrix(0, 34, 2)),
         "relabel_draws(): 'target' must hold probabilities, none negative and not all 0."),
    list(list(fit, target = matrix(0.5, 3, 2)),
         "relabel_draws(): 'target' must be a 34 x 2 numeric matrix, not a matrix of length 6."))
  for (case in cases) expect_error(do.call(relabel_draws, case[[1]]), case[[2]], fixed = TRUE)
})
