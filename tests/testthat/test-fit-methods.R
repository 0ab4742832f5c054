small_fit <- function(...) {
  net <- karate_network()
  set.seed(4)
  lpm_mcmc(net$edges, n_nodes = 34, iterations = 400, burnin = 100, thin = 10, ...)
}

test_that("a fit prints and summarises its coefficients, acceptance and log-likelihood", {
  fit <- small_fit(covariates = list(faction = outer(karate_network()$factions,
                                                     karate_network()$factions, "==") + 0))
  expect_s3_class(fit, c("korvane_lpm", "korvane_fit"))
  expect_output(print(fit), "34 nodes, 78 ties, undirected")
  s <- summary(fit)
  expect_identical(rownames(s$coefficients), c("(Intercept)", "faction"))
  expect_equal(s$coefficients[, "mean"], colMeans(fit$coefficients))
  expect_equal(unname(s$coefficients["faction", "50%"]), median(fit$coefficients[, 2]))
  expect_equal(unname(s$acceptance["positions"]), mean(fit$accept_positions[-1]))
  expect_identical(s$loglik, range(fit$loglik))
  expect_output(print(s), "Log-likelihood range")
})

test_that("fitted() averages the tie probability of every dyad over the draws", {
  fit <- small_fit()
  p <- fitted(fit)
  expect_identical(dim(p), c(34L, 34L))
  expect_true(all(is.na(diag(p))))
  s <- 7
  z <- fit$positions[, , s]
  manual <- plogis(fit$coefficients[s, 1] - as.matrix(dist(z)))
  one <- fit
  one$positions <- fit$positions[, , s, drop = FALSE]
  one$coefficients <- fit$coefficients[s, , drop = FALSE]
  expect_equal(unname(fitted(one))[upper.tri(p)], manual[upper.tri(p)], tolerance = 1e-14)
  expect_equal(p, t(p))
})

test_that("plots draw without changing the draws", {
  # The joint chain's draws are not aligned: the plot shows the last one.
  fit <- small_fit(sampler = "joint")
  before <- fit$positions
  path <- tempfile(fileext = ".png")
  png(path)
  series <- plot(fit, "trace")
  shown <- plot(fit)
  dev.off()
  expect_identical(dim(series), c(30L, 2L))
  expect_identical(shown, fit$positions[, , 30])
  expect_identical(fit$positions, before)
})

test_that("as.mcmc gives coda the coefficients and log-likelihood with the thinning", {
  skip_if_not_installed("coda")
  fit <- small_fit()
  m <- coda::as.mcmc(fit)
  expect_identical(colnames(m), c("(Intercept)", "loglik"))
  expect_identical(coda::thin(m), 10)
  expect_identical(start(m), 101)
  expect_identical(as.vector(m[, "loglik"]), fit$loglik)
})

test_that("node names of an adjacency matrix or a named edge list reach the results", {
  net <- karate_network()
  adj <- matrix(0, 34, 34, dimnames = list(paste0("m", 1:34), paste0("m", 1:34)))
  adj[net$edges] <- 1
  adj <- adj + t(adj)
  set.seed(2)
  fit <- lpm_mcmc(adj, iterations = 30, burnin = 10, thin = 10)
  expect_identical(dimnames(fit$positions)[[1]], paste0("m", 1:34))
  expect_identical(rownames(fitted(fit)), paste0("m", 1:34))
  named <- cbind(c("ann", "bob", "cy"), c("bob", "cy", "ann"))
  set.seed(2)
  fit <- lpm_mcmc(named, iterations = 30, burnin = 10, thin = 10)
  expect_identical(fit$node_names, c("ann", "bob", "cy"))
  expect_identical(fit$edges, cbind(c(1L, 2L, 3L), c(2L, 3L, 1L)))
  expect_error(lpm_mcmc(named, n_nodes = c("ann", "bob"), iterations = 30, burnin = 10,
                        thin = 10), "names a node that is not in 'n_nodes'")
})

test_that("the cluster fit summarises relabelled memberships and component sizes", {
  net <- karate_network()
  set.seed(8)
  fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 600, burnin = 200,
                   thin = 10)
  expect_s3_class(fit, c("korvane_lpcm", "korvane_fit"))
  s <- summary(fit)
  expect_identical(rownames(s$coefficients), c("(Intercept)", "(distance)"))
  relabelled <- relabel_draws(fit)
  expect_s3_class(relabelled, "korvane_lpcm")
  expect_equal(unname(s$membership), unname(relabelled$membership_probabilities))
  expect_equal(rowSums(s$membership), setNames(rep(1, 34), 1:34))
  expect_identical(sum(s$component_sizes), 34L)
  expect_output(print(s), "Component sizes")
  # The distance coefficient scales the distances in the tie probabilities.
  one <- relabelled
  one$positions <- fit$positions[, , 5, drop = FALSE]
  one$coefficients <- fit$coefficients[5, , drop = FALSE]
  b <- fit$coefficients[5, ]
  manual <- plogis(b[1] - b[2] * as.matrix(dist(fit$positions[, , 5])))
  expect_equal(unname(fitted(one))[upper.tri(manual)], unname(manual[upper.tri(manual)]),
               tolerance = 1e-14)
  path <- tempfile(fileext = ".png")
  png(path)
  shown <- plot(relabelled)
  dev.off()
  expect_equal(shown, apply(fit$positions, c(1, 2), mean), ignore_attr = TRUE)
})

test_that("the aligned fit plots the posterior mean of its aligned draws", {
  net <- karate_network()
  set.seed(8)
  fit <- lpm_mcmc_aligned(net$edges, n_nodes = 34, iterations = 300, burnin = 100, thin = 10)
  expect_s3_class(fit, c("korvane_lpm_aligned", "korvane_fit"))
  expect_output(print(fit), "aligned, intercept only")
  path <- tempfile(fileext = ".png")
  png(path)
  shown <- plot(fit)
  dev.off()
  expect_equal(shown, apply(fit$positions, c(1, 2), mean), ignore_attr = TRUE)
  expect_identical(dim(fitted(fit)), c(34L, 34L))
})

test_that("geodesics and pseudo-likelihood data also take an adjacency matrix", {
  edges <- cbind(c(1, 2, 3), c(2, 3, 4))
  adj <- matrix(0, 4, 4, dimnames = list(letters[1:4], letters[1:4]))
  adj[edges] <- 1
  adj <- adj + t(adj)
  d <- geodesic_distances(adj)
  expect_identical(unname(d), geodesic_distances(edges, 4))
  expect_identical(rownames(d), letters[1:4])
  expect_identical(geodesic_distances(edges), geodesic_distances(edges, 4))
  set.seed(1)
  a <- pseudolikelihood_data(adj, terms = latentcov_term(diag(4)))
  set.seed(1)
  b <- pseudolikelihood_data(edges, 4, terms = latentcov_term(diag(4)))
  expect_identical(a$response, b$response)
})
