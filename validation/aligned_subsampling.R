# The aligned sampler with a sample of the dyads against the same chain on every dyad:
# position and coefficient acceptance over the kept iterations and the intercept's
# posterior, on the karate network (50% and 20% of its 561 dyads) and on a simulated
# network of 200 nodes (10% and 30% of its 19900 dyads; true intercept 1). Single
# chains; karate at the defaults (10000 iterations, burn-in 1000, thin 10), the 200
# nodes with a joint proposal narrow enough for 200 nodes at once (sd 0.025; at the
# default 0.1 the exact chain accepts 0.5% of its proposals) and a longer run.
# Run by hand: Rscript validation/aligned_subsampling.R (about a minute).
library(korvane)
options(korvane.chains = 1)

source("validation/simulate.R")

networks <- list(
  karate = list(edges = karate_network()$edges, n = 34, fractions = c(0.5, 0.2),
                settings = list()),
  sim200 = c(simulate_network(200, 4), n = 200, list(fractions = c(0.1, 0.3)),
             list(settings = list(z_proposal_sd = 0.025, iterations = 30000, burnin = 10000,
                                  thin = 20))))

rows <- list()
for (name in names(networks)) {
  net <- networks[[name]]
  dyads <- net$n * (net$n - 1) / 2
  for (fraction in c(1, net$fractions)) {
    m <- if (fraction == 1) NULL else round(fraction * dyads)
    set.seed(42)
    started <- proc.time()[["elapsed"]]
    fit <- suppressWarnings(do.call(lpm_mcmc_aligned, c(list(net$edges, n_nodes = net$n,
                                                             dyad_sample_size = m),
                                                        net$settings)))
    seconds <- proc.time()[["elapsed"]] - started
    b <- fit$coefficients[, 1]
    kept <- function(a) mean(a[-1])
    rows[[length(rows) + 1L]] <- data.frame(
      network = name, dyads = if (is.null(m)) "all" else sprintf("%d (%g%%)", m, 100 * fraction),
      accept_positions = kept(fit$accept_positions),
      accept_intercept = kept(fit$accept_coefficients),
      intercept = mean(b), sd = sd(b),
      lower = quantile(b, 0.025, names = FALSE), upper = quantile(b, 0.975, names = FALSE),
      seconds = seconds)
  }
}
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
