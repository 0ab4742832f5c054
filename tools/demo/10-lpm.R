# The latent position model on the karate club: summary, tie-probability AUC,
# positions and trace plots.
net <- karate_network()
factions <- factor(faction_names[net$factions], faction_names)
cat("Latent position model, karate club (34 members, 78 ties)\n")
fit <- lpm_mcmc(net$edges, n_nodes = net$n_nodes, dim = 2, iterations = 22000,
                burnin = 2000, thin = 20, z_proposal_sd = 0.3, beta_proposal_sd = 0.3,
                z_prior_sd = 3)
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
