# Developer entry points. `make demo` and `make test` do all the set-up they need.
R ?= R
RSCRIPT ?= Rscript
LIB := $(CURDIR)/.lib

.PHONY: install test demo bench check clean

install:
	mkdir -p $(LIB)
	$(R) CMD INSTALL --preclean --no-multiarch --library=$(LIB) .

test: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/run-tests.R

demo: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/demo.R demo-output

bench: install
	for f in bench/*.R; do R_LIBS=$(LIB) $(RSCRIPT) $$f || exit 1; done

check:
	rm -rf check && mkdir -p check
	cd check && $(R) CMD build --no-build-vignettes .. && \
	  _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual korvane_*.tar.gz

clean:
	rm -rf $(LIB) check demo-output src/*.o src/*/*.o src/*.so
