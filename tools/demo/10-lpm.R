# The latent position model on the karate club: positions and log-likelihood trace.
net <- karate_network()
cat("Latent position model, karate club (34 members, 78 ties)\n")
fit <- lpm_mcmc(net$edges, n_nodes = net$n_nodes, dim = 2, iterations = 22000,
                burnin = 2000, thin = 20, z_proposal_sd = 0.08, beta_proposal_sd = 0.3)
last <- fit$positions[, , dim(fit$positions)[3]]
cat(sprintf("  %d draws; intercept posterior mean %.2f (sd %.2f)\n", length(fit$loglik),
            mean(fit$coefficients[, 1]), stats::sd(fit$coefficients[, 1])))
cat(sprintf("  acceptance: positions %.2f, intercept %.2f\n",
            mean(fit$accept_positions[-1]), mean(fit$accept_coefficients[-1])))
cat(sprintf("  log-likelihood range %.1f to %.1f\n", min(fit$loglik), max(fit$loglik)))

palette <- c("#1b9e77", "#d95f02")
png(file.path(out_dir, "lpm-positions.png"), width = 1400, height = 700, res = 120)
par(mfrow = c(1, 2), mar = c(4, 4, 3, 1))
plot(last, type = "n", asp = 1, xlab = "latent dimension 1", ylab = "latent dimension 2",
     main = "Latent positions (last draw)")
segments(last[net$edges[, 1], 1], last[net$edges[, 1], 2],
         last[net$edges[, 2], 1], last[net$edges[, 2], 2], col = "grey75")
points(last, pch = 21, cex = 2.2, bg = palette[net$factions])
text(last, labels = seq_len(net$n_nodes), cex = 0.6)
legend("topright", c("instructor's club", "administrator's club"), pt.bg = palette,
       pch = 21, bty = "n", cex = 0.8)
plot(fit$loglik, type = "l", xlab = "stored draw", ylab = "log-likelihood",
     main = "Log-likelihood trace")
invisible(dev.off())
