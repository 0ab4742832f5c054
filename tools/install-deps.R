# Installs the R packages the make targets need into the library given as the first
# argument, from the repositories R is configured with (getOption("repos")).
# Required: posterior (R-hat and bulk/tail ESS of several chains, as_draws; imported),
# testthat and withr (the suite), knitr and markdown (the vignette).
# Optional, tried but never fatal: coda (effective sample sizes of one chain, as.mcmc),
# loo (PSIS-LOO), future and future.apply (chains on other cores or machines).
# With "--only PKG...", installs just those packages if missing, all required: the
# developer tools of `make docs` (roxygen2) and `make lint` (lintr), which neither the
# build nor CI needs.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args)) args[[1]] else stop("usage: install-deps.R LIBRARY [--only PKG...]")
dir.create(lib, showWarnings = FALSE, recursive = TRUE)
.libPaths(c(lib, .libPaths()))

required <- c("posterior", "testthat", "withr", "knitr", "markdown")
optional <- c("coda", "loo", "future", "future.apply")
if (length(args) > 2 && args[[2]] == "--only") {
  required <- args[-(1:2)]
  optional <- character()
}
missing_packages <- function(p) p[!vapply(p, requireNamespace, TRUE, quietly = TRUE)]
needed <- missing_packages(required)
wanted <- missing_packages(optional)
if (!length(needed) && !length(wanted)) quit(status = 0)

# An R without a configured repository ("@CRAN@" or none) would ask interactively;
# take the first entry of the mirror list that ships with R instead.
repos <- getOption("repos")
if (!length(repos) || any(is.na(repos)) || any(repos %in% c("@CRAN@", ""))) {
  utils::chooseCRANmirror(graphics = FALSE, ind = 1, local.only = TRUE)
  repos <- getOption("repos")
}

if (length(needed)) {
  utils::install.packages(needed, lib = lib, repos = repos, quiet = TRUE)
  still <- missing_packages(needed)
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
for (p in wanted)
  try(utils::install.packages(p, lib = lib, repos = repos, quiet = TRUE), silent = TRUE)
