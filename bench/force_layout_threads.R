# The force layout on 1 to 4 threads against igraph's exact Fruchterman-Reingold, on
# the network of bench/speed.R (n = 1000, 5000 edges, 101 passes). Several rounds, the
# thread counts interleaved within each, so a change in the machine's load touches
# every count alike; each row gives the median of all runs with their range and the
# rounds' own medians. Every run is checked identical to one thread.
# Run from the package root: R_LIBS=.lib Rscript bench/force_layout_threads.R
# (FR_ROUNDS and FR_REPS set the rounds and the runs per round, by default 5 and 9.)
suppressPackageStartupMessages(library(korvane))

source("bench/helpers/igraph_yardstick.R")

rounds <- as.integer(Sys.getenv("FR_ROUNDS", "5"))
reps <- as.integer(Sys.getenv("FR_REPS", "9"))

set.seed(4)
n <- 1000
e <- unique(t(apply(matrix(sample.int(n, 2 * 5200, TRUE), ncol = 2), 1, sort)))
e <- e[e[, 1] != e[, 2], ][seq_len(5000), ]
graph <- add_vertices(graph_from_edgelist(e, directed = FALSE), n - max(e))
reference <- layout_fruchterman_reingold(e, n, passes = 100, threads = 1)

threads <- 1:4
labels <- c("igraph", paste(threads, ifelse(threads == 1, "thread", "threads")))
times <- setNames(replicate(length(labels), list()), labels)
identical_runs <- TRUE
for (round in seq_len(rounds)) {
  times$igraph[[round]] <- vapply(seq_len(reps), function(r)
    system.time(layout_with_fr(graph, niter = 101, grid = "nogrid"))[["elapsed"]], 0)
  for (t in threads) {
    times[[labels[t + 1]]][[round]] <- vapply(seq_len(reps), function(r) {
      elapsed <- system.time(
        out <- layout_fruchterman_reingold(e, n, passes = 100, threads = t))[["elapsed"]]
      identical_runs <<- identical_runs && identical(out, reference)
      elapsed
    }, 0)
  }
}

cat(sprintf("\nFruchterman-Reingold, n = 1000, 5000 edges, 101 passes: %d rounds of %d runs\n",
            rounds, reps))
cat(sprintf(" identical coordinates for every thread count: %s\n", identical_runs))
igraph_median <- median(unlist(times$igraph))
for (label in labels) {
  all <- unlist(times[[label]])
  round_medians <- vapply(times[[label]], median, 0)
  target <- switch(label, "1 thread" = 0.8, "4 threads" = 0.3, NA)
  verdict <- if (is.na(target)) "" else
    sprintf("  (target <= %.1f: met in %d of %d rounds)", target,
            sum(round_medians / igraph_median <= target), rounds)
  cat(sprintf("  %-10s median %.3f s [%.3f to %.3f]  %.2f x igraph%s\n", label,
              median(all), min(all), max(all), median(all) / igraph_median, verdict))
  cat(sprintf("             round medians: %s\n",
              paste(sprintf("%.3f", round_medians), collapse = " ")))
}
cat(sprintf("load average at end: %s\n", load_line()))
