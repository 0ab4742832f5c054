# The latent position model on the karate club: summary, tie-probability AUC,
# positions and trace plots.
net <- karate_network()
factions <- factor(faction_names[net$factions], faction_names)
cat("Latent position model, karate club (34 members, 78 ties)\n")
# The defaults: node-wise sweeps adapted during burn-in, a learned position scale.
time <- system.time(fit <- lpm_mcmc(net$edges))[["elapsed"]]
cat(sprintf("Fitted with the defaults in %.1f s\n", time))
print(summary(fit))

# How well the posterior tie probabilities separate ties from non-ties.
auc <- function(prob, adjacency) {
  keep <- upper.tri(prob)
  score <- prob[keep]
  tie <- adjacency[keep] == 1
  ranks <- rank(score)
  (sum(ranks[tie]) - sum(tie) * (sum(tie) + 1) / 2) / (sum(tie) * sum(!tie))
}
adjacency <- matrix(0, net$n_nodes, net$n_nodes)
adjacency[net$edges] <- 1
adjacency <- adjacency + t(adjacency)
cat(sprintf("AUC of the posterior mean tie probabilities: %.3f\n\n",
            auc(fitted(fit), adjacency)))

png(file.path(out_dir, "lpm-positions.png"), width = 800, height = 800, res = 120)
plot(fit, groups = factions, col = faction_colours)
invisible(dev.off())
png(file.path(out_dir, "lpm-trace.png"), width = 900, height = 600, res = 120)
plot(fit, "trace")
invisible(dev.off())
