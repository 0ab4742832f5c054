# Developer entry points. `make demo` and `make test` do all the set-up they need.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib

.PHONY: install test demo bench check clean

install:
	mkdir -p $(LIB)
	$(R) CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

# The full suite: R CMD check of the built package, then every test; the last line
# printed is "N passed, M failed".
test: install check
	R_LIBS=$(LIB) $(RSCRIPT) tools/run-tests.R

demo: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/demo.R demo-output

bench: install
	for f in bench/*.R; do R_LIBS=$(LIB) $(RSCRIPT) $$f || exit 1; done

# Fails on any ERROR or WARNING; the test suite itself runs from tools/run-tests.R.
check:
	rm -rf check && mkdir -p check
	cd check && $(R) CMD build --no-build-vignettes .. >/dev/null && \
	  _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual --no-tests korvane_*.tar.gz
	@if grep -qE "^Status:.*(ERROR|WARNING)" check/korvane.Rcheck/00check.log; then \
	  echo "R CMD check reported an ERROR or WARNING"; exit 1; fi

clean:
	rm -rf $(LIB) check demo-output src/*.o src/*/*.o src/*.so
