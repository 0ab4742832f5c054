# Reads a valgrind memcheck log and exits non-zero if it holds an invalid read or
# write (anywhere: R itself runs clean under memcheck), or a definitely lost block
# whose allocation stack passes through korvane's code or its native tests.
# Usage: memcheck-report.R LOG PACKAGE_DIR. A frame is korvane's when it names the
# shared library (no debug information) or one of the package's source files.
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1L], warn = FALSE)
sources <- basename(list.files(file.path(args[2L], c("src", "tests/testthat/native")),
                               "\\.(cpp|h)$", recursive = TRUE))
own_frame <- paste0("korvane|[( ](", paste(gsub(".", "\\.", sources, fixed = TRUE),
                                            collapse = "|"), "):")
# Strip the "==pid== " prefix; a record ends at the first empty line.
body <- sub("^==[0-9]+== ?", "", lines)
starts <- grep("^(Invalid (read|write|free)|Mismatched free|[0-9,]+ bytes in [0-9,]+ blocks are definitely lost)", body)
bad <- character()
for (s in starts) {
  end <- s
  while (end < length(body) && nzchar(body[end + 1L])) end <- end + 1L
  record <- body[s:end]
  ours <- any(grepl(own_frame, record))
  leak <- grepl("definitely lost", record[1L], fixed = TRUE)
  if (!leak || ours) bad <- c(bad, paste(record, collapse = "\n"), "")
}
summary <- grep("ERROR SUMMARY|definitely lost:", body, value = TRUE)
cat("memcheck:", summary, sep = "\n  ")
if (length(bad)) {
  cat("\nmemcheck found", length(bad) / 2, "problem(s):\n\n")
  cat(bad, sep = "\n")
  quit(status = 1L)
}
cat("memcheck: no invalid access and no definitely lost block from korvane\n")
