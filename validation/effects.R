# Node random effects at the defaults of lpm_mcmc(effects = "sociality"):
# 1. recovery on 5 simulated networks of 150 nodes (positions N(0, 2^2 I) in 2
#    dimensions, sociality effects N(0, 1), log-odds a_i + a_j - |z_i - z_j|): the
#    correlation of the effects' posterior means with the true effects, whether the
#    95% interval of the effect variance covers the true one, effective sample sizes
#    and time; the same with effects of sd 0.5, where the prior's rate weighs more;
# 2. the karate club's in-sample AUC with and without sociality effects.
# Run by hand: Rscript validation/effects.R (about 5 minutes).
library(korvane)
options(korvane.chains = 1)  # a study of single chains

simulate_sociality <- function(n, seed, effect_sd) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2, sd = 2), n, 2)
  a <- rnorm(n, sd = effect_sd)
  eta <- outer(a, a, `+`) - as.matrix(dist(z))
  y <- matrix(rbinom(n * n, 1, plogis(eta)), n, n)
  y[upper.tri(y, diag = TRUE)] <- 0
  list(edges = which(y == 1, arr.ind = TRUE), a = a)
}

ess <- function(v) unname(coda::effectiveSize(v))

cases <- expand.grid(seed = 1:5, effect_sd = c(1, 0.5))
rows <- Map(function(seed, effect_sd) {
  sim <- simulate_sociality(150, seed, effect_sd)
  set.seed(1000 + seed)
  seconds <- system.time(fit <- lpm_mcmc(sim$edges, n_nodes = 150,
                                         effects = "sociality"))[["elapsed"]]
  v <- fit$effect_variance[, "sociality"]
  interval <- quantile(v, c(0.025, 0.975), names = FALSE)
  b <- fit$coefficients[, "(Intercept)"]
  truth <- effect_sd^2
  data.frame(effect_sd = effect_sd, seed = seed, ties = nrow(sim$edges),
             effect_correlation = cor(colMeans(fit$node_effects$sociality), sim$a),
             variance_ratio = mean(v) / truth, lower = interval[1], upper = interval[2],
             covers = interval[1] <= truth && truth <= interval[2],
             intercept = mean(b), intercept_ess = ess(b), variance_ess = ess(v),
             seconds = seconds)
}, cases$seed, cases$effect_sd)
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
for (sd in unique(table$effect_sd)) {
  part <- table[table$effect_sd == sd, ]
  cat(sprintf(paste("\neffect sd %.1f: lowest effect correlation %.3f; variance interval",
                    "covers the truth in %d of %d; mean variance ratio %.3f; lowest ESS:",
                    "intercept %.0f, effect variance %.0f\n"),
              sd, min(part$effect_correlation), sum(part$covers), nrow(part),
              mean(part$variance_ratio), min(part$intercept_ess), min(part$variance_ess)))
}
cat("\n")

# In-sample AUC: the probability that a tie gets a higher fitted probability than a
# non-tie, over the unordered pairs.
auc <- function(score, tie) {
  r <- rank(score)
  ties <- sum(tie)
  (sum(r[tie]) - ties * (ties + 1) / 2) / (ties * (length(tie) - ties))
}
net <- karate_network()
n <- 34
y <- matrix(FALSE, n, n)
y[net$edges] <- TRUE
y <- y | t(y)
pairs <- lower.tri(y)
karate <- do.call(rbind, lapply(c("none", "sociality"), function(effects) {
  set.seed(1)
  seconds <- system.time(fit <- lpm_mcmc(net$edges, effects = effects))[["elapsed"]]
  data.frame(effects = effects, auc = auc(fitted(fit)[pairs], y[pairs]),
             intercept_ess = ess(fit$coefficients[, "(Intercept)"]),
             variance_ess = if (effects == "none") NA else ess(fit$effect_variance[, 1]),
             seconds = seconds)
}))
print(format(karate, digits = 3), row.names = FALSE)
