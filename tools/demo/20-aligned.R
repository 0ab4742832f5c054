# Aligned latent positions of the karate club: the posterior mean of the Procrustes-
# aligned draws, with the observed ties drawn and members coloured by faction.
net <- karate_network()
factions <- factor(faction_names[net$factions], faction_names)
cat("Aligned latent position sampler (karate club, exact likelihood)\n")
fit <- lpm_mcmc_aligned(net$edges, n_nodes = net$n_nodes, iterations = 30000,
                        burnin = 5000, thin = 25, z_proposal_sd = 0.3,
                        beta_proposal_sd = 0.3)
print(summary(fit))
centre <- apply(fit$positions, c(1, 2), mean)
faction_centres <- rbind(colMeans(centre[net$factions == 1, ]),
                         colMeans(centre[net$factions == 2, ]))
nearest <- apply(centre, 1, function(z) which.min(colSums((t(faction_centres) - z)^2)))
cat(sprintf("%d of %d members lie nearer their own faction's centre\n\n",
            sum(nearest == net$factions), net$n_nodes))

png(file.path(out_dir, "aligned-karate.png"), width = 800, height = 800, res = 120)
plot(fit, groups = factions, col = faction_colours)
invisible(dev.off())
