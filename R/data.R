#' @title The karate club network
#'
#' @description
#' Friendship ties among the 34 members of a university karate club observed by
#' W. W. Zachary, and the faction each member joined when the club split.
#'
#' @return
#' A list with \code{edges} (a 78 x 2 matrix of 1-based node ids), \code{n_nodes}
#' (34) and \code{factions} (1 = the instructor's club, 2 = the administrator's club).
#'
#' @references
#' Zachary, W. W. (1977). An information flow model for conflict and fission in small
#' groups. \emph{Journal of Anthropological Research} 33, 452--473.
#'
#' @examples
#' net <- karate_network()
#' table(net$factions)
#'
#' @export
karate_network <- function() {
  dir <- system.file("extdata", package = "korvane")
  edges <- utils::read.csv(file.path(dir, "karate_edges.csv"))
  factions <- utils::read.csv(file.path(dir, "karate_factions.csv"))
  list(edges = unname(as.matrix(edges[, c("from", "to")])),
       n_nodes = nrow(factions),
       factions = factions$faction[order(factions$node)])
}
