# Large networks at a million nodes: a simulated latent space network of 1000000 nodes
# and about 5 million ties (mean degree 10), fitted with the large-network default
# (the near-field likelihood, means only). Prints the default start's seconds
# (landmark scaling), one iteration's seconds on 4 threads (from the simulated state,
# the difference of a 2- and a 4-iteration fit), the peak memory of a whole fit from
# the default start in a fresh R process, the progress bar's last line, and how long
# a fit takes to stop at a 1 s time limit (R checks it where it checks for Ctrl-C).
# Targets: start within 60 s, an iteration within 5 s on 4 threads, peak within 12 GB.
# Run: R_LIBS=.lib Rscript bench/large_million.R [threads, default 4]
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)
source("bench/native/latent_network.R")
source("bench/helpers/child_fit.R")

n <- 1000000L
args <- commandArgs(trailingOnly = TRUE)
threads <- if (length(args)) as.integer(args[1]) else 4L
net <- simulate_latent_network(n, seed = 1)
load <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
cat(sprintf("n = %d, %d ties, %d threads; load average %s\n", n, nrow(net$edges), threads,
            load()))

# A whole fit in a fresh process: the peak resident memory (VmHWM) includes the start.
v <- child_fit(net$edges, sprintf('
start <- system.time(z <- korvane:::default_positions(edges, %d, 2))[["elapsed"]]
set.seed(1)
seconds <- system.time(fit <- lpm_mcmc(edges, n_nodes = %d, iterations = 3, burnin = 1,
  thin = 1, keep_positions = "mean", threads = %d))[["elapsed"]]
cat(sprintf("%%.0f %%.0f %%.1f %%.1f %%s\\n", before, peak(), start, seconds,
            fit$likelihood))
', n, n, threads))
cat(sprintf(paste("default start (landmark scaling): %.1f s (target 60 s)\n",
                  "whole fit (%s, default start, 3 iterations, means only): %.1f s,",
                  "peak %.0f MB (target 12288 MB; %.0f MB before the fit)\n"),
            as.numeric(v[3]), v[5], as.numeric(v[4]), as.numeric(v[2]), as.numeric(v[1])))

fit_seconds <- function(iterations) {
  set.seed(1)
  system.time(lpm_mcmc(net$edges, n_nodes = n, iterations = iterations, burnin = 0,
                       thin = 1, keep_positions = "mean", z_init = net$positions,
                       beta_init = net$intercept, threads = threads))[["elapsed"]]
}
short <- fit_seconds(2L)
iteration <- (fit_seconds(4L) - short) / 2
cat(sprintf("one iteration on %d threads: %.2f s (target 5 s); a 2-iteration fit %.1f s\n",
            threads, iteration, short))

# The progress bar with its estimate of the time left (shown from the start here).
options(korvane.progress_delay = 0)
set.seed(1)
shown <- capture.output(fit <- lpm_mcmc(net$edges, n_nodes = n, iterations = 3, burnin = 1,
                                 thin = 1, keep_positions = "mean", z_init = net$positions,
                                 beta_init = net$intercept, threads = threads,
                                 progress = TRUE), type = "output")
bar <- grep("left", unlist(strsplit(shown, "\r")), value = TRUE)
cat(sprintf("progress bar: %d redraws with the time left, e.g. \"%s\"\n", length(bar),
            trimws(if (length(bar)) bar[1] else "none")))

# Ctrl-C: R checks a time limit where it checks for an interrupt.
stopped <- system.time(message <- tryCatch({
  setTimeLimit(elapsed = 1, transient = TRUE)
  lpm_mcmc(net$edges, n_nodes = n, iterations = 50, burnin = 0, thin = 1,
           keep_positions = "mean", z_init = net$positions, beta_init = net$intercept,
           threads = threads)
  "finished"
}, error = conditionMessage, finally = setTimeLimit()))[["elapsed"]]
cat(sprintf("a fit under a 1 s time limit stopped after %.2f s (%s); load average %s\n",
            stopped, if (grepl("time limit", message)) "interrupted" else message, load()))
