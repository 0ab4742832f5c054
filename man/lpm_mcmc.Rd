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
  \item{network}{A two-column matrix (or data frame) of 1-based node ids, one row per
    tie, or a square adjacency matrix (non-zero marks a tie; symmetric unless
    \code{directed}).}
  \item{n_nodes}{Number of nodes; by default the adjacency matrix's size or the largest
    id of the edge list.}
  \item{dim}{Dimension of the latent space.}
  \item{covariates}{A list of \code{n_nodes x n_nodes} numeric matrices (or one matrix);
    element \code{[i, j]} is the covariate of the dyad (i, j). Names label the
    coefficients.}
  \item{intercept}{If \code{TRUE}, a covariate of ones named \code{"(Intercept)"} comes
    first.}
  \item{directed}{Whether the network is directed.}
  \item{iterations}{Total number of iterations, burn-in included.}
  \item{burnin}{Iterations before the first stored draw.}
  \item{thin}{Thinning interval; \code{iterations - burnin} must be a multiple of it.}
  \item{z_prior_mean, z_prior_sd}{Mean and standard deviation of the normal prior of
    every position coordinate.}
  \item{beta_prior_mean, beta_prior_sd}{Mean and standard deviation of the normal prior
    of every coefficient.}
  \item{z_proposal_sd, beta_proposal_sd}{Standard deviations of the random-walk
    proposals.}
  \item{z_init}{Starting positions, an \code{n_nodes x dim} matrix; by default
    classical scaling of the hop distances (of all pairs up to 1000 nodes; beyond, of
    100 landmarks spread by farthest-point breadth-first search, with every node
    placed from its distances to them: time and memory linear in the network size).}
  \item{beta_init}{Starting coefficients; by default zeros.}
  \item{progress}{\code{TRUE} shows a progress bar on the console for runs that last
    longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
    no result and no random draw; with \code{FALSE} (the default) nothing is printed.}
}
\value{A list with
  \item{positions}{an \code{n_nodes x dim x draws} array;}
  \item{coefficients}{a \code{draws x p} matrix with the coefficient names;}
  \item{loglik}{the log-likelihood of each stored state;}
  \item{accept_positions, accept_coefficients}{acceptance rates per stored draw (the
    first counts every iteration up to the first store);}
  \item{last_coefficients}{the chain's final coefficients;}
  \item{z_init, edges, n_nodes, directed, call}{the inputs used.}
}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 600, burnin = 100, thin = 5)
dim(fit$positions)
colMeans(fit$coefficients)
}
