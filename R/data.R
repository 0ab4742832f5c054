karate_network <- function() {
  dir <- system.file("extdata", package = "korvane")
  edges <- utils::read.csv(file.path(dir, "karate_edges.csv"))
  factions <- utils::read.csv(file.path(dir, "karate_factions.csv"))
  list(edges = unname(as.matrix(edges[, c("from", "to")])),
       n_nodes = nrow(factions),
       factions = factions$faction[order(factions$node)])
}
