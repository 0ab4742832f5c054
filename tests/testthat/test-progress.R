# The progress bar estimates the time left and changes no result.

test_that("the progress bar shows the time left while it runs and none at the end", {
  withr::local_options(korvane.progress_delay = 0)
  net <- karate_network()
  shown <- capture.output(fit <- lpm_mcmc(net$edges, iterations = 30000, burnin = 0,
                                          thin = 10, progress = TRUE))
  frames <- strsplit(paste(shown, collapse = "\n"), "[\r\n]")[[1]]
  frames <- frames[nzchar(trimws(frames))]
  running <- grep("^  \\|[= ]+\\| +[0-9]+%", frames, value = TRUE)
  expect_true(any(grepl("[0-9]+/30000  about ([0-9]+h [0-9]{2}m|[0-9]+m [0-9]{2}s|[0-9]+s) left",
                        running)))
  expect_match(frames[length(frames)], "100%  30000/30000 *$")
})
