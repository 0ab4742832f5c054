\name{latentcov_term}
\alias{latentcov_term}
\title{The latent covariance model term}
\description{
Describes the model term latentcov for \code{\link{pseudolikelihood_data}}: a
dyadic covariate summed over mutual dyads, over dyads holding only the edge
from the higher-numbered node to the lower one, and over dyads holding only the
edge from the lower-numbered node to the higher one.
}
\usage{
latentcov_term(covariate)
}
\arguments{
  \item{covariate}{A square numeric matrix; \code{covariate[i, j]} is the value
    of the ordered pair from node i to node j. Its size must be at least the
    number of nodes. The three sums are statistics of the network when it is
    symmetric.}
}
\value{
A term description (a list with \code{name}, \code{package}, \code{n_stats},
\code{inputs} and \code{labels}).
}
\examples{
latentcov_term(diag(2))$inputs
}
