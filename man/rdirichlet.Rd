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
\details{With very small shapes (about 1e-3) every gamma variate of a draw can
underflow to 0; such a draw is taken again on the log scale, with
\eqn{\log G(a) = \log G(a + 1) + \log(U) / a}, and normalised there, so every row is
a probability vector. Other draws are the normalised gamma variates themselves.}
\examples{rdirichlet(3, c(1, 2, 3))}
