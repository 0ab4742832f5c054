# Sociality effects on the karate club, and WAIC against the plain model.
net <- karate_network()
cat("Latent position model with sociality effects, karate club\n")
time <- system.time(plain <- lpm_mcmc(net$edges))[["elapsed"]]
time <- time + system.time(social <- lpm_mcmc(net$edges, effects = "sociality"))[["elapsed"]]
cat(sprintf("Both models fitted with the defaults in %.1f s\n", time))
print(summary(social)$effect_variance)
adjacency <- matrix(0, net$n_nodes, net$n_nodes)
adjacency[net$edges] <- 1
adjacency <- adjacency + t(adjacency)
keep <- upper.tri(adjacency)
auc <- function(score, tie) {
  ranks <- rank(score)
  (sum(ranks[tie]) - sum(tie) * (sum(tie) + 1) / 2) / (sum(tie) * sum(!tie))
}
tie <- adjacency[keep] == 1
cat(sprintf("In-sample AUC: %.3f without effects, %.3f with sociality effects\n",
            auc(fitted(plain)[keep], tie), auc(fitted(social)[keep], tie)))
criteria <- rbind(plain = waic(plain)$estimates["waic", ],
                  sociality = waic(social)$estimates["waic", ])
cat("WAIC (lower is better):\n")
print(round(criteria, 1))
cat("\n")

draws <- social$node_effects$sociality
centre <- colMeans(draws)
band <- apply(draws, 2, stats::quantile, c(0.025, 0.975))
order_ <- order(centre)
png(file.path(out_dir, "sociality-karate.png"), width = 800, height = 900, res = 120)
graphics::dotchart(centre[order_], labels = seq_along(centre)[order_], pch = 19,
                   xlim = range(band), xlab = "sociality effect (log-odds)",
                   main = "Karate club: sociality effects, 95% intervals",
                   color = faction_colours[net$factions[order_]])
graphics::segments(band[1, order_], seq_along(centre), band[2, order_], seq_along(centre),
                   col = faction_colours[net$factions[order_]])
invisible(dev.off())
