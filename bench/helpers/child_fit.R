# A fit in a fresh R process, so its peak resident memory (VmHWM) is the fit's own:
# `body` is R code run after the preamble below, with `edges` (the network's edge
# list), `peak()` (the peak so far, MB) and `before` (the peak before the fit) defined;
# its last printed line, split at spaces, is returned.
child_fit <- function(edges, body) {
  edges_file <- tempfile(fileext = ".rds")
  saveRDS(edges, edges_file)
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages(library(korvane))",
    "options(korvane.chains = 1)",
    "peak <- function() as.numeric(sub(\"[^0-9]*([0-9]+).*\", \"\\\\1\",",
    "  grep(\"^VmHWM\", readLines(\"/proc/self/status\"), value = TRUE))) / 1024",
    sprintf("edges <- readRDS(\"%s\")", edges_file),
    "before <- peak()",
    body), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
  strsplit(tail(out, 1), " ")[[1]]
}
