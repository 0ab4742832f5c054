# The latent position cluster model with two groups on the karate club, relabelled
# against the factions (group 1 is the instructor's side, drawn in its colour); the
# picture colours every member by its most probable group.
net <- karate_network()
cat("Latent position cluster model, G = 2, karate club\n")
time <- system.time(fit <- lpcm_mcmc(net$edges, groups = 2))[["elapsed"]]
cat(sprintf("Fitted with the defaults in %.1f s\n", time))
fit <- relabel_draws(fit, target = outer(net$factions, 1:2, "==") + 0)
summary_fit <- summary(fit)
print(summary_fit$coefficients)
cat("Component sizes (most probable component):\n")
print(summary_fit$component_sizes)
group <- max.col(summary_fit$membership, ties.method = "first")
agreement <- mean(group == net$factions)
cat(sprintf("Agreement with the observed factions: %d of %d members (%.0f%%)\n\n",
            round(agreement * net$n_nodes), net$n_nodes, 100 * agreement))

png(file.path(out_dir, "cluster-karate.png"), width = 800, height = 800, res = 120)
plot(fit, col = faction_colours)
invisible(dev.off())
