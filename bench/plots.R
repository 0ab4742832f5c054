# plot() of fits at 20000 nodes (a simulated latent space network, about 100000
# ties): the aligned draws' mean, the plain chain's Procrustes-aligned draws and a fit
# that kept only the mean, each drawn to a PNG file and to a PDF file, and the 5000-node
# case. Fits are built by hand from the simulated positions (draws around them), so
# only plot() is timed. Target: each plot within 5 s.
# Run: R_LIBS=.lib Rscript bench/plots.R
suppressPackageStartupMessages(library(korvane))
source("bench/native/latent_network.R")

hand_made_fit <- function(net, draws, aligned, keep_mean = FALSE) {
  n <- net$n_nodes
  set.seed(2)
  positions <- array(rep(net$positions, draws) + rnorm(2 * n * draws, sd = 0.2),
                     c(n, 2L, draws))
  fit <- list(positions = positions,
              coefficients = matrix(rnorm(draws, 1, 0.05), draws, 1,
                                    dimnames = list(NULL, "(Intercept)")),
              loglik = rnorm(draws, -1e5), z_init = net$positions, edges = net$edges,
              n_nodes = n, node_names = NULL, directed = FALSE, covariates = list(),
              intercept = TRUE, aligned = aligned, iterations = 10 * draws, burnin = 0,
              thin = 10L, sampler = if (aligned) "nodewise" else "joint")
  if (keep_mean) {
    fit$position_mean <- apply(positions, 1:2, mean)
    fit$positions <- NULL
  }
  structure(fit, class = c("korvane_lpm", "korvane_fit"))
}

time_plot <- function(fit, device) {
  file <- tempfile(fileext = paste0(".", device))
  if (device == "png") grDevices::png(file, 1200, 1200) else grDevices::pdf(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  system.time(plot(fit))[["elapsed"]]
}

for (n in c(5000L, 20000L)) {
  net <- simulate_latent_network(n, seed = 1)
  fits <- list(`aligned draws (100)` = hand_made_fit(net, 100L, TRUE),
               `plain chain, Procrustes (100)` = hand_made_fit(net, 100L, FALSE),
               `posterior mean only` = hand_made_fit(net, 1L, TRUE, keep_mean = TRUE))
  for (kind in names(fits)) for (device in c("png", "pdf"))
    cat(sprintf("n = %5d, %6d ties, %-30s %s: %.2f s\n", n, nrow(net$edges), kind, device,
                time_plot(fits[[kind]], device)))
}
