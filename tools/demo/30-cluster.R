# The latent position cluster model with two groups on the karate club, relabelled;
# the picture colours every member by its posterior group.
net <- karate_network()
started <- proc.time()[["elapsed"]]
fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = net$n_nodes, iterations = 4000,
                 burnin = 1000, thin = 10)
fit <- relabel_draws(fit)
elapsed <- proc.time()[["elapsed"]] - started

group <- apply(fit$membership_probabilities, 1, which.max)
certainty <- apply(fit$membership_probabilities, 1, max)
# Labels are arbitrary: score the better of the two ways to pair groups with factions.
agreement <- max(mean(group == net$factions), mean(group == 3L - net$factions))
positions <- apply(fit$positions, c(1, 2), mean)

cat("\nLatent position cluster model, G = 2, on the karate club\n")
cat(sprintf("  %d stored draws in %.1f s; position / coefficient acceptance %.2f / %.2f\n",
            length(fit$loglik), elapsed, mean(fit$accept_positions),
            mean(fit$accept_coefficients)))
cat(sprintf("  posterior mean coefficients: %s\n",
            paste(sprintf("%s %.2f", colnames(fit$coefficients), colMeans(fit$coefficients)),
                  collapse = ", ")))
cat(sprintf("  group sizes (posterior mode): %s; draws relabelled: %d of %d\n",
            paste(tabulate(group, 2), collapse = " / "),
            sum(fit$permutation != 1L, na.rm = TRUE), length(fit$permutation)))
cat(sprintf("  agreement with the observed factions: %d of %d members (%.0f%%)\n",
            round(agreement * net$n_nodes), net$n_nodes, 100 * agreement))

png(file.path(out_dir, "cluster-karate.png"), width = 800, height = 800, res = 110)
palette <- c("#1b9e77", "#d95f02")
plot(positions, type = "n", asp = 1, xlab = "latent dimension 1",
     ylab = "latent dimension 2", main = "Karate club: latent position cluster model (G = 2)")
segments(positions[net$edges[, 1], 1], positions[net$edges[, 1], 2],
         positions[net$edges[, 2], 1], positions[net$edges[, 2], 2], col = "grey80")
points(positions, pch = ifelse(net$factions == 1L, 21, 22), cex = 1 + certainty,
       bg = palette[group], col = "grey20")
text(positions, labels = seq_len(net$n_nodes), cex = 0.55)
legend("topleft", bty = "n", pt.bg = c(palette, "white", "white"), pch = c(21, 21, 21, 22),
       legend = c("posterior group 1", "posterior group 2", "faction 1 (circle)",
                  "faction 2 (square)"))
invisible(dev.off())
