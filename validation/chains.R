# Convergence of lpm_mcmc() at its defaults (four chains) on the karate club and on
# one simulated network of 200 nodes (positions N(0, I) in 2 dimensions, log-odds
# 1 - |z_i - z_j|, as in validation/recovery.R): time, largest R-hat and smallest
# bulk and tail ESS over the parameters, with the chains one after another and on
# four local workers. Run by hand: Rscript validation/chains.R (about two minutes).
library(korvane)

source("validation/simulate.R")

networks <- list(karate = list(edges = karate_network()$edges, n = 34),
                 simulated_200 = c(simulate_network(200, 1), n = 200))

run <- function(name, plan_name) {
  net <- networks[[name]]
  set.seed(2026)
  seconds <- system.time(fit <- lpm_mcmc(net$edges, n_nodes = net$n))[["elapsed"]]
  p <- suppressWarnings(summary(fit))$parameters
  list(row = data.frame(network = name, plan = plan_name, ties = nrow(net$edges),
                        seconds = seconds, intercept = p["(Intercept)", "mean"],
                        max_rhat = max(p[, "rhat"]), min_ess_bulk = min(p[, "ess_bulk"]),
                        min_ess_tail = min(p[, "ess_tail"])),
       draws = fit$loglik)
}

sequential <- lapply(names(networks), run, plan_name = "sequential")
future::plan(future::multisession, workers = 4)
parallel <- lapply(names(networks), run, plan_name = "multisession, 4")
future::plan(future::sequential)
table <- do.call(rbind, lapply(c(sequential, parallel), `[[`, "row"))
table$same_draws <- rep(mapply(function(a, b) identical(a$draws, b$draws), sequential,
                               parallel), 2)
table$max_rhat <- sprintf("%.3f", table$max_rhat)
print(format(table, digits = 3), row.names = FALSE)
