# Convergence on real networks at the samplers' defaults, by hand (not in CI):
#   Rscript validation/real_networks.R [seeds] [workers]
# Ten seeds each of the UK faculty network (81 nodes, directed; igraphdata's
# UKfaculty, installed into a local library here for this check only) with the plain
# model and the cluster model at G = 3, and the karate club (karate_network()) with
# the plain model and the cluster model at G = 2. Per fit: the worst R-hat and the
# smallest bulk ESS over the intercept, the position variance (plain model) and the
# tie log-likelihood; the worst R-hat of the sorted component sizes (cluster model);
# the seconds; and for the cluster model the adjusted Rand index against the faculty's
# Group attribute or the karate factions of two point estimates: the most probable
# memberships after relabel_draws() (ari) and lpcm_partition()'s Binder estimate from
# the co-memberships (ari_binder). Targets: worst R-hat at most 1.01 in at least 9 of 10 fits of each;
# median ARI at least 0.8 for UKfaculty at G = 3. Writes validation/real_networks.md.

args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args) >= 1L) seq_len(as.integer(args[1L])) else 1:10
workers <- if (length(args) >= 2L) as.integer(args[2L]) else 4L

library(korvane)
local_lib <- file.path(getwd(), ".vlib")
dir.create(local_lib, showWarnings = FALSE)
if (!requireNamespace("igraphdata", lib.loc = local_lib, quietly = TRUE))
  utils::install.packages("igraphdata", lib = local_lib, repos = "https://cloud.r-project.org")
if (requireNamespace("future", quietly = TRUE) && workers > 1L)
  future::plan(future::multisession, workers = workers)

# The faculty network without igraph: an igraph object keeps its node count, the
# 0-based tails and heads of its edges and its attributes in its first fields.
uk_faculty <- function() {
  e <- new.env()
  utils::data(UKfaculty, package = "igraphdata", lib.loc = local_lib, envir = e)
  u <- unclass(e$UKfaculty)
  edges <- unique(cbind(u[[3L]], u[[4L]]) + 1)
  edges <- edges[edges[, 1L] != edges[, 2L], , drop = FALSE]
  list(edges = edges, n_nodes = as.integer(u[[1L]]), groups = u[[9L]][[3L]]$Group)
}

adjusted_rand <- function(a, b) {
  tab <- table(a, b)
  pairs <- function(x) sum(x * (x - 1) / 2)
  index <- pairs(tab)
  rows <- pairs(rowSums(tab))
  cols <- pairs(colSums(tab))
  expected <- rows * cols / pairs(sum(tab))
  (index - expected) / ((rows + cols) / 2 - expected)
}

summarise_fit <- function(fit, truth) {
  table <- korvane:::convergence_table(korvane:::chain_array(fit))
  core <- intersect(c("(Intercept)", "position_variance", "loglik"), rownames(table))
  sizes <- grep("^size\\[", rownames(table), value = TRUE)
  ari <- ari_binder <- NA_real_
  if (!is.null(fit$memberships)) {
    relabelled <- relabel_draws(fit)
    ari <- adjusted_rand(apply(relabelled$membership_probabilities, 1L, which.max), truth)
    ari_binder <- adjusted_rand(lpcm_partition(fit)$memberships, truth)
  }
  c(rhat = max(table[core, "rhat"]), ess = min(table[core, "ess_bulk"]),
    rhat_sizes = if (length(sizes)) max(table[sizes, "rhat"], na.rm = TRUE) else NA_real_,
    ari = ari, ari_binder = ari_binder)
}

uk <- uk_faculty()
karate <- karate_network()
cases <- list(
  list(name = "UKfaculty plain (directed)", fit = function() lpm_mcmc(
    uk$edges, n_nodes = uk$n_nodes, directed = TRUE), truth = NULL),
  list(name = "UKfaculty cluster G = 3", fit = function() lpcm_mcmc(
    uk$edges, groups = 3, n_nodes = uk$n_nodes, directed = TRUE), truth = uk$groups),
  list(name = "karate plain", fit = function() lpm_mcmc(
    karate$edges, n_nodes = karate$n_nodes), truth = NULL),
  list(name = "karate cluster G = 2", fit = function() lpcm_mcmc(
    karate$edges, groups = 2, n_nodes = karate$n_nodes), truth = karate$factions))

rows <- list()
for (case in cases) {
  for (seed in seeds) {
    set.seed(seed)
    started <- proc.time()[["elapsed"]]
    fit <- suppressWarnings(case$fit())
    seconds <- proc.time()[["elapsed"]] - started
    s <- summarise_fit(fit, case$truth)
    rows[[length(rows) + 1L]] <- data.frame(model = case$name, seed = seed,
                                            rhat = s[["rhat"]], ess = s[["ess"]],
                                            rhat_sizes = s[["rhat_sizes"]],
                                            seconds = seconds, ari = s[["ari"]],
                                            ari_binder = s[["ari_binder"]])
    cat(sprintf("%-28s seed %2d  R-hat %.4f  ESS %6.0f  sizes R-hat %s  %6.1f s  ARI %s %s\n",
                case$name, seed, s[["rhat"]], s[["ess"]],
                if (is.na(s[["rhat_sizes"]])) "   -  " else sprintf("%.4f", s[["rhat_sizes"]]),
                seconds, if (is.na(s[["ari"]])) "-" else sprintf("%.3f", s[["ari"]]),
                if (is.na(s[["ari_binder"]])) "-" else sprintf("%.3f", s[["ari_binder"]])))
  }
}
results <- do.call(rbind, rows)

verdicts <- do.call(rbind, lapply(split(results, factor(results$model, unique(results$model))),
  function(r) data.frame(model = r$model[1L], fits = nrow(r),
                         converged = sum(r$rhat <= 1.01),
                         worst_rhat = max(r$rhat), median_ess = stats::median(r$ess),
                         median_seconds = stats::median(r$seconds),
                         median_ari = stats::median(r$ari),
                         median_ari_binder = stats::median(r$ari_binder))))
cat("\nPer model (converged: fits with worst R-hat at most 1.01; target at least 9 of 10):\n")
print(verdicts, row.names = FALSE, digits = 4)

format_table <- function(df, digits) {
  cells <- vapply(names(df), function(col) {
    v <- df[[col]]
    if (is.numeric(v)) ifelse(is.na(v), "-", formatC(v, format = "f", digits = digits[[col]]))
    else as.character(v)
  }, character(nrow(df)))
  cells <- matrix(cells, nrow(df))
  c(paste("|", paste(names(df), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(df)), collapse = " | "), "|"),
    apply(cells, 1L, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
lines <- c("# Convergence on real networks at the defaults",
           "",
           sprintf(paste("Generated by `validation/real_networks.R` on %s (korvane %s, %d",
                         "workers). Four chains per fit; R-hat and bulk ESS over the",
                         "intercept, the position variance (plain model) and the tie",
                         "log-likelihood; `rhat_sizes`: the sorted component sizes; ARI",
                         "against the faculty's Group attribute or the karate factions",
                         "of the most probable memberships after `relabel_draws()`",
                         "(`ari`) and of `lpcm_partition()`'s Binder estimate",
                         "(`ari_binder`)."),
                   format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                   utils::packageVersion("korvane"), workers),
           "",
           "## Per model", "",
           format_table(verdicts, list(fits = 0, converged = 0, worst_rhat = 4,
                                       median_ess = 0, median_seconds = 1, median_ari = 3,
                                       median_ari_binder = 3)),
           "", "## Per fit", "",
           format_table(results, list(seed = 0, rhat = 4, ess = 0, rhat_sizes = 4,
                                      seconds = 1, ari = 3, ari_binder = 3)))
writeLines(lines, file.path("validation", "real_networks.md"))
cat("\nWrote validation/real_networks.md\n")
