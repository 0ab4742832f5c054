# Latent position model: log-likelihood against its floor (bare softplus and sqrt
# loop), and the sampler against the form that rebuilds the predictor matrices on
# every evaluation. Run: R_LIBS=.lib Rscript bench/latent.R
suppressPackageStartupMessages(library(korvane))

source("bench/native/build.R")
build_native(c("bench/native/bench_latent.cpp", "tests/testthat/native/reference_latent.cpp"),
             "korvane_bench")

random_network <- function(g, edges) {
  heads <- sample.int(g, edges, TRUE) - 1L
  tails <- as.integer((heads + sample.int(g - 1L, edges, TRUE)) %% g)
  list(heads = heads, tails = tails)
}

set.seed(1)
cat("loglike_y against the floor loop (best seconds per call)\n")
cat(sprintf("%6s %3s %9s %11s %11s %7s\n", "g", "p", "directed", "loglike_y", "floor", "ratio"))
for (g in c(100, 300, 1000)) {
  net <- random_network(g, 4 * g)
  z <- matrix(rnorm(2 * g), g)
  reps <- max(5L, as.integer(3e7 / (g * g)))
  for (p in c(0, 2)) {
    x <- replicate(p, matrix(rnorm(g * g), g), simplify = FALSE)
    beta <- rep(0.3, p)
    for (directed in 0:1) {
      t_ll <- .Call("kvb_time_loglike", net$heads, net$tails, z, beta, directed, x, reps)
      lower <- lower.tri(diag(g))
      sq <- as.matrix(stats::dist(z))[lower]^2
      eta <- if (p) Reduce(`+`, Map(`*`, beta, x)) else matrix(0, g, g)
      eta_pairs <- if (directed) rbind(t(eta)[upper.tri(eta)], eta[upper.tri(eta)]) else t(eta)[upper.tri(eta)]
      t_floor <- .Call("kvb_time_floor", sq, as.double(eta_pairs), reps)
      cat(sprintf("%6d %3d %9s %11.3e %11.3e %7.3f\n", g, p, directed == 1, t_ll, t_floor,
                  t_ll / t_floor))
    }
  }
}

cat("\nSampler, g = 200, 2000 iterations\n")
g <- 200
net <- random_network(g, 800)
z <- matrix(rnorm(2 * g), g)
for (p in c(0, 2)) {
  x <- lapply(seq_len(p), function(k) if (k == 1) matrix(1, g, g) else matrix(rnorm(g * g), g))
  blocks <- unlist(lapply(x, function(m) as.double(t(m))))
  run <- function(routine, pkg) {
    S <- 100L
    set.seed(7)
    secs <- system.time(out <- .C(routine, net$heads, net$tails, length(net$heads), as.integer(g),
                                  2000L, 0L, 20L, 2L, 0, 2, 0, 3, as.double(z), 0.05,
                                  double(g * 2 * S), double(S), rep(0.1, p), 0.05,
                                  double(S * p), double(S), as.integer(p), 0L,
                                  as.double(blocks), double(S), PACKAGE = pkg))[["elapsed"]]
    list(secs = secs, out = out)
  }
  ours <- run("MCMC_latent_wrapper", "korvane")
  naive <- run("kvt_reference_latent_wrapper", "korvane_bench")
  same <- identical(ours$out[c(15, 17, 19, 24)], naive$out[c(15, 17, 19, 24)])
  cat(sprintf("p = %d: %.0f iterations/s (rebuilding form %.0f/s), time ratio %.3f, identical draws: %s\n",
              p, 2000 / ours$secs, 2000 / naive$secs, ours$secs / naive$secs, same))
}
