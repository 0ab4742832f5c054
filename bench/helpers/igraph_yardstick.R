# Shared by the benchmarks that time igraph as their yardstick: igraph is installed into
# ./.lib when missing (it is not a dependency of the package), and the machine's cores
# and load are printed.
lib <- normalizePath(".lib", mustWork = FALSE)
if (!requireNamespace("igraph", quietly = TRUE)) {
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@"))
    repos <- c(CRAN = "https://cloud.r-project.org")
  dir.create(lib, showWarnings = FALSE)
  install.packages("igraph", lib = lib, repos = repos, quiet = TRUE)
  .libPaths(c(lib, .libPaths()))
}
suppressPackageStartupMessages(library(igraph))

load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s\n", parallel::detectCores(), load_line()))
