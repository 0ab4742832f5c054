# Default starting positions: the landmark start at 5000 nodes (target 5 s) against
# the all-pairs start, which keeps an n x n distance matrix and decomposes it fully,
# at the sizes where it is still used; and how close the two starts are where both
# run. Networks: simulated latent space networks, mean degree about 10.
# Run: R_LIBS=.lib Rscript bench/start_positions.R
suppressPackageStartupMessages(library(korvane))
source("bench/native/latent_network.R")

landmark_start <- function(net) korvane:::landmark_positions(net$edges, net$n_nodes, 2L, 100L)
all_pairs_start <- function(net) {
  stats::cmdscale(korvane:::connected_hop_distances(net$edges, net$n_nodes), k = 2)
}
seconds <- function(expr) system.time(expr)[["elapsed"]]

net <- simulate_latent_network(5000, seed = 3)
t_default <- seconds(z <- korvane:::default_positions(net$edges, net$n_nodes, 2L))
cat(sprintf("n = 5000 (%d ties): default (landmark) start %.2f s (target 5 s: %.3f of it)\n",
            nrow(net$edges), t_default, t_default / 5))

# Stress of a start against the hop distances of the nodes that reach the first one.
stress <- function(z, hops) {
  keep <- which(hops[1, ] < nrow(hops))
  d <- as.matrix(dist(z[keep, ]))
  h <- hops[keep, keep]
  sqrt(sum((d - h)^2) / sum(h^2))
}
for (n in c(1000L, 2000L)) {
  small <- simulate_latent_network(n, seed = 3)
  t_all <- seconds(all_pairs <- all_pairs_start(small))
  t_landmark <- seconds(landmark <- landmark_start(small))
  hops <- geodesic_distances(small$edges, n)
  cat(sprintf(paste("n = %d: all-pairs start %.2f s, landmark start %.3f s (%.0fx faster);",
                    "stress %.3f all-pairs, %.3f landmark\n"),
              n, t_all, t_landmark, t_all / t_landmark, stress(all_pairs, hops),
              stress(landmark, hops)))
}
