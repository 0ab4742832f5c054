# Worker threads of the native loops: set in the library for one call and restored
# afterwards, also when the call fails or is interrupted. Results do not depend on
# the number of threads; only the time does.

# The default of every `threads` argument: getOption("korvane.threads"), else 2
# (the most CRAN's checks allow).
default_threads <- function() getOption("korvane.threads", 2L)

check_threads <- function(threads, fn) check_whole(threads, fn, "threads", min = 1, max = 256)

# Validates `threads` for `fn` and uses that many threads until the calling function
# returns (1 runs no worker pool).
use_threads <- function(threads, fn, envir = parent.frame()) {
  threads <- check_threads(threads, fn)
  previous <- set_threads(threads)
  do.call(base::on.exit, list(bquote(set_threads(.(previous[1L]), .(previous[2L]))),
                              add = TRUE), envir = envir)
  invisible(threads)
}

# Evaluates `expr` with `threads` threads and chunks of `chunk` items in every loop
# (0: each loop's own size; negative: keep the current one), then restores both.
with_threads <- function(threads, expr, chunk = -1L) {
  threads <- check_threads(threads, "with_threads")
  previous <- set_threads(threads, chunk)
  on.exit(set_threads(previous[1L], previous[2L]))
  expr
}

# Sets the library's thread count and forced chunk size (negative: unchanged);
# returns the previous pair.
set_threads <- function(threads, chunk = -1L) {
  .C(C_korvane_set_threads, as.integer(threads), as.integer(chunk),
     previous = integer(2))$previous
}
