# simulate_latent_network(n): a latent space network for the large-network benchmarks
# and validations, built by the native simulator next to this file. Positions are
# N(0, spread^2 I) in the plane with spread = 0.3 sqrt(n), ties have log-odds
# intercept - distance (intercept 1), which gives a mean degree of about 10.
simulate_latent_network <- local({
  loaded <- FALSE
  function(n, seed, intercept = 1, spread = 0.3 * sqrt(n)) {
    if (!loaded) {
      build <- file.path(tempdir(), "korvane-latent-network")
      dir.create(build, showWarnings = FALSE)
      file.copy("bench/native/latent_network.cpp", build, overwrite = TRUE)
      target <- file.path(build, "latent_network.so")
      status <- withr::with_dir(build, system2(file.path(R.home("bin"), "R"),
        c("CMD", "SHLIB", "-o", target, "latent_network.cpp"), stdout = FALSE))
      if (status != 0) stop("building the network simulator failed")
      dyn.load(target)
      loaded <<- TRUE
    }
    set.seed(seed)
    z <- matrix(stats::rnorm(2 * n, sd = spread), n, 2)
    edges <- .Call("kvb_latent_network", z, as.double(intercept), 12, PACKAGE = "latent_network")
    list(edges = edges, positions = z, n_nodes = as.integer(n), intercept = intercept)
  }
})
