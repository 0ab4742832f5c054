# Builds C++ sources into a shared object linked against the loaded korvane, with
# the library's headers and its floating-point flags, and loads it. Used by the
# benchmarks for the plain transcriptions of the tests and their own shims.
build_native <- function(sources, name) {
  korvane_so <- getLoadedDLLs()[["korvane"]][["path"]]
  build <- file.path(tempdir(), name)
  dir.create(build, showWarnings = FALSE)
  file.copy(sources, build, overwrite = TRUE)
  target <- file.path(build, paste0(name, ".so"))
  withr::with_envvar(
    c(PKG_CPPFLAGS = sprintf("-I'%s' -DR_NO_REMAP -DSTRICT_R_HEADERS", normalizePath("src")),
      PKG_CXXFLAGS = "-std=gnu++17 -ffp-contract=off",
      PKG_LIBS = sprintf("'%s' -Wl,-rpath,'%s'", korvane_so, dirname(korvane_so))),
    withr::with_dir(build, system2(file.path(R.home("bin"), "R"),
                                   c("CMD", "SHLIB", "-o", target, basename(sources)),
                                   stdout = FALSE)))
  dyn.load(target)
}
