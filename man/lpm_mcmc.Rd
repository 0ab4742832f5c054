\name{lpm_mcmc}
\alias{lpm_mcmc}
\title{Posterior sampling for the latent position model}
\description{
Runs a random-walk Metropolis chain over the latent positions and the covariate
coefficients of the latent position model, in which the log-odds of a tie between
nodes \eqn{i} and \eqn{j} are \eqn{\sum_k \beta_k x_{k,ij} - |z_i - z_j|}.
Each iteration proposes all positions jointly, then all coefficients jointly; after
burn-in every \code{thin}-th state is stored. Runs are reproducible from
\code{set.seed()}.
}
\usage{
lpm_mcmc(network, n_nodes = NULL, dim = 2, covariates = list(), intercept = TRUE,
         directed = FALSE, iterations = 10000, burnin = 1000, thin = 10,
         z_prior_mean = 0, z_prior_sd = 10, beta_prior_mean = 0, beta_prior_sd = 10,
         z_proposal_sd = 0.1, beta_proposal_sd = 0.1, z_init = NULL, beta_init = NULL,
         progress = FALSE)
}
\arguments{
  \item{network}{The network, in any of the forms described in \code{\link{korvane}}: a
    two-column matrix or data frame of 1-based node numbers, one row per tie; a
    two-column character matrix or data frame (character or factor columns) of node
    names; a square adjacency matrix (non-zero marks a tie; dimnames name the nodes);
    or an igraph graph (an undirected graph with \code{directed = TRUE} has every tie
    in both directions). An adjacency matrix must be symmetric unless
    \code{directed}.}
  \item{n_nodes}{Number of nodes; by default the adjacency matrix's size, the largest
    id of the edge list or the number of node names. For an edge list of names, a
    character vector of every node's name (isolated nodes too), in order.}
  \item{dim}{Dimension of the latent space.}
  \item{covariates}{A list of \code{n_nodes x n_nodes} numeric matrices (or one matrix);
    element \code{[i, j]} is the covariate of the dyad (i, j). Names label the
    coefficients.}
  \item{intercept}{If \code{TRUE}, a covariate of ones named \code{"(Intercept)"} comes
    first.}
  \item{directed}{Whether the network is directed.}
  \item{iterations, burnin, thin}{The schedule: draws are stored after iterations
    \code{burnin + thin}, \code{burnin + 2 thin}, ..., \code{iterations} (counting
    from 1), so \code{iterations - burnin} must be a positive multiple of \code{thin}
    and there are \code{(iterations - burnin) / thin} draws.}
  \item{z_prior_mean, z_prior_sd}{Mean and standard deviation of the normal prior of
    every position coordinate.}
  \item{beta_prior_mean, beta_prior_sd}{Mean and standard deviation of the normal prior
    of every coefficient.}
  \item{z_proposal_sd, beta_proposal_sd}{Standard deviations of the random-walk
    proposals.}
  \item{z_init}{Starting positions, an \code{n_nodes x dim} matrix; by default
    classical scaling of the hop distances.}
  \item{beta_init}{Starting coefficients; by default zeros.}
  \item{progress}{\code{TRUE} shows a progress bar on the console for runs that last
    longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
    no result and no random draw; with \code{FALSE} (the default) nothing is printed.}
}
\value{An object of class \code{c("korvane_lpm", "korvane_fit")}, a list with
  \item{positions}{an \code{n_nodes x dim x draws} array (rows named by node when the
    network names its nodes); the draws are not aligned, \code{plot()} aligns them;}
  \item{coefficients}{a \code{draws x p} matrix with the coefficient names;}
  \item{loglik}{the tie log-likelihood of each stored state;}
  \item{accept_positions, accept_coefficients}{per stored draw, the fraction of the
    iterations since the previous draw in which the proposal was accepted; for the
    first draw those are the burn-in and the first kept iteration
    (\code{burnin + 1} iterations), so \code{mean(x[-1])} is the rate over the kept
    iterations, which \code{summary()} reports;}
  \item{last_coefficients}{the chain's final coefficients;}
  \item{covariates}{the covariate matrices as given (named), without the intercept;}
  \item{intercept}{whether the first coefficient is the intercept (its covariate of
    ones is never stored);}
  \item{z_init, edges, n_nodes, node_names, directed, iterations, burnin, thin,
    call}{the inputs used (\code{edges} as 1-based node numbers).}
Its methods are \code{\link[=print.korvane_fit]{print}},
\code{\link[=summary.korvane_fit]{summary}}, \code{\link[=plot.korvane_fit]{plot}},
\code{\link[=fitted.korvane_fit]{fitted}} and
\code{\link[=as.mcmc.korvane_fit]{as.mcmc}}.
}
\section{Sizes}{
A run is refused before anything is allocated when an array the native sampler takes
would not fit one R vector: the covariate blocks (\code{n_nodes^2} doubles each, the
intercept's included) or the stored draws (\code{n_nodes * dim} per draw). Without
\code{z_init}, networks of more than 46340 nodes are refused, since the default start
needs their \code{n x n} geodesic distances.
}
\section{Calling the native samplers directly}{
The \code{.C} entry points \code{MCMC_latent_wrapper} (this sampler),
\code{MCMC_latent_wrapperplot} (\code{\link{lpm_mcmc_aligned}}) and
\code{MCMC_latent2_wrapper} (\code{\link{lpcm_mcmc}}) check, before they draw or write
anything, that the counts are valid (\code{node_count >= 0}, \code{dim >= 1},
\code{edge_count >= 0}, \code{covariate_count >= 0}, \code{interval >= 1},
\code{group_count >= 1}, \code{dyad_sample_size >= 1}), that every edge's
\code{heads} and \code{tails} entry is a 0-based node number below
\code{node_count}, and that every membership lies in \code{1..group_count}; a
violation stops with an R error naming the routine and the argument.
\code{.C} passes bare pointers, so the library cannot see the lengths of the arrays:
the caller must pass \code{heads} and \code{tails} of \code{edge_count} entries,
\code{Z_init} of \code{node_count * dim}, \code{X} of
\code{covariate_count * node_count^2}, \code{beta} of \code{covariate_count} (one more
for the cluster sampler), the cluster sampler's \code{memberships} of
\code{node_count}, \code{proportions} and \code{sigma2} of \code{group_count} and
\code{mu} of \code{group_count * dim}, and every output array at the length its
stored draws need.
}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 600, burnin = 100, thin = 5)
dim(fit$positions)
colMeans(fit$coefficients)
}
