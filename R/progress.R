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
  previous <- set_progress(delay)
  on.exit(set_progress(previous))
  call
}

# Sets the library's progress delay (NA: off) and returns the previous one.
set_progress <- function(delay) {
  .C(C_korvane_set_progress, as.double(delay), previous = NA_real_, NAOK = TRUE)$previous
}
