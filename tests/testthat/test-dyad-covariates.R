# Dyad covariates from node attributes: their matrices against hand-built ones, fits
# whose draws equal those with the equivalent matrices bit for bit, node-name
# matching, summaries, and the checks of every argument.

attribute <- c(2.5, -1, 4, 0, 7)
groups <- c("b", "a", "b", "c", "a")

# Hand-built matrices with the diagonal of outer(): the samplers never read it.
hand_built <- function(kind, x) {
  n <- length(x)
  switch(kind,
         same = outer(x, x, "==") + 0,
         gap = abs(outer(x, x, "-")),
         sender = matrix(x, n, n),
         receiver = matrix(x, n, n, byrow = TRUE))
}

hand_built_double <- function(m) {
  storage.mode(m) <- "double"
  m
}

off_diagonal <- function(m) {
  diag(m) <- 0
  m
}

test_that("each constructor's matrix is the hand-built one, diagonal 0", {
  cases <- list(
    list(dyad_same(groups), hand_built("same", groups)),
    list(dyad_same(factor(groups, levels = c("c", "b", "a"))), hand_built("same", groups)),
    list(dyad_same(attribute > 1), hand_built("same", attribute > 1)),
    list(dyad_same(c(1L, 3L, 1L, 2L, 3L)), hand_built("same", c(1, 3, 1, 2, 3))),
    list(dyad_gap(attribute), hand_built("gap", attribute)),
    list(dyad_gap(1:5), hand_built("gap", 1:5)),
    list(dyad_sender(attribute), hand_built("sender", attribute)),
    list(dyad_receiver(attribute), hand_built("receiver", attribute)))
  for (case in cases) {
    m <- as.matrix(case[[1]])
    expect_identical(m, off_diagonal(hand_built_double(case[[2]])), label = case[[1]]$label)
  }
  named <- as.matrix(dyad_sender(c(u = 1, v = 2)))
  expect_identical(dimnames(named), list(c("u", "v"), c("u", "v")))
  # The fill runs on the worker pool: any thread count and chunking gives the same.
  big <- rnorm(300)
  for (x in list(dyad_same(round(big)), dyad_gap(big), dyad_receiver(big))) {
    one <- korvane:::with_threads(1, as.matrix(x))
    for (threads in c(2, 4))
      expect_identical(korvane:::with_threads(threads, as.matrix(x), chunk = 7L), one)
  }
})

# A directed network of 12 named nodes and node attributes given in another order.
directed_case <- local({
  set.seed(21)
  nodes <- paste0("n", 1:12)
  ties <- which(matrix(runif(144) < 0.25, 12, 12) & !diag(12), arr.ind = TRUE)
  list(edges = cbind(nodes[ties[, 1]], nodes[ties[, 2]]), nodes = nodes,
       size = stats::setNames(round(rnorm(12), 2), nodes),
       group = stats::setNames(rep(c("x", "y", "z"), 4), nodes))
})

test_that("fits with constructors draw exactly as with the equivalent matrices", {
  d <- directed_case
  # Named attributes in another order than the network's nodes.
  size <- rev(d$size)
  group <- rev(d$group)
  k <- karate_network()
  position <- seq_len(34) / 34
  run <- function(case, covariates) {
    set.seed(8)
    fit <- case$fitter(case$network, n_nodes = case$nodes, covariates = covariates,
                       directed = case$directed, sampler = case$sampler, iterations = 60,
                       burnin = 20, thin = 4)
    fit$call <- NULL
    fit
  }
  directed <- list(network = d$edges, nodes = d$nodes, directed = TRUE)
  undirected <- list(network = k$edges, nodes = 34, directed = FALSE)
  cases <- list(
    c(directed, fitter = lpm_mcmc, sampler = "nodewise",
      terms = list(list(dyad_sender(size), dyad_receiver(size), dyad_same(group))),
      matrices = list(list(hand_built("sender", d$size), hand_built("receiver", d$size),
                           hand_built("same", d$group)))),
    c(directed, fitter = lpm_mcmc, sampler = "joint",
      terms = list(list(dyad_gap(size), dyad_receiver(size))),
      matrices = list(list(hand_built("gap", d$size), hand_built("receiver", d$size)))),
    c(undirected, fitter = lpm_mcmc, sampler = "nodewise",
      terms = list(list(dyad_same(k$factions), dyad_gap(position))),
      matrices = list(list(hand_built("same", k$factions), hand_built("gap", position)))),
    c(undirected, fitter = lpcm_mcmc, sampler = "joint",
      terms = list(list(dyad_same(k$factions))),
      matrices = list(list(hand_built("same", k$factions)))),
    c(directed, fitter = lpcm_mcmc, sampler = "nodewise",
      terms = list(list(dyad_sender(size))), matrices = list(list(hand_built("sender", d$size)))))
  for (case in cases) {
    label <- sprintf("%s %s, %s", if (identical(case$fitter, lpm_mcmc)) "lpm" else "lpcm",
                     case$sampler, if (case$directed) "directed" else "undirected")
    labels <- vapply(case$terms, `[[`, "", "label")
    with_terms <- run(case, case$terms)
    with_matrices <- run(case, stats::setNames(case$matrices, labels))
    expect_identical(with_terms[names(with_terms) != "covariates"],
                     with_matrices[names(with_matrices) != "covariates"], label = label)
    expect_identical(fitted(with_terms), fitted(with_matrices), label = label)
    # The fit keeps the n attribute values in node order, not n x n matrices.
    node_names <- if (case$directed) d$nodes
    expected <- lapply(case$matrices, function(m) {
      m <- off_diagonal(hand_built_double(m))
      if (!is.null(node_names)) dimnames(m) <- list(node_names, node_names)
      m
    })
    expect_identical(unname(lapply(with_terms$covariates, as.matrix)), expected,
                     label = label)
    expect_true(all(vapply(with_terms$covariates, function(x)
      inherits(x, "korvane_dyad_covariate") && identical(names(x$values), node_names), TRUE)),
      label = label)
  }
})

test_that("covariates are named by the list, else by the constructor's expression", {
  k <- karate_network()
  club <- k$factions
  set.seed(2)
  fit <- lpm_mcmc(k$edges, n_nodes = 34, iterations = 40, burnin = 20, thin = 10,
                  covariates = list(dyad_same(club), degree = dyad_gap(tabulate(k$edges, 34)),
                                    outer(club, club, "==") + 0))
  expect_identical(colnames(fit$coefficients),
                   c("(Intercept)", "same(club)", "degree", "x3"))
  s <- suppressWarnings(summary(fit))
  expect_identical(rownames(s$coefficients), colnames(fit$coefficients)[1:4])
  expect_identical(names(s$covariates), c("same(club)", "degree", "x3"))
  expect_output(print(s), "same(club): 1 where both nodes share a category (2 categories)",
                fixed = TRUE)
  expect_output(print(s), "x3: 34 x 34 matrix", fixed = TRUE)
  expect_output(print(dyad_gap(c(a = 1, b = 3))),
                "korvane dyad covariate gap(c(a = 1, b = 3)) over 2 nodes", fixed = TRUE)
  expect_identical(dyad_same(c(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14))$label,
                   "same(c(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...)")
  # Pooled chains keep the objects and list them too.
  set.seed(2)
  pooled <- lpm_mcmc(k$edges, n_nodes = 34, iterations = 40, burnin = 20, thin = 10,
                     covariates = dyad_same(club), chains = 2)
  expect_true(inherits(pooled$covariates[["same(club)"]], "korvane_dyad_covariate"))
  expect_output(print(suppressWarnings(summary(pooled))), "same(club): 1 where both",
                fixed = TRUE)
  # Alone, outside a list.
  set.seed(2)
  alone <- lpm_mcmc(k$edges, n_nodes = 34, iterations = 40, burnin = 20, thin = 10,
                    covariates = dyad_same(club))
  expect_identical(colnames(alone$coefficients), c("(Intercept)", "same(club)"))
})

test_that("constructors and the samplers refuse bad attributes with clear messages", {
  msg <- function(fn, text) paste0(fn, "(): ", text)
  cases <- list(
    list(quote(dyad_same(c(1, NA, 3))),
         msg("dyad_same", "'x' must not contain NA values (node 2 is NA).")),
    list(quote(dyad_same(factor(c("a", NA)))),
         msg("dyad_same", "'x' must not contain NA values (node 2 is NA).")),
    list(quote(dyad_gap(c(a = 1, b = NaN))),
         msg("dyad_gap", "'x' must not contain NA values (node \"b\" is NA).")),
    list(quote(dyad_sender(c(1, Inf))),
         msg("dyad_sender", "'x' must hold finite values (node 2 is Inf).")),
    list(quote(dyad_gap(c("1", "2"))),
         msg("dyad_gap",
             "'x' must be a numeric vector of node values, not a character of length 2.")),
    list(quote(dyad_receiver(factor(1:3))),
         msg("dyad_receiver",
             "'x' must be a numeric vector of node values, not a factor of length 3.")),
    list(quote(dyad_same(list(1, 2))),
         msg("dyad_same", paste("'x' must be a vector of node categories (numeric, character,",
                                "factor or logical), not a list of length 2."))),
    list(quote(dyad_same(matrix(1:4, 2))),
         msg("dyad_same", paste("'x' must be a vector of node categories (numeric, character,",
                                "factor or logical), not a matrix of length 4."))),
    list(quote(dyad_gap(numeric())),
         msg("dyad_gap", "'x' must be a numeric vector of node values, not an empty numeric.")),
    list(quote(dyad_same(c(a = 1, a = 2))),
         msg("dyad_same", "'x' must not repeat a node name or hold an NA name.")))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)

  k <- karate_network()
  d <- directed_case
  fit <- function(...) lpm_mcmc(iterations = 40, burnin = 20, thin = 10, ...)
  forged <- structure(list(kind = "gap", code = 1L, values = 1:34 + 0),
                      class = "korvane_dyad_covariate")
  fits <- list(
    list(quote(fit(k$edges, n_nodes = 34, covariates = list(dyad_sender(1:34)))),
         msg("lpm_mcmc", paste("'covariates[[1]]' is a dyad_sender() covariate, which needs",
                               "a directed network (an undirected dyad has no sender); set",
                               "directed = TRUE or use dyad_same() or dyad_gap()."))),
    list(quote(lpcm_mcmc(k$edges, n_nodes = 34, covariates = dyad_receiver(1:34))),
         msg("lpcm_mcmc", "'covariates[[1]]' is a dyad_receiver() covariate, which needs")),
    list(quote(fit(k$edges, n_nodes = 34, covariates = list(diag(34), dyad_gap(1:30)))),
         msg("lpm_mcmc", "'covariates[[2]]' must hold one value per node (34), not 30.")),
    list(quote(fit(d$edges, n_nodes = d$nodes, directed = TRUE,
                   covariates = dyad_gap(c(d$size[-1], other = 1)))),
         msg("lpm_mcmc", "'covariates[[1]]' has names, but none for node \"n1\" of the network.")),
    list(quote(fit(k$edges, n_nodes = 34,
                   covariates = dyad_gap(stats::setNames(1:34, letters[c(1:26, 1:8)])))),
         msg("dyad_gap", "'x' must not repeat a node name")),
    list(quote(fit(k$edges, n_nodes = 34,
                   covariates = dyad_gap(stats::setNames(1:34, paste0("v", 1:34))))),
         msg("lpm_mcmc", paste("'covariates[[1]]' has names, but none for node \"1\" of the",
                               "network (its nodes are unnamed: numbered)."))),
    list(quote(fit(k$edges, n_nodes = 34, covariates = forged)),
         msg("lpm_mcmc",
             "'covariates[[1]]' is not a dyad covariate as dyad_same() and the like build it.")),
    list(quote(fit(k$edges, n_nodes = 34, covariates = "same")),
         msg("lpm_mcmc",
             "'covariates' must be a list of n x n numeric matrices or dyad covariates")))
  for (case in fits) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # Named by the node numbers of a network without names, in any order.
  set.seed(4)
  numbered <- fit(k$edges, n_nodes = 34, covariates = dyad_gap(stats::setNames(34:1, 34:1)))
  expect_identical(numbered$covariates[[1]]$values, as.double(1:34))
})

test_that("the native fill refuses malformed terms with an R error", {
  fill <- function(...) .Call("dyad_covariate_blocks_R", ..., PACKAGE = "korvane")
  cases <- list(
    list(list(1L, list(c(1, 2)), 3L, FALSE, TRUE), "'terms[[1]]' must hold 3 values, not 2"),
    list(list(5L, list(c(1, 2)), 2L, FALSE, TRUE), "'kinds' entry 1 is 5"),
    list(list(0L, list(1:4), 2L, FALSE, TRUE), "'terms[[1]]' must be a double vector"),
    list(list(1:2, list(c(1, 2)), 2L, FALSE, TRUE), "one kind per element"),
    list(list(integer(), list(), 0L, FALSE, TRUE), "'node_count' must be one positive"),
    list(list(1L, list(c(1, 2)), 2L, NA, TRUE), "'intercept' must be TRUE or FALSE"),
    list(list(0L, list(1), 50000L, TRUE, TRUE), "exceed R's vectors"))
  for (case in cases) expect_error(do.call(fill, case[[1]]), case[[2]], fixed = TRUE)
  expect_identical(fill(c(0L, 3L), list(matrix(1:4 + 0, 2), c(5, 6)), 2L, TRUE, TRUE),
                   c(1, 1, 1, 1, 1, 3, 2, 4, 0, 5, 6, 0))
  expect_identical(getDLLRegisteredRoutines("korvane")$.Call$dyad_covariate_blocks_R$numParameters,
                   5L)
})

# Undirected networks: one rule for every sampler and every function of a fit.
undirected_samplers <- list(
  lpm_nodewise = function(x) lpm_mcmc(karate_network()$edges, 34, covariates = x,
                                      iterations = 30, burnin = 10, thin = 10),
  lpm_joint = function(x) lpm_mcmc(karate_network()$edges, 34, covariates = x,
                                   sampler = "joint", iterations = 30, burnin = 10, thin = 10),
  lpcm_nodewise = function(x) lpcm_mcmc(karate_network()$edges, 2, 34, covariates = x,
                                        iterations = 30, burnin = 10, thin = 10),
  lpcm_joint = function(x) lpcm_mcmc(karate_network()$edges, 2, 34, covariates = x,
                                     sampler = "joint", iterations = 30, burnin = 10,
                                     thin = 10))

test_that("an undirected network's covariate is symmetric, one triangle mirrored", {
  set.seed(31)
  full <- as.matrix(dyad_gap(rnorm(34)))
  upper <- full
  upper[lower.tri(upper)] <- 0
  lower <- full
  lower[upper.tri(lower)] <- 0
  skewed <- full
  skewed[2, 1] <- skewed[2, 1] + 1
  for (name in names(undirected_samplers)) {
    run <- function(x) {
      set.seed(4)
      fit <- undirected_samplers[[name]](list(gap = x))
      fit$call <- NULL
      fit
    }
    symmetric <- run(full)
    # Either triangle alone gives the symmetric matrix's fit exactly, with a message.
    for (half in list(upper, lower)) {
      expect_message(mirrored <- run(half), "'covariates[[1]]' (\"gap\") holds values only",
                     fixed = TRUE)
      expect_identical(mirrored, symmetric, label = name)
    }
    expect_error(run(skewed), paste0("'covariates[[1]]' (\"gap\") must be symmetric on an ",
                                     "undirected network, but entry [2, 1]"), fixed = TRUE)
  }
  # The dyad constructors give symmetric matrices; a directed network takes any matrix.
  for (x in list(dyad_same(rep(1:3, 4)), dyad_gap(rnorm(12))))
    expect_true(isSymmetric(as.matrix(x)))
  expect_silent(lpm_mcmc(karate_network()$edges, 34, directed = TRUE,
                         covariates = list(upper), iterations = 20, burnin = 0, thin = 10))
})

test_that("fitted(), pointwise_loglik() and waic() read a fit's covariate by the same rule", {
  set.seed(32)
  fit <- undirected_samplers$lpm_nodewise(list(gap = dyad_gap(rnorm(34))))
  full <- as.matrix(fit$covariates$gap)
  upper <- fit
  upper$covariates$gap <- full
  upper$covariates$gap[lower.tri(full)] <- 0
  skewed <- fit
  skewed$covariates$gap <- full + outer(1:34, rep(1, 34)) * 0.01
  calls <- list(fitted = fitted, pointwise_loglik = pointwise_loglik, waic = waic)
  for (name in names(calls)) {
    expect_message(mirrored <- calls[[name]](upper), "holds values only above")
    expect_identical(mirrored, calls[[name]](fit), label = name)
    expect_error(calls[[name]](skewed),
                 sprintf("%s(): 'fit$covariates[[1]]' (\"gap\") must be symmetric", name),
                 fixed = TRUE)
  }
})
