\name{procrustes_align}
\alias{procrustes_align}
\title{Procrustes alignment of a configuration onto a reference}
\description{
Translates \code{z} onto the centroid of \code{z_ref} and then applies the orthogonal
map (a rotation, possibly with a reflection) about the origin that brings it closest
to \code{z_ref} in squared distance. Distances between the rows of \code{z} are kept,
so latent position draws aligned this way can be compared and averaged. This is the
alignment \code{\link{lpm_mcmc_aligned}} applies to its stored draws.
}
\usage{
procrustes_align(z, z_ref)
}
\arguments{
\item{z}{The configuration to align: a numeric matrix with one row per node.}
\item{z_ref}{The reference, a finite numeric matrix of the same shape.}
}
\details{
With \eqn{z'} the translated configuration and \eqn{A = z'^T z_{ref}}, the result is
\eqn{z' (A A^T)^{-1/2} A}. The rotation is about the origin, so a rotated copy of a
reference whose centroid is not the origin is not mapped back onto it exactly. When
\eqn{A A^T} is singular (for instance more dimensions than nodes, or points on a line)
no unique rotation exists and the function stops. Coordinates so large or small
(near 1e160 or 1e-160) that the cross-products overflow or underflow are aligned at
unit scale: both configurations are scaled by one power of two, which leaves the map
unchanged, and the result scaled back.
}
\value{The aligned configuration, a matrix shaped like \code{z}.}
\examples{
ref <- cbind(c(2, 0, -2, 0), c(0.5, 1, 0, -1.5))
turn <- matrix(c(cos(0.3), sin(0.3), -sin(0.3), cos(0.3)), 2)
procrustes_align(ref \%*\% turn + 4, ref)
}
