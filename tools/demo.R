# The demo: real analyses of the karate club network. Every piece in tools/demo/
# runs in file-name order with `out_dir` set; each writes its pictures there.
args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args)) args[[1]] else "demo-output"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
suppressPackageStartupMessages(library(korvane))
# One colour per faction in every picture.
faction_names <- c("instructor's club", "administrator's club")
faction_colours <- c("#1b9e77", "#d95f02")
set.seed(20261222)
for (piece in sort(list.files("tools/demo", "\\.R$", full.names = TRUE))) {
  source(piece, local = new.env())
}
cat(sprintf("\nPictures written to %s/\n", normalizePath(out_dir)))
