# How long each chain takes to honour a 1 s time limit (setTimeLimit, which R checks
# where it checks for Ctrl-C) at sizes where one iteration, or one node's step, costs
# seconds: the exact chains through their raw entry points (no covariates, so no
# n x n blocks), the node-wise engine through lpm_mcmc() and lpcm_mcmc().
# Run: R_LIBS=.lib Rscript bench/interrupts.R [threads]
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)
args <- commandArgs(trailingOnly = TRUE)
threads <- if (length(args)) as.integer(args[1]) else 2L
korvane:::set_threads(threads)

limit <- 1
stopped_after <- function(expr) {
  start <- proc.time()[["elapsed"]]
  message <- tryCatch({
    setTimeLimit(elapsed = limit, transient = TRUE)
    force(expr)
    "finished"
  }, error = conditionMessage, finally = setTimeLimit())
  c(seconds = proc.time()[["elapsed"]] - start, limited = grepl("time limit", message))
}

# A sparse random network: about 3 ties per node, 0-based ends for the raw routines.
network <- function(n, seed = 1) {
  set.seed(seed)
  h <- sample.int(n, 3 * n, TRUE)
  t <- sample.int(n, 3 * n, TRUE)
  keep <- h != t
  list(heads = h[keep] - 1L, tails = t[keep] - 1L, n = n,
       z = matrix(rnorm(2 * n), n, 2))
}

latent_args <- function(net, T) {
  n <- net$n
  list(net$heads, net$tails, length(net$heads), n, as.integer(T), 0L, 1L, 2L, 0, 10, 0, 10,
       as.double(net$z), 0.01, double(n * 2 * T), double(T), 0, 0.1, double(T), double(T),
       0L, 0L, double(1), double(T))
}

aligned_args <- function(net, T) {
  n <- net$n
  list(net$heads, net$tails, length(net$heads), n, as.integer(T), 0L, 1L, 2L, 0, 10, 0, 10,
       as.double(net$z), 0.01, double(n * 2 * T), double(T), 0, 0.1, double(T), double(T),
       0L, double(T), .Machine$integer.max)
}

cluster_args <- function(net, T) {
  n <- net$n
  G <- 2L
  list(net$heads, net$tails, length(net$heads), n, as.integer(T), 0L, 1L, 2L, 0, 10, 0, 10,
       as.double(net$z), 0.01, double(n * 2 * T), double(T), 0, 0.1, double(T), double(T),
       0L, 0L, double(1), double(T), G, c(0.5, 0.5), double(G * 2), c(1, 1),
       rep(1:2, length.out = n), integer(n * T), double(T * 2 * G), double(T * G),
       0.1, 2, 3, 2, 0L, 0)
}

raw <- function(routine, args) do.call(.C, c(list(routine), args, PACKAGE = "korvane"))

rows <- list()
record <- function(chain, n, what) {
  got <- what
  rows[[length(rows) + 1L]] <<- data.frame(chain = chain, n = n, seconds = got[["seconds"]],
                                           time_limit = as.logical(got[["limited"]]))
}

for (n in c(20000L, 50000L)) {
  net <- network(n)
  record("aligned, exact (MCMC_latent_wrapperplot)", n,
         stopped_after(raw("MCMC_latent_wrapperplot", aligned_args(net, 3))))
  record("latent, exact (MCMC_latent_wrapper)", n,
         stopped_after(raw("MCMC_latent_wrapper", latent_args(net, 3))))
}
for (n in c(5000L, 20000L)) {
  net <- network(n)
  record("cluster, exact (MCMC_latent2_wrapper)", n,
         stopped_after(raw("MCMC_latent2_wrapper", cluster_args(net, 2))))
}
for (n in c(8000L, 20000L)) {
  net <- network(n)
  edges <- unique(cbind(pmax(net$heads, net$tails), pmin(net$heads, net$tails)) + 1L)
  z <- net$z
  record("node-wise, lpm_mcmc()", n,
         stopped_after(lpm_mcmc(edges, n, iterations = 20, burnin = 10, thin = 1,
                                z_init = z, threads = threads)))
  record("node-wise cluster, lpcm_mcmc()", n,
         stopped_after(lpcm_mcmc(edges, 2, n, iterations = 20, burnin = 10, thin = 1,
                                 z_init = z, threads = threads)))
}
table <- do.call(rbind, rows)
cat(sprintf("Time to honour setTimeLimit(elapsed = %g), %d threads\n", limit, threads))
print(format(table, digits = 3), row.names = FALSE)
