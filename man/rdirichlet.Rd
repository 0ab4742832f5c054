\name{rdirichlet}
\alias{rdirichlet}
\title{Random Dirichlet vectors}
\description{Dirichlet draws as normalised gamma variates.}
\usage{rdirichlet(n, alpha)}
\arguments{
  \item{n}{Number of draws.}
  \item{alpha}{Positive concentration parameters.}
}
\value{An \code{n x length(alpha)} matrix, one draw per row.}
\examples{rdirichlet(3, c(1, 2, 3))}
