# Large-network likelihoods against the exact one in the node-wise sampler: one
# simulated latent space network (intercept 1, positions N(0, spread^2 I)), fitted
# with the exact, the near-field (default cutoff) and the case-control (defaults)
# likelihood from the simulated state with the same seed. Prints, per fit, seconds
# per iteration, the intercept's posterior mean and sd, the mean's distance from the
# exact fit's in exact posterior sds, the ratio of the sds, and the correlation of the
# posterior mean distances with the exact fit's. Targets for the large-network
# default: within 1 sd, sd ratio within 0.8 to 1.2, correlation at least 0.98.
# Run by hand (one process per fit):
#   R_LIBS=.lib Rscript validation/large.R n [spread factor, default 0.3] [iterations]
#     [burnin] [fits, e.g. "exact,near-field,case-control"]
suppressPackageStartupMessages({
  library(korvane)
  library(parallel)
})
options(korvane.chains = 1)
source("bench/native/latent_network.R")
args <- commandArgs(trailingOnly = TRUE)
n <- as.integer(args[1])
factor <- if (length(args) >= 2) as.numeric(args[2]) else 0.3
iterations <- if (length(args) >= 3) as.integer(args[3]) else 3000L
burnin <- if (length(args) >= 4) as.integer(args[4]) else 500L
kinds <- if (length(args) >= 5) strsplit(args[5], ",")[[1]] else
  c("exact", "near-field", "case-control")
thin <- 5L

net <- simulate_latent_network(n, seed = 2026 + n, spread = factor * sqrt(n))
cat(sprintf("n = %d, %d ties (mean degree %.1f), %d iterations (burn-in %d, thin %d)\n",
            n, nrow(net$edges), 2 * nrow(net$edges) / n, iterations, burnin, thin))

fit_one <- function(kind) {
  set.seed(1)
  elapsed <- system.time(fit <- lpm_mcmc(
    net$edges, n_nodes = n, iterations = iterations, burnin = burnin, thin = thin,
    likelihood = kind, z_init = net$positions, beta_init = net$intercept,
    threads = 1))[["elapsed"]]
  S <- dim(fit$positions)[3]
  mean_dist <- numeric(n * (n - 1) / 2)
  for (s in seq_len(S)) mean_dist <- mean_dist + as.vector(dist(fit$positions[, , s])) / S
  list(kind = kind, seconds = elapsed, intercept = fit$coefficients[, 1],
       mean_dist = mean_dist, cutoff = fit$near_cutoff %||% NA)
}
`%||%` <- function(a, b) if (is.null(a)) b else a
# KORVANE_VALIDATION_CACHE names a directory where each fit's summary is kept.
cache <- Sys.getenv("KORVANE_VALIDATION_CACHE")
cached_fit <- function(kind) {
  if (!nzchar(cache)) return(fit_one(kind))
  file <- file.path(cache, sprintf("large-%s-n%d-f%g-T%d-B%d-c%.2f.rds", kind, n, factor,
                                   iterations, burnin, korvane:::default_near_cutoff(n)))
  if (file.exists(file)) return(readRDS(file))
  fit <- fit_one(kind)
  dir.create(cache, showWarnings = FALSE, recursive = TRUE)
  saveRDS(fit, file)
  fit
}
fits <- mclapply(kinds, cached_fit, mc.cores = length(kinds), mc.preschedule = FALSE)
if (!"exact" %in% kinds) fits <- c(list(cached_fit("exact")), fits)
exact <- fits[[1]]
table <- do.call(rbind, lapply(fits, function(f) data.frame(
  n = n, ties = nrow(net$edges), likelihood = f$kind, cutoff = round(f$cutoff, 2),
  seconds_per_iteration = round(f$seconds / iterations, 4),
  intercept_mean = round(mean(f$intercept), 4), intercept_sd = round(sd(f$intercept), 4),
  difference_in_exact_sds = round((mean(f$intercept) - mean(exact$intercept)) /
                                    sd(exact$intercept), 2),
  sd_ratio = round(sd(f$intercept) / sd(exact$intercept), 3),
  cor_with_exact_distances = round(cor(f$mean_dist, exact$mean_dist), 4))))
print(table, row.names = FALSE)
