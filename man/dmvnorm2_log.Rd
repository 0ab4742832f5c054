\name{dmvnorm2_log}
\alias{dmvnorm2_log}
\title{Bivariate normal log density}
\description{The log density of points under a bivariate normal distribution.}
\usage{dmvnorm2_log(x, mean = c(0, 0), sigma = diag(2))}
\arguments{
  \item{x}{A point (length 2) or a two-column matrix of points.}
  \item{mean}{The mean vector.}
  \item{sigma}{A symmetric positive definite 2 x 2 covariance matrix.}
}
\value{A numeric vector with one log density per point. A covariance whose
determinant underflows or overflows (entries near 1e-160 or 1e160 and beyond) is
rescaled by a power of two first, so its density stays finite.}
\examples{dmvnorm2_log(c(0, 0))}
