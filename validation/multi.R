# Recovery study of lpm_multi() at its defaults: 10 replications of 20 undirected
# networks of 30 to 60 nodes from simulate_multi_networks() (positions N(0, I) in 2
# dimensions, network intercepts N(0, 0.5^2), a same-group covariate with coefficient
# 0.5 common to all networks). Per replication: whether the 95% intervals of the
# common coefficient, the intercept mean and the intercept sd cover 0.5, 0 and 0.5,
# and the correlation of the posterior mean network intercepts with the true ones.
# Two chains per fit, replications on 4 processes, one thread each.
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
  data.frame(replication = r, nodes = sum(vapply(networks, `[[`, 0L, "n_nodes")),
             same = table["same", "mean"], same_covers = covers("same", 0.5),
             mean = table["(Intercept) mean", "mean"],
             mean_covers = covers("(Intercept) mean", 0),
             sd = table["(Intercept) sd", "mean"], sd_covers = covers("(Intercept) sd", 0.5),
             true_sd = stats::sd(sim$intercepts),
             correlation = stats::cor(intercepts, sim$intercepts),
             max_rhat = max(table[, "rhat"]), min_ess = min(table[, "ess_bulk"]),
             seconds = seconds)
}

rows <- parallel::mclapply(1:10, replicate_fit, mc.cores = 4, mc.preschedule = FALSE)
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
totals <- sprintf(paste("covered: common coefficient %d of 10, intercept mean %d of 10,",
                        "intercept sd %d of 10; intercept correlation at least 0.9 in %d",
                        "of 10 (lowest %.3f, median %.3f)"),
                  sum(table$same_covers), sum(table$mean_covers), sum(table$sd_covers),
                  sum(table$correlation >= 0.9), min(table$correlation),
                  stats::median(table$correlation))
cat("\n", totals, "\n", sep = "")

cells <- format(table, digits = 3)
md <- c("# lpm_multi() recovery: 20 networks of 30 to 60 nodes, 10 replications", "",
        paste("Written by validation/multi.R. Random intercepts N(0, 0.5^2), a common",
              "same-group coefficient 0.5, two chains of the defaults (15000 iterations,",
              "5000 burn-in, thinning 10) per replication. `true_sd` is the sample sd of",
              "the 20 drawn intercepts; `correlation` is that of the posterior mean network",
              "intercepts with the drawn ones; `max_rhat` and `min_ess` are over the",
              "shared parameters."), "",
        paste("|", paste(names(cells), collapse = " | "), "|"),
        paste("|", paste(rep("---", ncol(cells)), collapse = " | "), "|"),
        apply(cells, 1, function(r) paste("|", paste(trimws(r), collapse = " | "), "|")),
        "", totals, "")
writeLines(md, "validation/multi.md")
