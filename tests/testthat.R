# Runs the suite under R CMD check; `make test` runs it from tools/run-tests.R.
library(testthat)
library(korvane)
test_check("korvane")
