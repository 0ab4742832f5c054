# The samplers' console progress bar: switched on in the library for the one .C call
# that asks for it, and restored afterwards, also when the call fails or is
# interrupted. The bar appears once a run has lasted
# getOption("korvane.progress_delay", 1) seconds, so short runs print nothing.
with_sampler_progress <- function(progress, call) {
  delay <- NA_real_
  if (progress) {
    delay <- getOption("korvane.progress_delay", 1)
    if (!is.numeric(delay) || length(delay) != 1L || is.na(delay) || delay < 0) delay <- 1
  }
  previous <- .Call(C_korvane_set_progress, as.double(delay))
  on.exit(.Call(C_korvane_set_progress, previous))
  call
}
