# Builds a network object as the layout readers see it: graph attributes "gal", edge
# records "mel" (with the missing-edge flag "atl" -> "na") and the per-vertex edge
# lists "oel" (edges leaving v) and "iel" (edges entering v).
network_object <- function(n, edges = matrix(integer(0), 0, 2), directed = FALSE,
                           missing = rep(FALSE, nrow(edges))) {
  edges <- matrix(as.integer(edges), ncol = 2)
  mel <- lapply(seq_len(nrow(edges)), function(e)
    list(inl = edges[e, 2], outl = edges[e, 1], atl = list(na = missing[[e]])))
  list(mel = mel, gal = list(n = n, directed = directed),
       oel = lapply(seq_len(n), function(v) which(edges[, 1] == v)),
       iel = lapply(seq_len(n), function(v) which(edges[, 2] == v)))
}
