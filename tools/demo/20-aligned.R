# Aligned latent positions of the karate club: the posterior mean of the Procrustes-
# aligned draws, with the observed ties drawn and members coloured by faction.
net <- karate_network()
started <- proc.time()[["elapsed"]]
fit <- lpm_mcmc_aligned(net$edges, n_nodes = net$n_nodes, iterations = 30000,
                        burnin = 5000, thin = 25, z_proposal_sd = 0.3,
                        beta_proposal_sd = 0.3)
seconds <- proc.time()[["elapsed"]] - started
centre <- apply(fit$positions, c(1, 2), mean)
spread <- sqrt(apply(apply(fit$positions, c(1, 2), stats::var), 1, sum))

# How cleanly the positions split the club: members nearer their own faction's
# centre than the other's.
faction_centres <- rbind(colMeans(centre[net$factions == 1, ]),
                         colMeans(centre[net$factions == 2, ]))
nearest <- apply(centre, 1, function(z) which.min(colSums((t(faction_centres) - z)^2)))

colours <- c("#1b9e77", "#d95f02")
path <- file.path(out_dir, "aligned-karate.png")
grDevices::png(path, width = 900, height = 900, res = 130)
graphics::par(mar = c(4, 4, 3, 1))
graphics::plot(centre, type = "n", asp = 1, xlab = "latent dimension 1",
               ylab = "latent dimension 2",
               main = "Karate club: posterior mean of the aligned positions")
graphics::mtext("grey: observed ties; point size grows with the posterior spread",
                side = 3, line = 0.3, cex = 0.75)
graphics::segments(centre[net$edges[, 1], 1], centre[net$edges[, 1], 2],
                   centre[net$edges[, 2], 1], centre[net$edges[, 2], 2], col = "grey70")
graphics::points(centre, pch = 21, bg = colours[net$factions], cex = 1 + spread / max(spread))
graphics::text(centre, labels = seq_len(net$n_nodes), cex = 0.55, pos = 3, offset = 0.45)
graphics::legend("topright", c("instructor's club", "administrator's club"),
                 pt.bg = colours, pch = 21, bty = "n", cex = 0.85)
grDevices::dev.off()

cat("\nAligned latent position sampler (karate club, exact likelihood)\n")
cat(sprintf("  %d iterations, %d aligned draws in %.2f s\n", 30000L,
            dim(fit$positions)[3], seconds))
cat(sprintf("  intercept: posterior mean %.2f (90%% interval %.2f to %.2f)\n",
            mean(fit$coefficients), stats::quantile(fit$coefficients, 0.05),
            stats::quantile(fit$coefficients, 0.95)))
cat(sprintf("  acceptance: positions %.2f, intercept %.2f\n",
            mean(fit$accept_positions[-1]), mean(fit$accept_coefficients[-1])))
cat(sprintf("  %d of %d members lie nearer their own faction's centre\n",
            sum(nearest == net$factions), net$n_nodes))
cat(sprintf("  picture: %s\n", path))
