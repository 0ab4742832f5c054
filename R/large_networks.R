# Options of the node-wise sampler for large networks: the case-control likelihood
# and keeping only the posterior mean of the positions.

# Non-ties sampled per node and stratum, and the sweeps between renewals of the
# samples, when the case-control likelihood is asked for without them. A sample kept
# for the whole fit lets the positions settle away from their own sampled non-ties,
# which biases the intercept upwards; renewing every sweep biases it downwards (noise
# in every acceptance ratio); every 5 sweeps it came closest to the exact fit on a
# simulated network of 2000 nodes (validation/casecontrol.R).
default_control_sample_size <- 50L
default_control_renewal <- 5L

# One of `choices`, the first by default; anything else is an error naming `arg`.
check_choice <- function(value, choices, fn, arg) {
  if (identical(value, choices)) return(choices[1L])
  if (!is.character(value) || length(value) != 1L || is.na(value) || !value %in% choices)
    fail(fn, arg, sprintf("must be %s", paste0("\"", choices, "\"", collapse = " or ")), value)
  value
}

# The sample size m of the case-control likelihood (0 for the exact one), the sweeps
# between renewals of its samples (0: never) and whether only the posterior mean of
# the aligned positions is kept.
check_large_fit <- function(likelihood, control_sample_size, control_renewal,
                            keep_positions, nodewise, covariates, fn) {
  likelihood <- check_choice(likelihood, c("exact", "case-control"), fn, "likelihood")
  keep_positions <- check_choice(keep_positions, c("draws", "mean"), fn, "keep_positions")
  case_control <- likelihood == "case-control"
  if (!nodewise && (case_control || keep_positions == "mean"))
    fail(fn, if (case_control) "likelihood" else "keep_positions",
         "is available only with sampler = \"nodewise\"")
  if (case_control && length(covariates))
    fail(fn, "likelihood", "\"case-control\" takes no dyad covariates")
  if (!case_control && !is.null(control_sample_size))
    fail(fn, "control_sample_size", "is used only with likelihood = \"case-control\"")
  m <- if (!case_control) 0L else if (is.null(control_sample_size))
    default_control_sample_size else
      check_whole(control_sample_size, fn, "control_sample_size", min = 1)
  if (!case_control && !is.null(control_renewal))
    fail(fn, "control_renewal", "is used only with likelihood = \"case-control\"")
  renewal <- if (!case_control) 0L else if (is.null(control_renewal))
    default_control_renewal else check_whole(control_renewal, fn, "control_renewal", min = 0)
  list(control_sample_size = m, control_renewal = renewal,
       keep_means = keep_positions == "mean")
}
