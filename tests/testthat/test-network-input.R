# Every network form through every family of functions: the same graph gives the
# same numbers, and node names reach each result.

nodes <- c("ann", "bob", "cy", "dee")
ties <- rbind(c(1, 2), c(2, 3), c(3, 4), c(4, 1), c(1, 3))

network_forms <- function() {
  adjacency <- matrix(0, 4, 4, dimnames = list(nodes, nodes))
  adjacency[ties] <- 1
  adjacency <- adjacency + t(adjacency)
  # Rows listed backwards: factor ids follow their levels, not their appearance.
  backwards <- ties[5:1, ]
  forms <- list(
    "numeric edge list" = list(ties, NULL),
    "numeric data frame" = list(data.frame(from = ties[, 1], to = ties[, 2]), NULL),
    "numeric-looking character edge list" = list(matrix(as.character(ties), ncol = 2), NULL),
    "character edge list" = list(matrix(nodes[ties], ncol = 2), nodes),
    "character data frame" = list(data.frame(a = nodes[ties[, 1]], b = nodes[ties[, 2]]),
                                  nodes),
    "factor data frame" = list(data.frame(a = factor(nodes[backwards[, 1]], nodes),
                                          b = factor(nodes[backwards[, 2]], nodes)), nodes),
    "adjacency matrix with dimnames" = list(adjacency, nodes))
  if (requireNamespace("igraph", quietly = TRUE))
    forms[["igraph graph"]] <- list(igraph::set_vertex_attr(
      igraph::graph_from_edgelist(ties, directed = FALSE), "name", value = nodes), nodes)
  forms
}

test_that("every input form gives the same results, named by node", {
  plain <- list(geodesics = geodesic_distances(ties),
                fr = layout_fruchterman_reingold(ties, passes = 20),
                kk = { set.seed(3); layout_kamada_kawai(ties, sweeps = 20) })
  for (form in names(network_forms())) {
    network <- network_forms()[[form]][[1]]
    expected <- network_forms()[[form]][[2]]
    d <- geodesic_distances(network)
    expect_identical(unname(d), plain$geodesics, label = form)
    expect_identical(rownames(d), expected, label = form)
    fr <- layout_fruchterman_reingold(network, passes = 20)
    expect_identical(unname(fr), unname(plain$fr), label = form)
    expect_identical(dimnames(fr), list(expected, c("x", "y")), label = form)
    set.seed(3)
    kk <- layout_kamada_kawai(network, sweeps = 20)
    expect_identical(unname(kk), unname(plain$kk), label = form)
    expect_identical(rownames(kk), expected, label = form)
    labels <- expected %||% as.character(1:4)
    set.seed(3)
    fit <- lpm_mcmc(network, iterations = 20, burnin = 10, thin = 10)
    expect_identical(dimnames(fit$positions)[[1]], expected, label = form)
    expect_identical(dimnames(fitted(fit)), list(labels, labels), label = form)
    set.seed(3)
    cluster <- lpcm_mcmc(network, groups = 1, iterations = 20, burnin = 10, thin = 10)
    expect_identical(colnames(cluster$memberships), expected, label = form)
    expect_identical(rownames(summary(cluster)$membership), labels, label = form)
    set.seed(3)
    aligned <- lpm_mcmc_aligned(network, iterations = 20, burnin = 10, thin = 10)
    expect_identical(aligned$node_names, expected, label = form)
  }
})

test_that("ids are numbered by first appearance, factor level or plain number", {
  cases <- list(
    list(cbind(c("m1", "m10"), c("m10", "m2")), c("m1", "m10", "m2")),
    list(cbind(c("b", "c"), c("a", "b")), c("b", "a", "c")),
    list(data.frame(x = factor("q", c("z", "q", "y")), y = factor("y", c("z", "q", "y"))),
         c("z", "q", "y")),
    list(cbind("01", "2"), c("01", "2")),
    list(cbind(c("0", "1"), c("1", "2")), c("0", "1", "2")),
    list(cbind("3", "10"), NULL),
    list(data.frame(x = factor(c("2", "5")), y = factor(c("5", "1"))), NULL))
  for (case in cases) {
    d <- geodesic_distances(case[[1]])
    expect_identical(rownames(d), case[[2]], label = deparse1(case[[1]]))
  }
  # Plain numbers are node numbers: "3" and "10" tie nodes 3 and 10 of ten.
  expect_identical(dim(geodesic_distances(cbind("3", "10"))), c(10L, 10L))
  expect_identical(geodesic_distances(cbind("3", "10"))[3, 10], 1L)
  # A character n_nodes lists every node (isolated ones too) in its order.
  d <- geodesic_distances(cbind("a", "b"), n_nodes = c("c", "b", "a"))
  expect_identical(rownames(d), c("c", "b", "a"))
  expect_identical(d["a", "b"], 1L)
})

test_that("a directed edge list read as undirected gets a hint", {
  expect_error(lpm_mcmc(rbind(c(1, 2), c(2, 1), c(2, 3))),
               paste("lpm_mcmc(): 'network' lists an undirected tie twice (as i -> j and",
                     "j -> i: if the edge list is of a directed network, set directed = TRUE)."),
               fixed = TRUE)
  # The same tie listed twice is a repeat whichever way it is read: no hint.
  expect_error(lpm_mcmc(rbind(c(1, 2), c(1, 2), c(2, 3))),
               "lpm_mcmc(): 'network' lists an undirected tie twice.", fixed = TRUE)
})

test_that("a 2 x 2 adjacency matrix with NA leaves dyads out as a larger one does", {
  set.seed(1)
  two <- lpm_mcmc(matrix(c(0, 1, NA, 0), 2), iterations = 4, burnin = 0, thin = 1)
  three <- lpm_mcmc(matrix(c(0, 1, 0, NA, 0, 0, 0, 0, 0), 3), iterations = 4, burnin = 0,
                    thin = 1)
  expect_identical(two$missing, matrix(2:1, 1))
  expect_identical(three$missing, matrix(2:1, 1))
  expect_identical(nrow(two$edges), 0L)
  # A 2 x 2 matrix without a 0 is still an edge list of two ties.
  expect_error(lpm_mcmc(rbind(c(1, 2), c(2, NA))), "'network' must hold whole, finite")
})

test_that("sparse matrices of the Matrix package are read as adjacency matrices", {
  skip_if_not_installed("Matrix")
  net <- karate_network()
  dense <- matrix(0, 34, 34, dimnames = list(paste0("v", 1:34), paste0("v", 1:34)))
  dense[net$edges] <- 1
  dense <- dense + t(dense)
  run <- function(x, ...) {
    set.seed(9)
    fit <- lpm_mcmc(x, iterations = 20, burnin = 0, thin = 10, ...)
    fit$call <- NULL
    fit
  }
  reference <- run(dense)
  directed <- dense
  directed[upper.tri(directed)] <- 0
  sparse_forms <- list(general = Matrix::Matrix(dense, sparse = TRUE, doDiag = FALSE),
                       symmetric = Matrix::forceSymmetric(Matrix::Matrix(dense, sparse = TRUE)),
                       pattern = Matrix::Matrix(dense != 0, sparse = TRUE))
  for (form in names(sparse_forms)) {
    expect_identical(run(sparse_forms[[form]]), reference, label = form)
    expect_identical(geodesic_distances(sparse_forms[[form]]), geodesic_distances(dense))
  }
  expect_identical(run(Matrix::Matrix(directed, sparse = TRUE), directed = TRUE),
                   run(directed, directed = TRUE))
  # NA entries are unobserved dyads, as in a base matrix; asymmetry is refused.
  with_na <- dense
  with_na[1, 5] <- NA
  expect_identical(run(Matrix::Matrix(with_na, sparse = TRUE))$missing, run(with_na)$missing)
  expect_error(lpm_mcmc(Matrix::Matrix(directed, sparse = TRUE)),
               "'network' must be symmetric for an undirected network", fixed = TRUE)
})
