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
  # A short chain: the summary says its effective sample sizes are too small.
  expect_warning(s <- summary(fit), "effective sample size below 100 for (Intercept)",
                 fixed = TRUE)
  expect_identical(rownames(s$coefficients), c("(Intercept)", "faction"))
  expect_equal(s$coefficients[, "mean"], colMeans(fit$coefficients))
  expect_equal(unname(s$coefficients["faction", "50%"]), median(fit$coefficients[, 2]))
  expect_equal(unname(s$acceptance["positions"]), mean(fit$accept_positions[-1]))
  expect_identical(s$loglik, range(fit$loglik))
  expect_output(print(s), "Tie log-likelihood range")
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
  last <- plot(fit, positions = "last")
  dev.off()
  expect_identical(dim(series), c(30L, 2L))
  expect_identical(last, fit$positions[, , 30])
  expect_identical(fit$positions, before)
  # The plain sampler's draws are aligned onto its best draw before averaging.
  best <- fit$positions[, , which.max(fit$loglik)]
  aligned <- lapply(1:30, function(s) procrustes_align(fit$positions[, , s], best))
  expect_equal(shown, Reduce(`+`, aligned) / 30, tolerance = 1e-12)
})

test_that("as.mcmc gives coda the coefficients and log-likelihood with the thinning", {
  skip_if_not_installed("coda")
  fit <- small_fit()
  m <- coda::as.mcmc(fit)
  expect_identical(colnames(m), c("(Intercept)", "position_variance", "loglik"))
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
                   thin = 10, sampler = "joint")
  expect_s3_class(fit, c("korvane_lpcm", "korvane_fit"))
  s <- suppressWarnings(summary(fit))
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

test_that("every plot takes main, xlab, ylab, col and cex, in one dimension too", {
  net <- karate_network()
  set.seed(5)
  fits <- list(
    plain = small_fit(),
    line = small_fit(dim = 1),
    aligned = lpm_mcmc_aligned(net$edges, iterations = 200, burnin = 100, thin = 10),
    cluster = lpcm_mcmc(net$edges, groups = 3, iterations = 200, burnin = 100, thin = 10),
    cluster_line = lpcm_mcmc(net$edges, groups = 2, dim = 1, iterations = 200, burnin = 100,
                             thin = 10),
    one_node = lpm_mcmc(matrix(integer(), 0, 2), n_nodes = 1, iterations = 4, burnin = 0,
                        thin = 1))
  factions <- factor(c("instructor", "administrator")[net$factions])
  groups <- function(fit) if (fit$n_nodes == 34) factions else factor("a")
  pdf(NULL)
  on.exit(dev.off())
  for (name in names(fits)) {
    fit <- fits[[name]]
    panels <- ncol(fit$coefficients) + 1L + !is.null(fit$log_target)
    calls <- list(
      function() plot(fit, main = "M", xlab = "X", ylab = "Y", cex = 1.2),
      function() plot(fit, "trace", main = "M", xlab = "X", ylab = paste0("y", 1:panels),
                      col = "red"),
      function() plot(fit, positions = "last", labels = FALSE, legend = FALSE,
                      xlim = c(-5, 5)),
      function() plot(fit, groups = groups(fit), col = c("orange", "skyblue")[
        seq_len(nlevels(groups(fit)))]))
    for (k in seq_along(calls)) {
      shown <- tryCatch(calls[[k]](), error = identity)
      expect(!inherits(shown, "error"), sprintf("%s, call %d: %s", name, k,
                                                if (inherits(shown, "error"))
                                                  conditionMessage(shown) else ""))
    }
  }
  expect_error(plot(fits$plain, groups = factions, col = "red"),
               "plot(): 'col' must give one colour per group (2)", fixed = TRUE)
})

test_that("acceptance rates are fractions of the iterations since the previous draw", {
  net <- karate_network()
  set.seed(6)
  # Without coefficients every joint coefficient step is accepted: the burn-in window too.
  fit <- lpm_mcmc(net$edges, intercept = FALSE, iterations = 300, burnin = 100, thin = 10,
                  sampler = "joint")
  expect_identical(fit$accept_coefficients, rep(1, 20))
  for (fit in list(fit, small_fit(),
                   lpcm_mcmc(net$edges, 2, iterations = 300, burnin = 100, thin = 10))) {
    expect_true(all(fit$accept_positions >= 0 & fit$accept_positions <= 1))
    expect_identical(suppressWarnings(summary(fit))$acceptance,
                     c(positions = mean(fit$accept_positions[-1]),
                       coefficients = mean(fit$accept_coefficients[-1])))
  }
})

test_that("the tie log-likelihood recomputed from the draws is the plain sampler's", {
  net <- karate_network()
  same <- outer(net$factions, net$factions, "==") + 0
  set.seed(7)
  undirected <- small_fit(covariates = list(same = same))
  set.seed(7)
  directed <- lpm_mcmc(rbind(net$edges, net$edges[1:20, 2:1]), directed = TRUE,
                       covariates = list(same = same + diag(34)), iterations = 130,
                       burnin = 100, thin = 10)
  for (fit in list(undirected, directed))
    expect_equal(korvane:::tie_loglik(fit), fit$loglik, tolerance = 1e-12)
})

test_that("summary() relabels any number of groups and summarises one draw", {
  net <- karate_network()
  set.seed(9)
  fit <- lpcm_mcmc(net$edges, groups = 3, iterations = 300, burnin = 100, thin = 10)
  by_perm <- relabel_draws(fit, method = "permutations")
  by_assignment <- relabel_draws(fit, method = "assignment")
  expect_identical(by_assignment$memberships, by_perm$memberships)
  expect_identical(by_assignment$perms[by_assignment$permutation, ],
                   by_perm$perms[by_perm$permutation, ])
  set.seed(9)
  many <- lpcm_mcmc(net$edges, groups = 10, iterations = 150, burnin = 100, thin = 10)
  s <- suppressWarnings(summary(many))
  expect_identical(dim(s$membership), c(34L, 10L))
  expect_equal(unname(rowSums(s$membership)), rep(1, 34))
  # Its own membership probabilities (zeros included) are a valid target.
  again <- relabel_draws(by_perm, target = by_perm$membership_probabilities)
  expect_false(anyNA(again$permutation))
  for (one in list(lpm_mcmc(net$edges, iterations = 101, burnin = 100, thin = 1),
                   lpcm_mcmc(net$edges, 2, iterations = 101, burnin = 100, thin = 1))) {
    expect_length(one$loglik, 1)
    expect_output(print(summary(one)), "1 draws")
  }
})

# The graphics calls a plot made, by name, from the device's display list.
drawn_calls <- function(draw) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  draw()
  vapply(grDevices::recordPlot()[[1]], function(entry) {
    routine <- entry[[2]][[1]]
    if (is.list(routine) && !is.null(routine$name)) routine$name else ""
  }, "")
}

test_that("large fits plot without labels, their ties in one blended segments() call", {
  # A hand-made aligned fit: the picture needs only the draws and the ties.
  hand_fit <- function(n, ties) {
    set.seed(3)
    structure(list(positions = array(rnorm(n * 2 * 3), c(n, 2, 3)), n_nodes = n,
                   edges = cbind(rep_len(seq_len(n), ties), rep_len(c(2:n, 1L), ties)),
                   aligned = TRUE, loglik = 1:3, coefficients = matrix(0, 3, 1)),
              class = c("korvane_lpm", "korvane_fit"))
  }
  count <- function(calls, name) sum(calls == name)
  small <- drawn_calls(function() plot(hand_fit(100, 150)))
  large <- drawn_calls(function() plot(hand_fit(101, 150)))
  expect_identical(count(small, "C_text"), 1L)
  expect_identical(count(large, "C_text"), 0L)
  expect_identical(count(large, "C_segments"), 1L)
  expect_identical(count(drawn_calls(function() plot(hand_fit(500, 500), labels = TRUE)),
                         "C_text"), 1L)
  # Beyond a few thousand ties they are translucent, beyond 50000 evenly thinned.
  few <- korvane:::plot_ties(hand_fit(100, 150)$edges)
  many <- korvane:::plot_ties(hand_fit(1000, 8000)$edges)
  most <- korvane:::plot_ties(hand_fit(1000, 120000)$edges)
  expect_identical(few$col, grDevices::adjustcolor("grey60"))
  expect_lt(grDevices::col2rgb(many$col, alpha = TRUE)[4], 255)
  expect_identical(nrow(many$edges), 8000L)
  expect_identical(nrow(most$edges), 50000L)
  expect_identical(most$edges[c(1, 50000), ], hand_fit(1000, 120000)$edges[c(1, 120000), ])
})
