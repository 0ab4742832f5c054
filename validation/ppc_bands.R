# How often the degree distribution of a network drawn from the model itself falls
# inside the 95% predictive band of ppc(): 20 networks of 60 nodes (positions
# N(0, 1.5^2 I) in 2 dimensions, log-odds 0.5 - distance), each fitted with two short
# chains and checked against 200 simulated networks. A pointwise band should leave
# some value outside in about half of them (about one value in twenty), the
# simultaneous band about one network in twenty. Prints one row per network and the
# counts. Run by hand:
#   R_LIBS=.lib Rscript validation/ppc_bands.R [networks]
suppressPackageStartupMessages(library(korvane))
args <- commandArgs(trailingOnly = TRUE)
networks <- if (length(args)) as.integer(args[1]) else 20L
outside <- function(check, band) {
  table <- as.data.frame(check, band = band)
  table <- table[table$statistic == "degree", ]
  sum(table$observed < table$lower | table$observed > table$upper)
}
rows <- t(vapply(seq_len(networks), function(seed) {
  set.seed(seed)
  n <- 60
  z <- matrix(rnorm(n * 2, sd = 1.5), n)
  ties <- matrix(runif(n * n) < plogis(0.5 - as.matrix(dist(z))), n)
  edges <- which(ties & lower.tri(ties), arr.ind = TRUE)
  fit <- lpm_mcmc(edges, n_nodes = n, iterations = 6000, burnin = 2000, thin = 10,
                  chains = 2)
  check <- ppc(fit, stats = "degree", nsim = 200, seed = seed)
  c(seed = seed, pointwise = outside(check, "pointwise"),
    simultaneous = outside(check, "simultaneous"),
    p_overall = check$statistics$degree$p_overall)
}, numeric(4)))
print(rows)
cat(sprintf(paste("networks with every degree count inside the band: pointwise %d of %d,",
                  "simultaneous %d of %d\n"),
            sum(rows[, "pointwise"] == 0), networks, sum(rows[, "simultaneous"] == 0),
            networks))
