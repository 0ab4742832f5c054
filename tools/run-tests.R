# Runs the whole testthat suite against the installed package and ends with one
# line "N passed, M failed"; exits non-zero on any failure or error. A regular
# expression in KORVANE_TEST_FILTER restricts the run to the matching test files.
suppressPackageStartupMessages({
  library(testthat)
  library(korvane)
})
filter <- Sys.getenv("KORVANE_TEST_FILTER")
results <- as.data.frame(testthat::test_dir("tests/testthat", reporter = "summary",
                                            filter = if (nzchar(filter)) filter,
                                            stop_on_failure = FALSE, load_package = "none",
                                            package = "korvane"))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$passed)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1L else 0L)
