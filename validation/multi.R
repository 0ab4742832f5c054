# Recovery study of lpm_multi(): 10 replications of 20 undirected networks of 30 to 60
# nodes from simulate_multi_networks() (positions N(0, I) in 2 dimensions, network
# intercepts N(0, 0.5^2), a same-group covariate with coefficient 0.5 common to all
# networks). Each replication is fitted twice at the defaults: with one position
# variance for all networks (position_variance = "common", the default, as the
# networks were simulated) and with a variance per network from the shared
# hyperprior ("random"). Per fit: whether the 95% intervals of the common coefficient, the
# intercept mean and the intercept sd cover 0.5, 0 and 0.5, and the correlation of the
# posterior mean network intercepts with the drawn ones. Two chains per fit,
# replications on KORVANE_WORKERS (default 3) processes, one thread each.
# Run by hand: Rscript validation/multi.R (about 70 s per replication); writes
# validation/multi.md.
library(korvane)
options(korvane.threads = 1)

replicate_fits <- function(r) {
  sim <- simulate_multi_networks(K = 20, seed = 100 + r)
  networks <- lapply(sim$networks, `[`, c("edges", "n_nodes"))
  covariates <- lapply(sim$networks, function(net) list(same = dyad_same(net$group)))
  rows <- lapply(c("common", "random"), function(variance) {
    set.seed(2000 + r)
    started <- proc.time()[["elapsed"]]
    fit <- lpm_multi(networks, covariates = covariates, chains = 2,
                     position_variance = variance)
    seconds <- proc.time()[["elapsed"]] - started
    table <- suppressWarnings(summary(fit))$shared
    covers <- function(row, truth) table[row, "2.5%"] <= truth && truth <= table[row, "97.5%"]
    intercepts <- colMeans(fit$network_coefficients[, , "(Intercept)"])
    data.frame(replication = r, variance = variance,
               nodes = sum(vapply(networks, `[[`, 0L, "n_nodes")),
               same = table["same", "mean"], same_covers = covers("same", 0.5),
               mean = table["(Intercept) mean", "mean"],
               mean_covers = covers("(Intercept) mean", 0),
               sd = table["(Intercept) sd", "mean"], sd_covers = covers("(Intercept) sd", 0.5),
               true_sd = stats::sd(sim$intercepts),
               correlation = stats::cor(intercepts, sim$intercepts),
               max_rhat = max(table[, "rhat"]), min_ess = min(table[, "ess_bulk"]),
               seconds = seconds)
  })
  do.call(rbind, rows)
}

rows <- parallel::mclapply(1:10, replicate_fits,
                           mc.cores = as.integer(Sys.getenv("KORVANE_WORKERS", "3")),
                           mc.preschedule = FALSE)
table <- do.call(rbind, rows)
table <- table[order(table$variance != "common", table$replication), ]
print(format(table, digits = 3), row.names = FALSE)
totals <- vapply(c("common", "random"), function(variance) {
  t <- table[table$variance == variance, ]
  sprintf(paste("position_variance = \"%s\": covered: common coefficient %d of 10,",
                "intercept mean %d of 10, intercept sd %d of 10; intercept correlation at",
                "least 0.9 in %d of 10 (lowest %.3f, median %.3f); largest R-hat %.3f,",
                "smallest bulk ESS %.0f"),
          variance, sum(t$same_covers), sum(t$mean_covers), sum(t$sd_covers),
          sum(t$correlation >= 0.9), min(t$correlation), stats::median(t$correlation),
          max(t$max_rhat), min(t$min_ess))
}, "")
cat("\n", paste(totals, collapse = "\n"), "\n", sep = "")

cells <- format(table, digits = 3)
md <- c("# lpm_multi() recovery: 20 networks of 30 to 60 nodes, 10 replications", "",
        paste("Written by validation/multi.R. Random intercepts N(0, 0.5^2), a common",
              "same-group coefficient 0.5, positions N(0, I) in every network. Each",
              "replication fitted with one position variance for all networks",
              "(`common`, the default) and with one per network (`random`); two chains",
              "of the defaults (10000 iterations, 2000 burn-in, thinning 4) per fit.",
              "`true_sd` is the sample sd of the 20 drawn intercepts; `correlation` is that of the",
              "posterior mean network intercepts with the drawn ones; `max_rhat` and",
              "`min_ess` are over the shared parameters; `seconds` is the fit's time",
              "(two chains one after the other, one thread)."), "",
        paste("|", paste(names(cells), collapse = " | "), "|"),
        paste("|", paste(rep("---", ncol(cells)), collapse = " | "), "|"),
        apply(cells, 1, function(r) paste("|", paste(trimws(r), collapse = " | "), "|")),
        "", paste0("- ", totals), "")
writeLines(md, "validation/multi.md")
