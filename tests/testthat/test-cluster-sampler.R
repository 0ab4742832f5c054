# An independent R transcription of the cluster model, used to check the library's
# log target, its Metropolis steps and a whole chain draw for draw.

ref_loglik2 <- function(edges, Z, beta, X, directed, mu, sigma2, mem) {
  n <- nrow(Z); d <- ncol(Z); p <- length(X)
  M <- matrix(0, n, n)
  for (q in seq_len(p)) M <- M + beta[q] * X[[q]]
  D <- as.matrix(stats::dist(Z))
  x <- M - beta[p + 1] * D
  s <- 0
  for (e in seq_len(nrow(edges))) s <- s + x[edges[e, 1] + 1, edges[e, 2] + 1]
  for (i in seq_len(n)) for (j in seq_len(i - 1)) {
    s <- s - log(exp(x[i, j]) + 1)
    if (identical(directed, 1L)) s <- s - log(exp(x[j, i]) + 1)
  }
  for (i in seq_len(n)) {
    g <- mem[i]; v <- sigma2[g]
    s <- s - d / 2 * log(2 * pi * v) - sum((Z[i, ] - mu[g, ])^2) / (2 * v)
  }
  s
}

ref_align <- function(Z, Zref) {
  d <- ncol(Z)
  Z <- sweep(Z, 2, colMeans(Z) - colMeans(Zref))
  A <- crossprod(Z, Zref)
  e <- eigen(A %*% t(A), symmetric = TRUE)
  H <- e$vectors %*% diag(sqrt(e$values), d) %*% t(e$vectors)
  if (anyNA(H) || qr(H, tol = 1e-7)$rank < d) return(Z)
  Z %*% t(solve(H)) %*% A
}

ref_sweep <- function(edges, Z, beta, X, directed, mu, sigma2, mem, Zref, zvar, ll) {
  n <- nrow(Z); d <- ncol(Z)
  moved <- 0L
  for (i in seq_len(n)) {
    Znew <- Z
    Znew[i, ] <- Z[i, ] + rnorm(d, 0, sqrt(zvar))
    Znew <- Znew / sqrt(sum(Znew^2) / (n * d))
    Znew <- ref_align(Znew, Zref)
    new <- ref_loglik2(edges, Znew, beta, X, directed, mu, sigma2, mem)
    if (exp(new - ll) > runif(1)) { ll <- new; Z <- Znew; moved <- 1L }
  }
  list(moved = moved, Z = Z, ll = ll)
}

ref_beta_step <- function(edges, Z, beta, X, directed, mu, sigma2, mem, prior, sd, ll) {
  prop <- beta + rnorm(length(beta), 0, sd)
  new <- ref_loglik2(edges, Z, prop, X, directed, mu, sigma2, mem)
  r <- new - ll + sum(dnorm(prop, prior[1], prior[2], log = TRUE)) -
    sum(dnorm(beta, prior[1], prior[2], log = TRUE))
  if (exp(r) > runif(1)) list(accepted = 1L, beta = prop, ll = new)
  else list(accepted = 0L, beta = beta, ll = ll)
}

ref_chain2 <- function(edges, n, Zinit, X, directed, G, Tn, B, I, beta, prop, mu, sigma2, mem,
                       prior, zvar, bsd, vscale, muvar, dprior, vdf) {
  d <- ncol(Zinit); p <- length(X); S <- (Tn - B) %/% I
  out <- list(Z = array(0, c(n, d, S)), beta = matrix(0, S, p + 1), ll = numeric(S),
              za = numeric(S), ba = numeric(S), mem = matrix(0L, S, n),
              mu = array(0, c(S, d, G)), var = matrix(0, S, G))
  Z <- Zinit; pos <- 0L; coef <- 0L
  for (k in seq_len(Tn) - 1L) {
    ll <- ref_loglik2(edges, Z, beta, X, directed, mu, sigma2, mem)
    sw <- ref_sweep(edges, Z, beta, X, directed, mu, sigma2, mem, Zinit, zvar, ll)
    Z <- sw$Z; pos <- pos + sw$moved
    ll <- ref_loglik2(edges, Z, beta, X, directed, mu, sigma2, mem)
    st <- ref_beta_step(edges, Z, beta, X, directed, mu, sigma2, mem, prior, bsd, ll)
    beta <- st$beta; ll <- st$ll; coef <- coef + st$accepted
    for (i in seq_len(n)) {
      w <- vapply(seq_len(G), function(g)
        prop[g] * exp(-d / 2 * log(2 * pi * sigma2[g]) -
                        sum((Z[i, ] - mu[g, ])^2) / (2 * sigma2[g])), 0)
      cw <- cumsum(w)
      u <- runif(1)
      mem[i] <- which(!(u > cw / cw[G]))[1]
    }
    sizes <- tabulate(mem, G)
    y <- rgamma(G, shape = sizes + dprior)
    prop <- y / sum(y)
    centres <- matrix(0, G, d)
    for (g in seq_len(G)) if (sizes[g]) centres[g, ] <- colMeans(Z[mem == g, , drop = FALSE])
    V <- 0
    for (g in seq_len(G)) if (sizes[g] > 2) {
      ss <- sum(sweep(Z[mem == g, , drop = FALSE], 2, mu[g, ])^2)
      sigma2[g] <- (ss / d + vscale) / rchisq(1, sizes[g] + vdf)
      V <- V + sigma2[g]
    }
    if (G > 1) sigma2[sizes <= 2] <- V / (G - 1)
    for (g in seq_len(G)) {
      v <- sigma2[g] / (sizes[g] + sigma2[g] / muvar)
      mu[g, ] <- rnorm(d, sizes[g] * centres[g, ] / (sizes[g] + 1 / muvar), sqrt(v))
    }
    t <- k - B
    if (t >= 0 && t %% I == 0) {
      s <- t / I + 1
      out$beta[s, ] <- beta; out$ll[s] <- ll; out$Z[, , s] <- Z
      out$za[s] <- pos / I; out$ba[s] <- coef / I; out$mem[s, ] <- mem
      out$mu[s, , ] <- t(mu); out$var[s, ] <- sigma2
      pos <- 0L; coef <- 0L
    }
  }
  c(out, list(last_beta = beta, last_prop = prop, last_mu = mu, last_var = sigma2,
              last_mem = mem))
}

small_net <- function() {
  edges <- rbind(c(1, 2), c(1, 3), c(2, 3), c(3, 4), c(4, 5), c(5, 6), c(4, 6), c(1, 6))
  Z <- cbind(c(-1.2, -1, -0.6, 0.7, 1.3, 0.9), c(0.2, -0.4, 0.1, 0.5, -0.3, 0.8))
  e0 <- edges - 1L
  storage.mode(e0) <- "integer"
  list(edges = edges, e0 = e0, Z = Z / sqrt(mean(Z^2)), n = 6L)
}

test_that("loglike2_y matches the model's log target across flags, covariates and groups", {
  net <- small_net()
  Xa <- matrix(seq(-1, 1, length.out = 36), 6)  # not symmetric
  mu <- rbind(c(-1, 0), c(1, 0.2))
  cases <- list(
    list(beta = 1.3, X = list(), directed = 0L, mem = c(1, 1, 1, 2, 2, 2), G = 2),
    list(beta = c(0.4, 0.8), X = list(Xa), directed = 1L, mem = c(1, 2, 1, 2, 1, 2), G = 2),
    list(beta = c(0.4, 0.8), X = list(Xa), directed = 2L, mem = c(2, 2, 2, 2, 2, 1), G = 2),
    list(beta = c(-0.2, 0.5, 1), X = list(Xa, t(Xa)), directed = 0L, mem = rep(1, 6), G = 1))
  for (case in cases) {
    m <- mu[seq_len(case$G), , drop = FALSE]
    s2 <- c(0.7, 1.4)[seq_len(case$G)]
    got <- native("kvt_loglike2_y", net$e0, net$Z, case$beta, case$X, case$directed,
                  as.double(m), s2, as.integer(case$mem), as.integer(case$G))
    want <- ref_loglik2(net$e0, net$Z, case$beta, case$X, case$directed, m, s2, case$mem)
    expect_equal(got, want, tolerance = 1e-12)
  }
  # A pair listed twice adds its log-odds twice.
  twice <- rbind(net$e0, net$e0[1, ])
  args <- list(1.3, list(), 0L, c(-1, 1, 0, 0.2), c(0.7, 1.4), rep(1:2, 3), 2L)
  d12 <- sqrt(sum((net$Z[1, ] - net$Z[2, ])^2))
  expect_equal(do.call(native, c("kvt_loglike2_y", list(twice, net$Z), args)) -
                 do.call(native, c("kvt_loglike2_y", list(net$e0, net$Z), args)),
               -1.3 * d12, tolerance = 1e-12)
})

test_that("beta_up2 and Z_up2 follow the reference step, draw for draw", {
  net <- small_net()
  mu <- rbind(c(-1, 0), c(1, 0.2)); s2 <- c(0.7, 1.4); mem <- c(1L, 1L, 1L, 2L, 2L, 2L)
  X <- list(matrix(1, 6, 6))
  beta <- c(0.5, 1)
  ll <- ref_loglik2(net$e0, net$Z, beta, X, 0L, mu, s2, mem)
  for (seed in 1:4) {
    set.seed(seed)
    got <- native("kvt_beta_up2", net$e0, net$Z, beta, X, 0L, as.double(mu), s2, mem, 2L,
                  c(0, 10), 0.3, ll)
    after <- .Random.seed
    set.seed(seed)
    want <- ref_beta_step(net$e0, net$Z, beta, X, 0L, mu, s2, mem, c(0, 10), 0.3, ll)
    expect_identical(.Random.seed, after)
    expect_identical(got[[1]], want$accepted)
    expect_equal(got[[2]], want$beta, tolerance = 1e-12)
    expect_equal(got[[3]], want$ll, tolerance = 1e-12)
  }
  # A hopeless proposal is rejected and the log target written back unchanged.
  set.seed(1)
  got <- native("kvt_beta_up2", net$e0, net$Z, beta, X, 0L, as.double(mu), s2, mem, 2L,
                c(0, 10), 1e6, ll)
  expect_identical(got[1:3], list(0L, beta, ll))

  Zref <- net$Z[c(2, 1, 3:6), ] * 0.9
  for (seed in 1:3) {
    set.seed(seed)
    got <- native("kvt_Z_up2", net$e0, net$Z, beta, X, 0L, as.double(mu), s2, mem, 2L,
                  Zref, 0.2, ll)
    after <- .Random.seed
    set.seed(seed)
    want <- ref_sweep(net$e0, net$Z, beta, X, 0L, mu, s2, mem, Zref, 0.2, ll)
    expect_identical(.Random.seed, after)
    expect_identical(got[[1]], want$moved)
    expect_identical(got[[3]], got[[2]])
    expect_equal(got[[2]], want$Z, tolerance = 1e-10)
    expect_equal(got[[4]], ref_loglik2(net$e0, got[[2]], beta, X, 0L, mu, s2, mem),
                 tolerance = 1e-12)
  }
})

run_both <- function(seed, net, G, X, directed, Tn, B, I, beta, prop, mu, s2, mem,
                     vscale = 0.1, muvar = 2, dprior = 3, vdf = 2) {
  set.seed(seed)
  fit <- lpcm_mcmc(net$edges, groups = G, n_nodes = net$n, dim = ncol(net$Z),
                   sampler = "joint",
                   covariates = X, intercept = FALSE, directed = directed == 1L,
                   iterations = Tn, burnin = B, thin = I, z_proposal_sd = sqrt(0.05),
                   beta_proposal_sd = 0.3, var_prior_scale = vscale, var_prior_df = vdf,
                   mu_prior_var = muvar, dirichlet_prior = dprior, z_init = net$Z,
                   beta_init = beta, memberships_init = mem, proportions_init = prop,
                   mu_init = mu, sigma2_init = s2)
  after <- .Random.seed
  set.seed(seed)
  ref <- ref_chain2(net$e0, net$n, net$Z, X, directed, G, Tn, B, I, beta, prop, mu, s2, mem,
                    c(0, 10), 0.05, 0.3, vscale, muvar, dprior, vdf)
  expect_identical(.Random.seed, after)
  list(fit = fit, ref = ref, net = net, X = X, directed = directed)
}

# The tie log-likelihood of draw s by the reference target, less its mixture part for
# one standard normal component.
ref_tie_loglik <- function(r, s) {
  z <- r$fit$positions[, , s, drop = FALSE]
  dim(z) <- dim(z)[1:2]
  G <- r$fit$groups
  standard <- sum(-ncol(z) / 2 * log(2 * pi) - rowSums(z^2) / 2)
  ref_loglik2(r$net$e0, z, r$fit$coefficients[s, ], r$X, r$directed,
              matrix(0, G, ncol(z)), rep(1, G), rep(1L, nrow(z))) - standard
}

expect_chain_match <- function(r) {
  fit <- r$fit; ref <- r$ref
  expect_identical(fit$memberships, ref$mem)
  # The stored rates are per thin iterations; the first window is the burn-in and the
  # first kept iteration.
  first <- c(fit$thin / (fit$burnin + 1), rep(1, length(ref$za) - 1))
  expect_equal(fit$accept_positions, ref$za * first, tolerance = 1e-14)
  expect_equal(fit$accept_coefficients, ref$ba * first, tolerance = 1e-14)
  expect_true(all(fit$accept_positions >= 0 & fit$accept_positions <= 1))
  expect_equal(unname(fit$coefficients), ref$beta, tolerance = 1e-9)
  expect_equal(fit$log_target, ref$ll, tolerance = 1e-9)
  expect_equal(fit$loglik, vapply(seq_along(fit$loglik), function(s) ref_tie_loglik(r, s), 0),
               tolerance = 1e-9)
  expect_equal(fit$positions, ref$Z, tolerance = 1e-9)
  expect_equal(fit$means, ref$mu, tolerance = 1e-9)
  expect_equal(fit$variances, ref$var, tolerance = 1e-9)
  expect_equal(unname(fit$last$coefficients), ref$last_beta, tolerance = 1e-9)
  expect_equal(fit$last$proportions, ref$last_prop, tolerance = 1e-12)
  expect_equal(fit$last$means, ref$last_mu, tolerance = 1e-9)
  expect_equal(fit$last$variances, ref$last_var, tolerance = 1e-9)
  expect_identical(fit$last$memberships, ref$last_mem)
}

test_that("the cluster sampler matches the reference chain draw for draw", {
  net <- small_net()
  X <- list(intercept = matrix(1, 6, 6))
  mu <- rbind(c(-1, 0), c(1, 0.2), c(0, 1))
  # G = 3 on six nodes: small components take the fallback variance.
  r <- run_both(7, net, 3L, X, 0L, 10L, 4L, 2L, c(0.2, 1), c(0.3, 0.3, 0.4), mu,
                c(0.5, 0.8, 0.6), c(1L, 1L, 1L, 2L, 2L, 3L))
  expect_chain_match(r)
  expect_identical(dim(r$fit$means), c(3L, 2L, 3L))
  # Directed, no covariates, B = 0, I = 1: the last draw is the returned state.
  r <- run_both(8, net, 2L, list(), 1L, 5L, 0L, 1L, 1.1, c(0.5, 0.5), mu[1:2, ],
                c(0.5, 0.8), c(1L, 1L, 1L, 2L, 2L, 2L))
  expect_chain_match(r)
  expect_true(all(r$fit$accept_positions %in% c(0, 1)))
  expect_identical(r$fit$memberships[5, ], r$fit$last$memberships)
  expect_identical(r$fit$means[5, , ], t(r$fit$last$means))
})

test_that("with one component and at most two members the variance is kept", {
  net <- list(edges = rbind(c(1, 2)), e0 = rbind(c(0L, 1L)), Z = cbind(c(-1, 1)), n = 2L)
  r <- run_both(3, net, 1L, list(), 0L, 4L, 0L, 1L, 1, 1, matrix(0.1, 1, 1), 0.6, c(1L, 1L))
  expect_chain_match(r)
  expect_identical(r$fit$variances, matrix(0.6, 4, 1))
  expect_true(all(is.finite(r$fit$means)))
})

test_that("runs are reproducible and the chain never stores past S draws", {
  net <- karate_network()
  run <- function() {
    set.seed(42)
    lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 40, burnin = 10, thin = 3,
              sampler = "joint")
  }
  a <- run(); b <- run()
  a$call <- b$call <- NULL
  expect_identical(a, b)
  expect_identical(dim(a$positions), c(34L, 2L, 10L))
  expect_identical(dim(a$coefficients), c(10L, 2L))
  expect_true(all(a$memberships %in% 1:2) && all(a$variances > 0))
  expect_true(native("kvt_chain2_guard"))
})

test_that("MCMC_latent2_wrapper is registered with its 38 arguments", {
  routines <- getDLLRegisteredRoutines("korvane")$.C
  expect_identical(routines$MCMC_latent2_wrapper$numParameters, 38L)
  expect_identical(routines$call_klswitch$numParameters, 11L)
  expect_identical(routines$mvdlnorm2$numParameters, 5L)
  expect_identical(routines$dirichlet_wrapper$numParameters, 2L)
  expect_identical(routines$rwish_wrapper$numParameters, 4L)
  for (name in c("loglike2_y", "beta_up2", "Z_up2", "latent_chain2", "klswitch", "sdlnorm",
                 "call_mvdlnorm2", "rdirich", "WishartRandom", "riwish_wrapper",
                 "call_riwish"))
    expect_true(is.loaded(name, PACKAGE = "korvane"), label = name)
})

test_that("lpcm_mcmc() validates its arguments", {
  net <- karate_network()
  call <- function(...) lpcm_mcmc(net$edges, n_nodes = 34, iterations = 20, burnin = 0,
                                  thin = 1, sampler = "joint", ...)
  cases <- list(
    list(list(groups = 0), "lpcm_mcmc(): 'groups' must be a positive whole number, not 0."),
    list(list(memberships_init = rep(3, 34)),
         paste("lpcm_mcmc(): 'memberships_init' must be 34 whole numbers between 1 and 2,",
               "not a numeric of length 34.")),
    list(list(sigma2_init = c(1, -1)), "lpcm_mcmc(): 'sigma2_init' must be positive."),
    list(list(proportions_init = c(0, 1)), "lpcm_mcmc(): 'proportions_init' must be positive."),
    list(list(mu_init = matrix(0, 3, 2)),
         "lpcm_mcmc(): 'mu_init' must be a 2 x 2 numeric matrix, not a matrix of length 6."),
    list(list(z_proposal_sd = 0), "lpcm_mcmc(): 'z_proposal_sd' must be positive, not 0."),
    list(list(beta_init = 1), "lpcm_mcmc(): 'beta_init' must have length 2, not 1."),
    list(list(dim = 0), "lpcm_mcmc(): 'dim' must be a positive whole number, not 0."))
  for (case in cases) expect_error(do.call(call, case[[1]]), case[[2]], fixed = TRUE)
  expect_error(lpcm_mcmc(net$edges, n_nodes = 34, iterations = 25, burnin = 10, thin = 2),
               "lpcm_mcmc(): 'iterations' minus 'burnin' must be a multiple of 'thin' (2), not 15.",
               fixed = TRUE)
})

test_that("no component of more than two members keeps every variance (4-node path)", {
  path <- cbind(1:3, 2:4)
  set.seed(7)
  fit <- lpcm_mcmc(path, 2, iterations = 40, burnin = 0, thin = 1, sampler = "joint")
  expect_false(anyNA(fit$loglik))
  expect_true(all(is.finite(fit$variances)) && all(fit$variances > 0))
  # The variances change only when a component of three or more members drew one.
  sizes <- t(apply(fit$memberships, 1, tabulate, nbins = 2))
  kept <- which(apply(sizes, 1, max) <= 2)[-1]
  expect_gt(length(kept), 0)
  expect_identical(fit$variances[kept, ], fit$variances[kept - 1, ])
  expect_true(all(is.finite(relabel_draws(fit)$membership_probabilities)))
})

test_that("the fit keeps the user's covariates and an intercept flag, no block of ones", {
  net <- karate_network()
  same <- outer(net$factions, net$factions, "==") + 0
  set.seed(2)
  fit <- lpcm_mcmc(net$edges, 2, 34, covariates = list(same = same), iterations = 4,
                   burnin = 0, thin = 2, sampler = "joint")
  expect_identical(fit$covariates, list(same = same))
  expect_true(fit$intercept)
  expect_identical(colnames(fit$coefficients), c("(Intercept)", "same", "(distance)"))
})
