# Relabelling cost: every permutation (G! per draw) against one assignment per draw
# (O(G^3)), on cluster fits of the karate club; both pick the same permutations.
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # figures of one chain
net <- karate_network()
time_it <- function(expr) system.time(expr)[["elapsed"]]
for (G in c(6L, 8L)) {
  set.seed(1)
  fit <- lpcm_mcmc(net$edges, groups = G, iterations = 300, burnin = 100, thin = 10)
  t_perm <- time_it(by_perm <- relabel_draws(fit, method = "permutations"))
  t_assign <- time_it(by_assign <- relabel_draws(fit, method = "assignment"))
  same <- identical(by_perm$memberships, by_assign$memberships)
  cat(sprintf(paste("relabel, G = %d, %d draws: permutations %.3f s, assignment %.3f s",
                    "(%.0fx faster), same labels: %s\n"), G, length(fit$loglik), t_perm,
              t_assign, t_perm / t_assign, same))
}
set.seed(1)
fit <- lpcm_mcmc(net$edges, groups = 30, iterations = 300, burnin = 100, thin = 10)
t_30 <- time_it(relabel_draws(fit))
cat(sprintf("relabel, G = 30, %d draws: assignment %.3f s (%.1f ms per draw)\n",
            length(fit$loglik), t_30, 1e3 * t_30 / length(fit$loglik)))
