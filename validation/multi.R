# Recovery study of lpm_multi() at its defaults: 10 replications of 20 undirected
# networks of 30 to 60 nodes from simulate_multi_networks() (positions N(0, I) in 2
# dimensions, network intercepts N(0, 0.5^2), a same-group covariate with coefficient
# 0.5 common to all networks). Per replication: whether the 95% intervals of the
# common coefficient, the intercept mean and the intercept sd cover 0.5, 0 and 0.5,
# and the correlation of the posterior mean network intercepts with the true ones.
# For comparison, each replication is fitted again with the position variances fixed
# near their true value 1 (inverse gamma(400, 400), no hyperprior): the correlation
# an oracle for the networks' scales would reach. Two chains per fit, replications
# on 4 processes, one thread each.
# Run by hand: Rscript validation/multi.R (about a minute per fit); writes
# validation/multi.md.
library(korvane)
options(korvane.threads = 1)

replicate_fit <- function(r) {
  sim <- simulate_multi_networks(K = 20, seed = 100 + r)
  networks <- lapply(sim$networks, `[`, c("edges", "n_nodes"))
  covariates <- lapply(sim$networks, function(net) list(same = dyad_same(net$group)))
  set.seed(2000 + r)
  started <- proc.time()[["elapsed"]]
  fit <- lpm_multi(networks, covariates = covariates, chains = 2)
  seconds <- proc.time()[["elapsed"]] - started
  table <- suppressWarnings(summary(fit))$shared
  covers <- function(row, truth) table[row, "2.5%"] <= truth && truth <= table[row, "97.5%"]
  intercepts <- colMeans(fit$network_coefficients[, , "(Intercept)"])
  oracle <- lpm_multi(networks, covariates = covariates, chains = 2,
                      variance_prior = c(shape = 400, rate = 400),
                      variance_rate_prior = NULL, variance_shape_prior = NULL)
  oracle_intercepts <- colMeans(oracle$network_coefficients[, , "(Intercept)"])
  data.frame(replication = r, nodes = sum(vapply(networks, `[[`, 0L, "n_nodes")),
             same = table["same", "mean"], same_covers = covers("same", 0.5),
             mean = table["(Intercept) mean", "mean"],
             mean_covers = covers("(Intercept) mean", 0),
             sd = table["(Intercept) sd", "mean"], sd_covers = covers("(Intercept) sd", 0.5),
             true_sd = stats::sd(sim$intercepts),
             correlation = stats::cor(intercepts, sim$intercepts),
             oracle_correlation = stats::cor(oracle_intercepts, sim$intercepts),
             max_rhat = max(table[, "rhat"]), min_ess = min(table[, "ess_bulk"]),
             seconds = seconds)
}

rows <- parallel::mclapply(1:10, replicate_fit, mc.cores = 4, mc.preschedule = FALSE)
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
totals <- sprintf(paste("covered: common coefficient %d of 10, intercept mean %d of 10,",
                        "intercept sd %d of 10; intercept correlation at least 0.9 in %d",
                        "of 10 (lowest %.3f, median %.3f); with the variances fixed at",
                        "the truth at least 0.9 in %d of 10 (lowest %.3f)"),
                  sum(table$same_covers), sum(table$mean_covers), sum(table$sd_covers),
                  sum(table$correlation >= 0.9), min(table$correlation),
                  stats::median(table$correlation), sum(table$oracle_correlation >= 0.9),
                  min(table$oracle_correlation))
cat("\n", totals, "\n", sep = "")

cells <- format(table, digits = 3)
md <- c("# lpm_multi() recovery: 20 networks of 30 to 60 nodes, 10 replications", "",
        paste("Written by validation/multi.R. Random intercepts N(0, 0.5^2), a common",
              "same-group coefficient 0.5, two chains of the defaults (15000 iterations,",
              "5000 burn-in, thinning 10) per replication. `true_sd` is the sample sd of",
              "the 20 drawn intercepts; `correlation` is that of the posterior mean network",
              "intercepts with the drawn ones, `oracle_correlation` the same for a fit",
              "whose position variances are fixed near their true value 1; `max_rhat` and",
              "`min_ess` are over the shared parameters, `seconds` is the default fit's",
              "time (two chains, one after the other, one thread)."), "",
        paste("|", paste(names(cells), collapse = " | "), "|"),
        paste("|", paste(rep("---", ncol(cells)), collapse = " | "), "|"),
        apply(cells, 1, function(r) paste("|", paste(trimws(r), collapse = " | "), "|")),
        "", totals, "")
writeLines(md, "validation/multi.md")
