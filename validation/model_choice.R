# Model choice by lpm_grid(): on simulated 2-dimensional networks of 150 nodes
# (validation/simulate.R) the grid over dims 1:3 should choose 2 dimensions, and on
# the three-group networks of validation/cluster_recovery.R (three groups of 40, means
# 4 apart, sd 0.5) the grid over groups 1:4 in 2 dimensions should choose 3 groups.
# Every cell runs two chains at the samplers' defaults; the seeds run side by side.
# Run by hand: R_LIBS=.lib Rscript validation/model_choice.R (about 6 minutes on 10
# cores).
suppressPackageStartupMessages(library(korvane))
source("validation/simulate.R")
seeds <- 1:10
chains <- 2

# One row per cell of one grid, with the seed, the study and whether the grid's
# choice is the truth.
grid_rows <- function(study, seed) {
  if (study == "dimension") {
    sim <- simulate_network(150, seed)
    n <- 150
    set.seed(2000 + seed)
    grid <- lpm_grid(sim$edges, dims = 1:3, groups = 1, chains = chains, n_nodes = n,
                     threads = 1)
    truth <- grid$dim == 2
  } else {
    sim <- simulate_groups(seed)
    set.seed(3000 + seed)
    grid <- lpm_grid(sim$edges, dims = 2, groups = 1:4, chains = chains,
                     n_nodes = sim$n, threads = 1)
    truth <- grid$groups == 3
  }
  chosen <- grid$chosen
  data.frame(study = study, seed = seed, as.data.frame(unclass(grid)),
             correct = truth[chosen])
}

jobs <- expand.grid(seed = seeds, study = c("dimension", "groups"),
                    stringsAsFactors = FALSE)
rows <- parallel::mclapply(seq_len(nrow(jobs)), function(k)
  grid_rows(jobs$study[k], jobs$seed[k]), mc.cores = min(nrow(jobs), 10L))
failed <- Filter(function(r) inherits(r, "try-error"), rows)
if (length(failed)) stop(failed[[1L]])
table <- do.call(rbind, rows)
shown <- table[, c("study", "seed", "dim", "groups", "waic", "se", "waic_diff", "se_diff",
                   "waic_nodes", "nodes_diff", "nodes_se_diff", "p_waic", "rhat", "ess",
                   "seconds", "chosen")]
print(format(shown, digits = 3), row.names = FALSE)
for (study in c("dimension", "groups")) {
  picks <- table[table$study == study & table$chosen, ]
  cat(sprintf("%s: the grid chose the truth in %d of %d networks (chosen: %s)\n", study,
              sum(picks$correct), nrow(picks),
              paste(if (study == "dimension") picks$dim else picks$groups, collapse = " ")))
}
