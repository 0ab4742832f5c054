# The package's C++ headers: the source tree's src/, or under R CMD check the copy
# of the sources beside the check directory's tests.
native_include_dir <- function() {
  candidates <- c(test_path("..", "..", "src"),
                  test_path("..", "..", "00_pkg_src", "korvane", "src"))
  found <- candidates[file.exists(file.path(candidates, "host", "host.h"))]
  if (!length(found)) testthat::skip("the package's C++ sources are not available")
  normalizePath(found[1])
}

# Builds the C++ test routines in native/ once per session, linked against the
# loaded korvane library so they exercise its exported names inside the real host.
native_tests <- local({
  loaded <- FALSE
  function() {
    if (!loaded) {
      sources <- normalizePath(list.files(test_path("native"), "\\.cpp$", full.names = TRUE))
      korvane_so <- getLoadedDLLs()[["korvane"]][["path"]]
      include <- native_include_dir()
      # Compile copies, so objects never land in the source tree.
      build <- file.path(tempdir(), "korvane-native-tests")
      dir.create(build, showWarnings = FALSE)
      file.copy(c(sources, list.files(test_path("native"), "\\.h$", full.names = TRUE)),
                build, overwrite = TRUE)
      sources <- file.path(build, basename(sources))
      target <- file.path(build, "korvane_native_tests.so")
      withr::with_envvar(
        c(PKG_CPPFLAGS = sprintf("-I'%s' -DR_NO_REMAP -DSTRICT_R_HEADERS", include),
          PKG_CXXFLAGS = "-std=gnu++17 -ffp-contract=off",
          PKG_LIBS = sprintf("'%s' -Wl,-rpath,'%s'", korvane_so, dirname(korvane_so))),
        withr::with_dir(build, {
          out <- system2(file.path(R.home("bin"), "R"),
                         c("CMD", "SHLIB", "-o", shQuote(target), shQuote(sources)),
                         stdout = TRUE, stderr = TRUE)
        }))
      if (!file.exists(target)) stop("building the native tests failed:\n",
                                     paste(out, collapse = "\n"))
      dyn.load(target)
      loaded <<- TRUE
    }
    invisible(TRUE)
  }
})

# Calls a .Call routine of the native test library.
native <- function(name, ...) {
  native_tests()
  .Call(name, ..., PACKAGE = "korvane_native_tests")
}
