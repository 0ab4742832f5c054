# Developer entry points. `make demo` and `make test` do all the set-up they need.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib

.PHONY: deps install test quicktest demo bench check clean sanitize memcheck tsan docs format lint

# testthat and withr run the suite, knitr and markdown build the vignette; coda
# (effective sample sizes, as.mcmc) is optional. Whatever is missing is installed into
# ./.lib from the repositories R is configured with (tools/install-deps.R).
deps:
	$(RSCRIPT) tools/install-deps.R $(LIB)

# The help pages in man/ and NAMESPACE, generated from the roxygen comments in R/
# (edit those, never man/). roxygen2 is installed into ./.lib on first use; neither the
# build nor CI needs it. The code is sourced, not compiled, to read the usage lines.
docs:
	$(RSCRIPT) tools/install-deps.R $(LIB) --only roxygen2
	R_LIBS=$(LIB) $(RSCRIPT) -e 'roxygen2::roxygenise(load_code = "source")'

# clang-format (.clang-format: Google style, 90 columns) rewrites the C++ sources of the
# library and of the native tests in place.
CLANG_FORMAT ?= clang-format
format:
	@command -v $(CLANG_FORMAT) >/dev/null || { echo "make format needs clang-format (apt-get install clang-format)"; exit 1; }
	find src tests/testthat/native \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 $(CLANG_FORMAT) -i --style=file

# lintr (.lintr) reports on the R code of R/ and tests/; fails on any lint. lintr is
# installed into ./.lib on first use; neither the build nor CI needs it.
lint:
	$(RSCRIPT) tools/install-deps.R $(LIB) --only lintr
	R_LIBS=$(LIB) $(RSCRIPT) -e 'lints <- lintr::lint_package(); print(lints)' \
	  -e 'cat(length(lints), "lints\n"); quit(status = length(lints) > 0)'

install: deps
	$(R) CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

# Everything CI runs: R CMD check of the built package, the suite under the
# sanitizers, the thread tests under ThreadSanitizer, then the suite itself, whose
# last line is "N passed, M failed".
test: install check sanitize tsan
	R_LIBS=$(LIB) $(RSCRIPT) tools/run-tests.R

# The suite alone, for quick iterations.
quicktest: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/run-tests.R

demo: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/demo.R demo-output

bench: install
	for f in bench/*.R; do R_LIBS=$(LIB) $(RSCRIPT) $$f || exit 1; done

# Builds the package with its vignette and checks it; fails on any ERROR or WARNING.
# The suite is not run here (--no-tests): `make test` runs it from tools/run-tests.R.
check: deps
	rm -rf check && mkdir -p check
	cd check && R_LIBS=$(LIB) $(R) CMD build .. >/dev/null && \
	  R_LIBS=$(LIB) _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual --no-tests \
	  korvane_*.tar.gz
	@if grep -qE "^Status:.*(ERROR|WARNING)" check/korvane.Rcheck/00check.log; then \
	  echo "R CMD check reported an ERROR or WARNING"; exit 1; fi

# The whole suite against a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (the native test library too, through R_MAKEVARS_USER). R itself is not
# instrumented, so the ASan runtime is preloaded and R's own leaks are not reported.
# The package is built from a fresh tarball: objects of the normal build in src/
# must not be linked in. Fails on any sanitizer report.
SAN_LIB := $(CURDIR)/.lib-sanitize
SAN_BUILD := $(CURDIR)/.build-sanitize
SAN_MAKEVARS := $(CURDIR)/tools/sanitize/Makevars
SAN_RUN = R_MAKEVARS_USER=$(SAN_MAKEVARS) LD_PRELOAD=$$($(CXX_FOR_SAN) -print-file-name=libasan.so) \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 R_LIBS=$(SAN_LIB):$(LIB)
CXX_FOR_SAN ?= gcc
NCPU := $(shell nproc 2>/dev/null || echo 2)

sanitize: deps
	rm -rf $(SAN_BUILD) $(SAN_LIB) && mkdir -p $(SAN_BUILD) $(SAN_LIB)
	cd $(SAN_BUILD) && $(R) CMD build --no-build-vignettes --no-manual $(CURDIR) >/dev/null
	MAKEFLAGS=-j$(NCPU) R_MAKEVARS_USER=$(SAN_MAKEVARS) R_LIBS=$(LIB) $(R) CMD INSTALL --no-test-load \
	  --no-multiarch --library=$(SAN_LIB) $(SAN_BUILD)/korvane_*.tar.gz >$(SAN_BUILD)/install.log 2>&1 || \
	  { cat $(SAN_BUILD)/install.log; exit 1; }
	$(SAN_RUN) $(RSCRIPT) tools/run-tests.R >$(SAN_BUILD)/tests.log 2>&1; status=$$?; \
	  cat $(SAN_BUILD)/tests.log; \
	  if grep -qE "ERROR: AddressSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer" \
	    $(SAN_BUILD)/tests.log; then echo "sanitize: the sanitizers reported an error"; exit 1; fi; \
	  if [ $$status -ne 0 ]; then echo "sanitize: the test run failed (status $$status)"; exit 1; fi; \
	  echo "sanitize: no sanitizer report"

# The worker pool's tests (and every threaded routine's) under ThreadSanitizer. R is
# not instrumented, so the runtime is preloaded into R's binary alone, started
# directly (shells such as R's front-end script segfault with it preloaded), and
# dropped from the environment of every child process R starts (the native test
# library's build). Fails on any report.
TSAN_LIB := $(CURDIR)/.lib-tsan
TSAN_BUILD := $(CURDIR)/.build-tsan
TSAN_MAKEVARS := $(CURDIR)/tools/sanitize/Makevars.tsan
TSAN_FILTER ?= threads
tsan: deps
	rm -rf $(TSAN_BUILD) $(TSAN_LIB) && mkdir -p $(TSAN_BUILD) $(TSAN_LIB)
	cd $(TSAN_BUILD) && $(R) CMD build --no-build-vignettes --no-manual $(CURDIR) >/dev/null
	MAKEFLAGS=-j$(NCPU) R_MAKEVARS_USER=$(TSAN_MAKEVARS) R_LIBS=$(LIB) $(R) CMD INSTALL --no-test-load \
	  --no-multiarch --library=$(TSAN_LIB) $(TSAN_BUILD)/korvane_*.tar.gz >$(TSAN_BUILD)/install.log 2>&1 || \
	  { cat $(TSAN_BUILD)/install.log; exit 1; }
	R_MAKEVARS_USER=$(TSAN_MAKEVARS) R_LIBS=$(TSAN_LIB):$(LIB) KORVANE_TEST_FILTER='$(TSAN_FILTER)' KORVANE_UNDER_TSAN=1 \
	  TSAN_OPTIONS=halt_on_error=0:report_signal_unsafe=0 \
	  R_HOME=$$($(R) RHOME) LD_PRELOAD=$$($(CXX_FOR_SAN) -print-file-name=libtsan.so) \
	  $$($(R) RHOME)/bin/exec/R --vanilla --no-echo \
	  -e 'Sys.unsetenv("LD_PRELOAD"); source("tools/run-tests.R")' >$(TSAN_BUILD)/tests.log 2>&1; \
	  status=$$?; cat $(TSAN_BUILD)/tests.log; \
	  if grep -q "WARNING: ThreadSanitizer" $(TSAN_BUILD)/tests.log; then \
	    echo "tsan: ThreadSanitizer reported an error"; exit 1; fi; \
	  if [ $$status -ne 0 ]; then echo "tsan: the test run failed (status $$status)"; exit 1; fi; \
	  echo "tsan: no ThreadSanitizer report"

# A representative part of the suite under valgrind's memcheck; fails on any invalid
# read or write, and on any definitely lost block allocated by korvane's code.
# KORVANE_TEST_FILTER (a regular expression on test file names) picks the files.
MEMCHECK_FILTER ?= bad-input|interrupts|reproducibility|latent-sampler|aligned-sampler|cluster-sampler|label-switching|distributions|geodesics|plinfo|network-object|fruchterman|kamada
memcheck: install
	@command -v valgrind >/dev/null || { echo "memcheck needs valgrind (apt-get install valgrind)"; exit 1; }
	KORVANE_TEST_FILTER='$(MEMCHECK_FILTER)' R_LIBS=$(LIB) $(R) --vanilla --no-echo \
	  -d "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --num-callers=40 --log-file=$(CURDIR)/memcheck.log" \
	  -f tools/run-tests.R; status=$$?; \
	  $(RSCRIPT) tools/memcheck-report.R $(CURDIR)/memcheck.log $(CURDIR) || exit 1; \
	  if [ $$status -ne 0 ]; then echo "memcheck: the test run failed (status $$status)"; exit 1; fi

clean:
	rm -rf $(LIB) $(SAN_LIB) $(SAN_BUILD) $(TSAN_LIB) $(TSAN_BUILD) memcheck.log check demo-output src/*.o src/*/*.o src/*.so
