# Case-control against the exact likelihood in the node-wise sampler: one simulated
# latent space network of 2000 nodes (about 10000 ties), fitted exactly and with
# case-control samples of several sizes, each chain started at the simulated state.
# Prints, per fit, the intercept's posterior mean and sd, its distance from the exact
# fit's mean in exact posterior sds, and the correlation of the posterior mean
# distance matrices with the exact fit's and with the simulated positions'.
# Run by hand (the fits run in parallel, one process each):
#   R_LIBS=.lib Rscript validation/casecontrol.R [iterations] [burnin]
suppressPackageStartupMessages({
  library(korvane)
  library(parallel)
})
options(korvane.chains = 1)  # single chains, as the figures were taken
source("bench/native/latent_network.R")
args <- commandArgs(trailingOnly = TRUE)
iterations <- if (length(args) >= 1) as.integer(args[1]) else 12000L
burnin <- if (length(args) >= 2) as.integer(args[2]) else 2000L
thin <- 10L
sizes <- c(20L, 50L, 100L)

net <- simulate_latent_network(2000, seed = 2026)
n <- net$n_nodes
cat(sprintf("n = %d, %d ties, %d iterations (burn-in %d, thin %d)\n", n, nrow(net$edges),
            iterations, burnin, thin))

fit_one <- function(m) {
  set.seed(1)
  elapsed <- system.time(fit <- lpm_mcmc(
    net$edges, n_nodes = n, iterations = iterations, burnin = burnin, thin = thin,
    likelihood = if (m == 0L) "exact" else "case-control",
    control_sample_size = if (m == 0L) NULL else m,
    z_init = net$positions, beta_init = net$intercept))[["elapsed"]]
  # Posterior mean of the pairwise distances, accumulated draw by draw.
  S <- dim(fit$positions)[3]
  mean_dist <- numeric(n * (n - 1) / 2)
  for (s in seq_len(S)) mean_dist <- mean_dist + as.vector(dist(fit$positions[, , s])) / S
  list(m = m, seconds = elapsed, intercept = fit$coefficients[, 1], mean_dist = mean_dist,
       acceptance = fit$acceptance)
}
# KORVANE_VALIDATION_CACHE names a directory where each fit's summary is kept and
# reused by later runs with the same schedule (the exact fit takes longest).
cache <- Sys.getenv("KORVANE_VALIDATION_CACHE")
cached_fit <- function(m) {
  if (!nzchar(cache)) return(fit_one(m))
  file <- file.path(cache, sprintf("fit-m%d-T%d-B%d.rds", m, iterations, burnin))
  if (file.exists(file)) return(readRDS(file))
  fit <- fit_one(m)
  dir.create(cache, showWarnings = FALSE, recursive = TRUE)
  saveRDS(fit, file)
  fit
}
only <- Sys.getenv("KORVANE_VALIDATION_ONLY")   # e.g. "0" to run the exact fit alone
runs <- if (nzchar(only)) as.integer(strsplit(only, ",")[[1]]) else c(0L, sizes)
fits <- mclapply(runs, cached_fit, mc.cores = length(runs), mc.preschedule = FALSE)
if (!0L %in% runs) fits <- c(list(cached_fit(0L)), fits)
exact <- fits[[1]]
true_dist <- as.vector(dist(net$positions))
table <- do.call(rbind, lapply(fits, function(f) data.frame(
  likelihood = if (f$m == 0L) "exact" else sprintf("case-control, m = %d", f$m),
  seconds_per_iteration = round(f$seconds / iterations, 4),
  intercept_mean = round(mean(f$intercept), 3), intercept_sd = round(sd(f$intercept), 3),
  difference_in_exact_sds = round(abs(mean(f$intercept) - mean(exact$intercept)) /
                                    sd(exact$intercept), 2),
  cor_with_exact_distances = round(cor(f$mean_dist, exact$mean_dist), 4),
  cor_with_true_distances = round(cor(f$mean_dist, true_dist), 4),
  position_acceptance = round(f$acceptance[["positions"]], 3))))
print(table, row.names = FALSE)
