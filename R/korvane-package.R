#' @title korvane: latent space models, pseudo-likelihood data and layouts for social
#' networks
#'
#' @description
#' korvane fits latent space models of social networks by Markov chain Monte Carlo and
#' provides the network tools around them. Every random draw comes from R's generator
#' in a fixed order, so every result is reproducible from \code{set.seed()}.
#' \describe{
#' \item{Samplers}{\code{\link{lpm_mcmc}} (the latent position model with covariates,
#' matrices or node attributes through \code{\link{dyad_same}} and the like),
#' \code{\link{lpm_mcmc_aligned}} (intercept only, aligned draws, optional dyad
#' subsampling) and \code{\link{lpcm_mcmc}} (the latent position cluster model, with
#' \code{\link{relabel_draws}} against label switching). Their fits have
#' \code{\link[=print.korvane_fit]{print}}, \code{\link[=summary.korvane_fit]{summary}},
#' \code{\link[=plot.korvane_fit]{plot}}, \code{\link[=fitted.korvane_fit]{fitted}} and
#' \code{\link[=as.mcmc.korvane_fit]{as.mcmc}} methods.}
#' \item{Model choice}{\code{\link{pointwise_loglik}} and \code{\link{waic}} score a
#' fit's draws dyad by dyad; \code{\link{lpm_grid}} ranks a grid of dimensions and
#' group counts by WAIC; \code{\link[=loo.korvane_fit]{loo}} runs PSIS-LOO by the
#' loo package.}
#' \item{Checking and predicting}{\code{\link[=predict.korvane_fit]{predict}} (any
#' dyads, new covariate values), \code{\link[=simulate.korvane_fit]{simulate}}
#' (networks from the posterior predictive), \code{\link{ppc}} (posterior predictive
#' checks of degrees, geodesics, shared partners, triads or your own statistics), and
#' \code{\link[=logLik.korvane_fit]{logLik}}, \code{coef}, \code{vcov}, \code{nobs},
#' \code{as.data.frame} and the posterior package's \code{as_draws_*} methods.}
#' \item{Networks}{\code{\link{geodesic_distances}}, \code{\link{layout_kamada_kawai}},
#' \code{\link{layout_fruchterman_reingold}}, \code{\link{pseudolikelihood_data}}
#' with \code{\link{latentcov_term}}, and the example \code{\link{karate_network}}.}
#' \item{Distributions}{\code{\link{rwishart}}, \code{\link{riwishart}},
#' \code{\link{rdirichlet}}, \code{\link{dmvnorm2_log}} and
#' \code{\link{procrustes_align}}.}
#' }
#' The vignette \code{vignette("korvane")} fits the karate club, checks convergence,
#' plots the fit and predicts held-out dyads. The vignette \code{vignette("model-checking")}
#' checks fits against networks simulated from them.
#'
#' @section Threads and kernels:
#' The loops over pairs of nodes run on a pool of worker threads (the \code{threads}
#' argument of each function, or \code{getOption("korvane.threads")}). Waiting threads
#' sleep after a few tens of microseconds instead of spinning, and while the machine has
#' no idle core a call takes fewer helpers, down to none, so that a call with several
#' threads is not slower than with one on a busy server; the environment variable
#' \code{KORVANE_THREAD_LOAD=ignore} makes every call use the threads it asks for. The
#' node-wise samplers evaluate \eqn{\log(1 + e^{\eta})}{log(1 + exp(eta))} with their own
#' exp and log, eight values at a time where the processor has AVX-512 and four where it
#' has AVX2 and FMA, within 2 ulp of the C library's; \code{KORVANE_KERNEL=scalar}
#' selects the scalar version of the same kernel and \code{KORVANE_KERNEL=avx2} the
#' four-lane one. Results are identical for every thread count and kernel.
#'
#' @section Networks as input:
#' Every function that takes a network accepts the same forms, read by one shared
#' reader:
#' \itemize{
#' \item a two-column numeric matrix or data frame of 1-based node numbers, one row per
#' tie; the nodes are \code{1..n_nodes}, \code{n_nodes} defaulting to the largest
#' number. A 0 is refused with a reminder that ids start at 1.
#' \item a two-column character matrix, or a data frame with character or factor
#' columns, of node ids. Character ids that are all positive whole numbers written
#' plainly (\code{"1"}, \code{"27"}; not \code{"01"}, \code{"0"} or \code{"2.0"}) are
#' taken as node numbers, exactly as a numeric edge list. Other ids are node names:
#' numbered in order of first appearance, reading the list row by row, or in the
#' order of a character vector given as \code{n_nodes} (which must then name every
#' node, isolated ones included). Factor ids are numbered in the order of their
#' levels (the union of both columns' levels; unused levels are isolated nodes),
#' unless the levels are plain whole numbers.
#' \item a square numeric or logical adjacency matrix: a non-zero entry \code{[i, j]}
#' is a tie from i to j; it must be symmetric for an undirected network; its
#' dimnames name the nodes. A \eqn{2 \times 2}{2 x 2} matrix without a 0 is read as an
#' edge list of two ties.
#' \item an igraph graph (when the igraph package is installed), its vertex attribute
#' \code{name} naming the nodes. A directed graph needs \code{directed = TRUE}; an
#' undirected graph read with \code{directed = TRUE} has every tie in both
#' directions.
#' }
#' Node names, where the network has them, are carried to the results: the rows of
#' layouts, the dimnames of geodesic distances, the rows of stored positions, the
#' columns of cluster memberships and the dimnames of \code{fitted()}.
#'
#' @seealso
#' \code{vignette("korvane")}
#'
#' @keywords package
#'
#' @aliases korvane
#' @useDynLib korvane, .registration = TRUE, .fixes = "C_"
#' @importFrom stats rnorm sd quantile median kmeans setNames
#' @importFrom graphics plot lines points segments par legend title abline matplot
#' @importFrom graphics text polygon
#' @importFrom grDevices png dev.off rgb hcl.colors adjustcolor
#' @importFrom utils read.csv
#' @importFrom stats fitted predict simulate logLik nobs coef vcov
"_PACKAGE"
