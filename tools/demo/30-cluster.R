# The latent position cluster model with two groups on the karate club, relabelled;
# the picture colours every member by its most probable group.
net <- karate_network()
cat("Latent position cluster model, G = 2, karate club\n")
fit <- relabel_draws(lpcm_mcmc(net$edges, groups = 2, n_nodes = net$n_nodes,
                               iterations = 4000, burnin = 1000, thin = 10))
summary_fit <- summary(fit)
print(summary_fit$coefficients)
cat("Component sizes (most probable component):\n")
print(summary_fit$component_sizes)
group <- max.col(summary_fit$membership, ties.method = "first")
# Labels are arbitrary: score the better of the two ways to pair groups with factions.
agreement <- max(mean(group == net$factions), mean(group == 3L - net$factions))
cat(sprintf("Agreement with the observed factions: %d of %d members (%.0f%%)\n\n",
            round(agreement * net$n_nodes), net$n_nodes, 100 * agreement))

png(file.path(out_dir, "cluster-karate.png"), width = 800, height = 800, res = 120)
plot(fit)
invisible(dev.off())
