\name{rwishart}
\alias{rwishart}
\alias{riwishart}
\title{Random Wishart and inverse-Wishart matrices}
\description{
Wishart draws with \code{df} degrees of freedom and scale matrix \code{scale} by the
Bartlett construction, and their inverses.
}
\usage{
rwishart(n, df, scale)
riwishart(n, df, scale)
}
\arguments{
  \item{n}{Number of draws.}
  \item{df}{Degrees of freedom, a whole number at least the dimension of \code{scale}.}
  \item{scale}{A symmetric positive definite matrix.}
}
\value{A \code{p x p x n} array of draws.}
\examples{
w <- rwishart(1000, 5, diag(2))
apply(w, 1:2, mean)
}
