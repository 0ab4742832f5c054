# Kamada-Kawai at n = 2000 (a connected random graph of mean degree 10) with its
# defaults (1000 sweeps) on 1, 2 and 4 threads against igraph's layout_with_kk with
# its defaults; best of `reps`; the coordinates are checked identical across thread
# counts. Target: korvane at most as long as igraph.
# Run from the package root: R_LIBS=.lib Rscript bench/kamada_kawai.R
# (igraph comes from bench/helpers/igraph_yardstick.R; KK_REPS sets the runs.)
suppressPackageStartupMessages(library(korvane))
source("bench/helpers/igraph_yardstick.R")
reps <- as.integer(Sys.getenv("KK_REPS", "2"))
set.seed(1)
n <- 2000
e <- unique(t(apply(matrix(sample.int(n, 2 * 5 * n, TRUE), ncol = 2), 1, sort)))
e <- e[e[, 1] != e[, 2], ]
graph <- add_vertices(graph_from_edgelist(e, directed = FALSE), n - max(e))
best <- function(expr) {
  expr <- substitute(expr)
  min(vapply(seq_len(reps), function(r) system.time(eval(expr))[["elapsed"]], 0))
}
t_igraph <- best(layout_with_kk(graph))
runs <- list()
times <- c()
for (threads in c(1L, 2L, 4L)) {
  times[as.character(threads)] <- best({
    set.seed(2)
    runs[[as.character(threads)]] <- layout_kamada_kawai(e, n, threads = threads)
  })
}
same <- all(vapply(runs[-1], identical, TRUE, runs[[1]]))
cat(sprintf("\nKamada-Kawai, n = %d, %d edges, 1000 sweeps; identical across threads: %s\n",
            n, nrow(e), same))
cat(sprintf("  igraph layout_with_kk   %7.2f s\n", t_igraph))
for (k in names(times))
  cat(sprintf("  korvane, %s thread%s      %7.2f s  %.2f x igraph\n", k,
              if (k == "1") " " else "s", times[[k]], times[[k]] / t_igraph))
cat(sprintf("load average at end: %s\n", load_line()))
