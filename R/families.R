# The families of tie values: their codes in the engine, the checks of the values, and
# the mean, log-likelihood and derivatives the R side needs (the mode finder,
# fitted(), predict(), simulate()). A dyad with value y and predictor eta adds
# w y eta - g(eta) + c(y): bernoulli g = softplus; binomial (t trials) g = t softplus;
# poisson g = exp; normal (residual sd s) w = 1 / s^2, g = eta^2 / (2 s^2) + log(2 pi
# s^2) / 2, c = -y^2 / (2 s^2).

family_codes <- c(bernoulli = 0, binomial = 1, poisson = 2, normal = 3)

# The residual variance's inverse gamma prior of the normal family: weak (one
# pseudo-dyad of unit variance), so the thousands of dyads of any network decide it.
normal_residual_prior <- c(shape = 1, rate = 1)

# The `family` and `trials` arguments as one description.
check_family <- function(family, trials, fn) {
  if (!is.character(family) || length(family) < 1L || anyNA(family))
    fail(fn, "family", paste("must be one of \"bernoulli\", \"binomial\", \"poisson\"",
                             "or \"normal\""), family)
  if (length(family) > 1L) family <- family[1L]
  if (!family %in% names(family_codes))
    fail(fn, "family", paste("must be one of \"bernoulli\", \"binomial\", \"poisson\"",
                             "or \"normal\""), family)
  if (!is.null(trials) && family != "binomial")
    fail(fn, "trials", "is used only with family = \"binomial\"", trials)
  if (family == "binomial") {
    if (is.null(trials)) fail(fn, "trials", "must be given with family = \"binomial\"")
    trials <- check_whole(trials, fn, "trials", min = 1)
  }
  list(name = family, code = family_codes[[family]],
       trials = if (family == "binomial") as.double(trials) else 1,
       residual_prior = if (family == "normal") normal_residual_prior)
}

bernoulli_family <- list(name = "bernoulli", code = 0, trials = 1, residual_prior = NULL)

# A fit's family (fits made before families existed are bernoulli).
fit_family <- function(fit) fit$family_info %||% bernoulli_family

# The engine's family vector: code, trials, start precision, prior shape and rate,
# whether the covariate blocks end with an offset.
family_spec <- function(family, sd = 1, offset = NULL) {
  prior <- family$residual_prior %||% c(1, 1)
  c(family$code, family$trials, 1 / sd^2, prior[[1L]], prior[[2L]], !is.null(offset))
}

# The `offset`: an n x n matrix added to every dyad's predictor with coefficient 1
# (the log exposure of a count), symmetric for an undirected network; NULL for none.
check_offset <- function(offset, n, directed, nodewise, fn) {
  if (is.null(offset)) return(NULL)
  if (!nodewise) fail(fn, "offset", "is available only with sampler = \"nodewise\"")
  if (!is.matrix(offset) || !is.numeric(offset) || nrow(offset) != n || ncol(offset) != n)
    fail(fn, "offset", sprintf("must be a %d x %d numeric matrix", n, n), offset)
  if (any(!is.finite(offset[row(offset) != col(offset)])))
    fail(fn, "offset", "must not hold NA, NaN or infinite values off the diagonal")
  offset <- unname(offset)
  diag(offset) <- 0
  storage.mode(offset) <- "double"
  if (!directed) offset <- symmetric_covariate(offset, fn, "offset", "offset")
  offset
}

# The values of the ties of a valued network, checked against the family.
check_tie_values <- function(values, family, fn, arg = "network") {
  if (anyNA(values) || any(!is.finite(values)))
    fail(fn, arg, "must not hold NA or infinite tie values")
  if (family$name %in% c("binomial", "poisson")) {
    if (any(values < 0) || any(values != round(values)))
      fail(fn, arg, sprintf(paste("must hold counts (whole numbers at least 0) for",
                                  "family = \"%s\""), family$name))
    if (family$name == "binomial" && any(values > family$trials))
      fail(fn, arg, sprintf("must hold counts of at most trials = %d", family$trials))
  }
  as.double(values)
}

# Splits a valued network into its ties (a binary network for the reader) and their
# values: an adjacency matrix's nonzero entries, or the third column of an edge list.
# With the bernoulli family a valued matrix or a third column is refused.
split_tie_values <- function(network, family, fn, directed = FALSE) {
  if (inherits(network, "igraph") && family$name != "bernoulli")
    network <- igraph_weighted_adjacency(network, directed, fn)
  if (inherits(network, "igraph") && requireNamespace("igraph", quietly = TRUE)) {
    weight <- igraph::edge_attr(network, "weight")
    if (!is.null(weight) && any(weight != 1, na.rm = TRUE))
      message(sprintf(paste("%s(): the graph's 'weight' edge attribute is ignored with",
                            "family = \"bernoulli\" (binary ties); name another family",
                            "to model the weights."), fn))
  }
  network <- from_matrix_package(network)
  binary <- list(network = network, values = NULL, kind = "binary")
  refuse <- function() fail(fn, "family", paste(
    "must name the family of a weighted or count adjacency matrix (\"binomial\",",
    "\"poisson\" or \"normal\"); the default \"bernoulli\" takes 0/1 entries"))
  if (inherits(network, "korvane_sparse_adjacency")) {
    if (family$name == "bernoulli" &&
        any(is.finite(network$x) & network$x != 0 & network$x != 1 & network$i != network$j))
      refuse()
    if (family$name != "bernoulli")
      check_tie_values(network$x[network$i != network$j], family, fn)
    return(list(network = network, values = NULL, kind = "sparse"))
  }
  square <- is.matrix(network) && is.numeric(network) && is_adjacency(network)
  if (square) {
    off <- network[row(network) != col(network)]
    if (family$name == "bernoulli") {
      if (any(is.finite(off) & off != 0 & off != 1)) refuse()
      return(binary)
    }
    check_tie_values(off[!is.na(off)], family, fn)
    return(list(network = network, values = NULL, kind = "matrix"))
  }
  if (family$name == "bernoulli") return(binary)
  third <- if (is.data.frame(network) && ncol(network) == 3L && is.numeric(network[[3L]]))
    network[[3L]] else if (is.matrix(network) && is.numeric(network) && ncol(network) == 3L)
      network[, 3L]
  if (is.null(third)) return(binary)
  values <- check_tie_values(third, family, fn)
  keep <- values != 0
  list(network = network[keep, 1:2, drop = FALSE], values = values[keep], kind = "edges")
}

# A graph's weighted adjacency matrix (its `weight` edge attribute), which a valued
# family reads as any sparse adjacency matrix; node names kept.
igraph_weighted_adjacency <- function(graph, directed, fn) {
  if (!requireNamespace("igraph", quietly = TRUE))
    fail(fn, "network", "is an igraph graph, but the igraph package is not installed")
  if (igraph::is_directed(graph) && !directed)
    fail(fn, "directed", "must be TRUE for a directed igraph graph", directed)
  if (is.null(igraph::edge_attr(graph, "weight")))
    fail(fn, "network", paste("is an igraph graph without a 'weight' edge attribute,",
                              "which a valued family reads as the tie values"))
  igraph::as_adjacency_matrix(graph, attr = "weight", sparse = TRUE)
}

# The values of net$edges read off the adjacency matrix (or 1 for a binary network).
attach_tie_values <- function(net, split, family, fn) {
  if (family$name == "bernoulli") return(net)
  net$values <- switch(split$kind,
    matrix = as.double(split$network[net$edges]),
    sparse = sparse_tie_values(split$network, net$edges),
    edges = split$values,
    rep(1, nrow(net$edges)))
  net$values <- check_tie_values(net$values, family, fn)
  net
}

# The entries of a sparse adjacency matrix at the ties (row, column).
sparse_tie_values <- function(network, edges) {
  at <- match(tie_key(edges[, 1L], edges[, 2L]), tie_key(network$i, network$j))
  as.double(network$x[at])
}

# The family's mean of a dyad with predictor eta.
family_mean <- function(family, eta) {
  switch(family$name,
         bernoulli = stats::plogis(eta),
         binomial = family$trials * stats::plogis(eta),
         poisson = exp(eta),
         normal = eta)
}

# Per dyad w y eta - g(eta) + c(y), with s the normal family's residual sd.
family_loglik <- function(family, y, eta, sd = 1) {
  switch(family$name,
         bernoulli = y * eta - softplus(eta),
         binomial = stats::dbinom(y, family$trials, stats::plogis(eta), log = TRUE),
         poisson = stats::dpois(y, exp(eta), log = TRUE),
         normal = stats::dnorm(y, eta, sd, log = TRUE))
}

# d loglik / d eta of each dyad, and the expected information -E d^2 / d eta^2.
family_score <- function(family, y, eta, sd = 1) {
  if (family$name == "normal") (y - eta) / sd^2 else y - family_mean(family, eta)
}
family_information <- function(family, eta, sd = 1) {
  switch(family$name,
         bernoulli = { p <- stats::plogis(eta); p * (1 - p) },
         binomial = { p <- stats::plogis(eta); family$trials * p * (1 - p) },
         poisson = exp(eta),
         normal = array(1 / sd^2, dim(eta) %||% length(eta)))
}

# Draws from the family with the given means (n values).
family_draw <- function(family, mean, sd = 1) {
  n <- length(mean)
  switch(family$name,
         bernoulli = as.double(stats::runif(n) < mean),
         binomial = as.double(stats::rbinom(n, family$trials, mean / family$trials)),
         poisson = as.double(stats::rpois(n, mean)),
         normal = stats::rnorm(n, mean, sd))
}

# The exact (joint) samplers model binary ties only.
check_family_sampler <- function(family, nodewise, fn) {
  if (!nodewise && family$name != "bernoulli")
    fail(fn, "family", sprintf(paste("\"%s\" is available only with sampler =",
                                     "\"nodewise\"; the joint chain models binary ties"),
                               family$name))
}

# What a fit records of its family: the name, the trials, the values of its ties.
family_fields <- function(family, net) {
  list(family = family$name, trials = if (family$name == "binomial") family$trials,
       family_info = family, tie_values = net$values, offset = net$offset)
}
