\name{plot.korvane_fit}
\alias{plot.korvane_fit}
\title{Plot the positions or the traces of a korvane fit}
\description{
\code{plot(fit)} draws a posterior summary of the latent positions with the observed
ties; \code{plot(fit, "trace")} draws the trace of every coefficient and of the tie
log-likelihood against the iteration.
}
\usage{
\method{plot}{korvane_fit}(x, which = c("positions", "trace"), ...)
}
\arguments{
  \item{x}{A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
    \code{\link{lpcm_mcmc}}.}
  \item{which}{\code{"positions"} or \code{"trace"}.}
  \item{...}{For \code{"positions"}:
    \describe{
      \item{\code{positions}}{\code{"mean"} (the default) for the posterior mean
        positions, \code{"last"} for the last draw. The aligned and cluster samplers
        store draws aligned onto \code{z_init}, which are averaged as they are;
        the draws of \code{lpm_mcmc()} are first Procrustes-aligned onto its
        highest-likelihood draw, since positions are identified only up to rotation,
        reflection and translation.}
      \item{\code{groups}}{a vector or factor giving every node a group, to colour the
        nodes by it with a legend; for the cluster model the default is each node's
        most probable group, and the components' posterior mean centres are drawn
        with circles of one posterior mean standard deviation.}
      \item{\code{col}}{the fill colour of the nodes, or one colour per group when the
        nodes are grouped.}
      \item{\code{cex}}{the size of the node symbols (default 1.8).}
      \item{\code{labels}}{\code{TRUE} (node names or numbers), \code{FALSE}, or a
        vector of labels. A label sits inside its node where that stands free, else
        beside it where it hides no other label or node, if such a place exists.}
      \item{\code{legend}}{whether to draw the legend of the groups (placed in the
        corner with the fewest nodes).}
      \item{\code{main}, \code{xlab}, \code{ylab}, and any other argument of
        \code{\link[graphics]{plot.default}}}{passed to the plot; the default title
        names the model and the summary shown.}
    }
    A one-dimensional fit is drawn as a dot chart: the positions along the axis, one
    row per node in position order. Of more dimensions the first two are drawn.
    For \code{"trace"}: \code{main} (the title above the panels), \code{xlab},
    \code{ylab} (one label per panel) and any other argument of
    \code{\link[graphics]{plot.default}}, such as \code{col} or \code{lwd}.}
}
\value{
Invisibly, the positions drawn (\code{"positions"}, an \code{n_nodes x dim} matrix)
or the plotted series (\code{"trace"}, a \code{draws x panels} matrix).
}
\seealso{\code{\link{summary.korvane_fit}}}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 2100, burnin = 100, thin = 10,
                z_proposal_sd = 0.3, beta_proposal_sd = 0.3)
plot(fit, groups = net$factions, main = "Karate club")
plot(fit, "trace")
}
