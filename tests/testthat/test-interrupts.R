# Every long native loop answers a user interrupt: a time limit (which R raises from
# the same interrupt check as Ctrl-C) stops it with R's own error, every C++ frame
# releases its memory on the way out (`make memcheck` runs this file), and the
# session goes on. Each run below would take minutes or hours if it did not stop.

interrupted <- function(expr, seconds = 0.3) {
  start <- proc.time()[["elapsed"]]
  message <- tryCatch({
    setTimeLimit(elapsed = seconds, transient = TRUE)
    force(expr)
    "finished"
  }, error = function(e) conditionMessage(e), finally = setTimeLimit())
  list(message = message, elapsed = proc.time()[["elapsed"]] - start)
}

expect_time_limit <- function(expr, label) {
  got <- interrupted(expr)
  expect(grepl("time limit", got$message),
         sprintf("%s: expected R's time-limit error, got \"%s\"", label, got$message))
  invisible(got)
}

test_that("the samplers stop on a time limit with R's error and the session goes on", {
  net <- karate_network()
  # Long runs store 1000 draws, so allocating their outputs cannot use up the limit
  # before the loop starts.
  thin_of <- function(n_iter) if (n_iter > 1e6) n_iter / 1000 else 10
  # The classical start, so the limit falls in the native loop, not in the mode search
  # that comes before it (0.2 s here, longer under the sanitizers).
  runs <- list(
    lpm_mcmc = function(n_iter, progress = FALSE)
      lpm_mcmc(net$edges, 34, iterations = n_iter, burnin = 0, thin = thin_of(n_iter),
               progress = progress, start = "classical"),
    lpm_mcmc_aligned = function(n_iter, progress = FALSE)
      lpm_mcmc_aligned(net$edges, 34, iterations = n_iter, burnin = 0, thin = thin_of(n_iter),
                       progress = progress),
    lpcm_mcmc = function(n_iter, progress = FALSE)
      lpcm_mcmc(net$edges, 2, 34, iterations = n_iter, burnin = 0, thin = thin_of(n_iter),
                progress = progress, start = "classical"))
  withr::local_options(korvane.progress_delay = 0)
  for (name in names(runs)) {
    run <- runs[[name]]
    set.seed(3)
    expect_time_limit(run(1e7), name)
    # The progress switch is restored even though the call never returned.
    expect_output(expect_time_limit(run(1e7, progress = TRUE), name), "%")
    expect_identical(korvane:::set_progress(NA_real_), NA_real_)
    set.seed(3)
    a <- run(40)
    set.seed(3)
    b <- run(40)
    expect_identical(a$loglik, b$loglik)
    expect_length(a$loglik, 4)
  }
})

test_that("the layouts stop on a time limit and run normally afterwards", {
  n <- 300
  ring <- cbind(seq_len(n), c(seq_len(n)[-1], 1L))
  adjacency <- matrix(0L, n, n)
  adjacency[ring] <- 1L
  expect_time_limit(layout_kamada_kawai(ring, sweeps = 1e6), "Kamada-Kawai")
  expect_time_limit(layout_fruchterman_reingold(adjacency, passes = 1e6),
                    "Fruchterman-Reingold, matrix")
  expect_time_limit(layout_fruchterman_reingold(network_object(n, ring), passes = 1e6),
                    "Fruchterman-Reingold, network object")
  set.seed(5)
  a <- layout_kamada_kawai(ring[1:9, ], n_nodes = 10, sweeps = 20)
  set.seed(5)
  expect_identical(layout_kamada_kawai(ring[1:9, ], n_nodes = 10, sweeps = 20), a)
  expect_true(all(is.finite(layout_fruchterman_reingold(ring[1:9, ], n_nodes = 10))))
})

# The geodesic matrix fits in memory only at sizes that finish in seconds: its full
# run's time is estimated from single-source searches of the same graph, timed in
# this process (so a sanitizer or valgrind slows both alike), and the interrupted run
# must stop well before it.
test_that("the geodesic matrix stops on a time limit, long before it would finish", {
  n <- 4000L; k <- 200L
  from <- rep(seq_len(n), each = k)
  to <- (from + rep(seq_len(k), n) - 1L) %% n + 1L
  pairs <- rbind(cbind(from, to), cbind(to, from))
  pairs <- pairs[order(pairs[, 1], pairs[, 2]), ]
  first <- c(0L, cumsum(tabulate(pairs[, 1], nbins = n)))[seq_len(n)]
  args <- list(as.integer(t(pairs)), n, as.integer(first), nrow(pairs), integer(n),
               integer(n * n), integer(n))
  sources <- 25L
  slice <- system.time(for (s in seq_len(sources))
    do.call(.C, c(list(korvane:::C_node_geodesics), args[1:5], list(integer(n)), args[7],
                  list(s))))[["elapsed"]]
  estimate <- slice * n / sources
  got <- expect_time_limit(do.call(.C, c(list(korvane:::C_geodesic_matrix), args)),
                           "geodesic_matrix")
  expect_lt(got$elapsed, estimate / 3)
  expect_identical(geodesic_distances(cbind(1:3, 2:4), 4)[1, ], 0:3)
})

test_that("the pseudo-likelihood walk stops on a time limit in a slow foreign term", {
  native_tests()
  n <- 2000L
  # About ten microseconds per dyad: some twenty seconds for the two million dyads.
  slow <- list(name = "kvt_slow", package = "korvane_native_tests", n_stats = 1)
  edges <- cbind(1:(n - 1L), 2:n)
  expect_time_limit(pseudolikelihood_data(edges, n, slow), "plinfo_wrapper")
  expect_true(native("kvt_registries_released"))
  small <- pseudolikelihood_data(rbind(c(1, 2)), 3, latentcov_term(diag(3) + 1))
  expect_identical(small$response, c(1, 0, 0))
})

test_that("the walk in interrupt-checked blocks writes exactly what one walk writes", {
  # 51040 dyads: several blocks of the full walk; each 5000-dyad slice is one block.
  n <- 320L
  set.seed(8)
  edges <- unique(t(apply(matrix(sample(n, 4000, TRUE), ncol = 2), 1, sort)))
  edges <- edges[edges[, 1] != edges[, 2], ]
  term <- latentcov_term(matrix(rnorm(n * n), n))
  D <- n * (n - 1) / 2
  starts <- seq(1, D, by = 5000)
  for (directed in c(FALSE, TRUE)) {
    whole <- pseudolikelihood_data(edges, n, term, directed = directed)
    parts <- lapply(starts, function(s)
      pseudolikelihood_data(edges, n, term, directed = directed, start = s,
                            end = min(D, s + 4999)))
    half <- function(p, back) {
      m <- length(p$response) / (1 + directed)
      rows <- if (back) m + seq_len(m) else seq_len(m)
      list(response = p$response[rows], statistics = p$statistics[rows, , drop = FALSE])
    }
    sides <- if (directed) c(FALSE, TRUE) else FALSE
    pieces <- unlist(lapply(sides, function(back) lapply(parts, half, back)),
                     recursive = FALSE)
    expect_identical(whole$response, unlist(lapply(pieces, `[[`, "response")))
    expect_identical(whole$statistics, do.call(rbind, lapply(pieces, `[[`, "statistics")))
  }
})

test_that("layouts of 0 or 1 vertices and Wishart draws still answer a time limit", {
  empty <- matrix(integer(), 0, 2)
  expect_time_limit(layout_fruchterman_reingold(empty, n_nodes = 1, passes = 2e9),
                    "Fruchterman-Reingold, one vertex")
  expect_time_limit(.C(korvane:::C_network_layout_fruchtermanreingold_R, integer(0), 0,
                       2000000000L, 1, 1, 1.5, 1, double(0), double(0)),
                    "Fruchterman-Reingold, no vertex")
  expect_time_limit(.C(korvane:::C_network_layout_kamadakawai_R, 0, 0, 2000000000L,
                       double(0), 10, 0.99, 1, 1, double(0), double(0)),
                    "Kamada-Kawai, no vertex")
  expect_identical(dim(layout_fruchterman_reingold(empty, n_nodes = 1, passes = 3)), c(1L, 2L))
})

# One iteration of these chains at these sizes takes seconds (one evaluation visits
# every pair, in the cluster chain every pair for each node in turn, and a node-wise
# sweep every node's dyads), so a 1 s limit is answered only if the loops over pairs
# and over nodes poll within an evaluation or a sweep.
# bench/interrupts.R measures how long each takes to stop.
test_that("the chains answer a time limit in the middle of an evaluation or a sweep", {
  n <- 30000L
  set.seed(12)
  ends <- matrix(sample.int(n, 6 * n, TRUE), ncol = 2)
  ends <- ends[ends[, 1] != ends[, 2], ]
  ends <- unique(cbind(pmin(ends[, 1], ends[, 2]), pmax(ends[, 1], ends[, 2])))
  z <- matrix(rnorm(2 * n), n, 2)
  heads <- ends[, 1] - 1L
  tails <- ends[, 2] - 1L
  # Raw entry points without covariates: no n x n blocks.
  latent <- list(heads, tails, length(heads), n, 1L, 0L, 1L, 2L, 0, 10, 0, 10, as.double(z),
                 0.01, double(2 * n), 0, 0, 0.1, 0, 0, 0L, 0L, 0, 0)
  cluster <- c(latent, list(2L, c(0.5, 0.5), double(4), c(1, 1), rep(1:2, length.out = n),
                            integer(n), double(4), double(2), 0.1, 2, 3, 2, 0L, 0))
  cluster[[4]] <- 20000L
  keep <- heads < 20000L & tails < 20000L
  cluster[1:3] <- list(heads[keep], tails[keep], sum(keep))
  cluster[[13]] <- as.double(z[1:20000, ])
  cluster[[15]] <- double(2 * 20000)
  cluster[[29]] <- rep(1:2, length.out = 20000)
  cluster[[30]] <- integer(20000)
  runs <- list(
    aligned = function() lpm_mcmc_aligned(ends, n, iterations = 1, burnin = 0, thin = 1,
                                          z_init = z, chains = 1),
    latent = function() do.call(.C, c(list(korvane:::C_MCMC_latent_wrapper), latent)),
    cluster = function() do.call(.C, c(list(korvane:::C_MCMC_latent2_wrapper), cluster)),
    # The node-wise engine: one sweep visits every node's 20000 dyads, 2e8 in all.
    nodewise = function() lpm_mcmc(ends[keep, ], 20000, iterations = 1, burnin = 0,
                                   thin = 1, z_init = z[1:20000, ], chains = 1),
    nodewise_cluster = function()
      lpcm_mcmc(ends[keep, ], 2, 20000, iterations = 1, burnin = 0, thin = 1,
                z_init = z[1:20000, ], memberships_init = rep(1:2, 10000),
                mu_init = matrix(0, 2, 2), sigma2_init = c(1, 1),
                proportions_init = c(0.5, 0.5), chains = 1))
  for (name in names(runs)) {
    got <- interrupted(runs[[name]](), seconds = 1)
    expect(grepl("time limit", got$message),
           sprintf("%s: expected R's time-limit error, got \"%s\" after %.1f s", name,
                   got$message, got$elapsed))
  }
})
