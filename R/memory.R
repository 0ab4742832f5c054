# The memory a sampler call needs, estimated before any work from the sizes alone, and
# the refusal of a call whose estimate exceeds the limit: getOption("korvane.max_memory")
# in bytes, by default a share of the machine's memory. Sizes are products of counts,
# so every product here is formed in double precision.

# Share of the machine's memory a call may plan to use by default, and the memory
# assumed where the machine's cannot be read.
memory_share <- 0.75
assumed_machine_memory <- 8 * 1024^3

# The machine's memory in bytes: MemTotal of /proc/meminfo (Linux), hw.memsize
# (macOS), else the assumed figure. Read once per session.
machine_memory <- local({
  known <- NULL
  function() {
    if (is.null(known)) known <<- read_machine_memory()
    known
  }
})

read_machine_memory <- function() {
  total <- tryCatch({
    line <- grep("^MemTotal:", readLines("/proc/meminfo", n = 5L, warn = FALSE),
                 value = TRUE)
    as.double(sub("^MemTotal:\\s*([0-9]+)\\s*kB.*$", "\\1", line[1L])) * 1024
  }, error = function(e) NA_real_, warning = function(w) NA_real_)
  if ((length(total) != 1L || !is.finite(total) || total <= 0) &&
      identical(Sys.info()[["sysname"]], "Darwin"))
    total <- tryCatch(as.double(system2("sysctl", c("-n", "hw.memsize"), stdout = TRUE,
                                        stderr = FALSE)[1L]),
                      error = function(e) NA_real_, warning = function(w) NA_real_)
  if (length(total) != 1L || !is.finite(total) || total <= 0) assumed_machine_memory else
    total
}

# The limit in bytes and how the message names it.
memory_limit <- function(fn) {
  limit <- getOption("korvane.max_memory")
  if (is.null(limit))
    return(list(bytes = memory_share * machine_memory(),
                source = sprintf("%d%% of the machine's %s", round(100 * memory_share),
                                 format_bytes(machine_memory()))))
  if (!is.numeric(limit) || length(limit) != 1L || is.na(limit) || !(limit > 0))
    fail(fn, "korvane.max_memory", "(an option) must be a positive number of bytes", limit)
  list(bytes = as.double(limit), source = "getOption(\"korvane.max_memory\")")
}

format_bytes <- function(bytes) {
  units <- c("bytes", "kB", "MB", "GB", "TB", "PB", "EB")
  k <- if (bytes < 1024) 1L else min(length(units), floor(log(bytes, 1024)) + 1L)
  if (k == 1L) return(sprintf("%.0f bytes", bytes))
  sprintf("%s %s", format(signif(bytes / 1024^(k - 1L), 3L)), units[k])
}

# The estimate of one sampler call, in bytes by part, from its sizes:
#   n, dim: nodes and dimensions; draws: stored draws per chain; per_draw: values
#   stored per draw; chains: chains of the call (their draws are pooled, so all are
#   held at once, with copies while they are aligned and stacked); blocks: n x n
#   covariate blocks each chain hands to its routine, held `block_copies` times;
#   edges: ties; cache: bytes of the routine's own tables beyond those; start: TRUE
#   when the default start is computed (all pairs up to 1000 nodes, landmarks beyond).
sampler_memory <- function(n, dim, draws, per_draw, chains = 1, blocks = 0,
                           block_copies = 2, edges = 0, cache = 0, start = TRUE) {
  n <- as.double(n)
  running <- min(chains, concurrent_chains(chains))
  copies <- if (chains > 1) 4 * chains else 3
  start_bytes <- if (!start || n <= dim + 1) 0 else if (n <= exact_start_max_nodes)
    48 * n * n else 40 * min(n, start_landmarks) * n + 64 * as.double(edges)
  c(positions = running * 8 * n * (6 * as.double(dim) + 8),
    `covariate blocks` = running * 8 * n * n * blocks * block_copies,
    tables = running * (48 * as.double(edges) + cache),
    `stored draws` = 8 * as.double(draws) * per_draw * copies,
    start = start_bytes)
}

# Refuses a call whose estimate exceeds the limit, naming the argument to change: the
# schedule when storing a single draw would fit, else the chains when one chain would,
# else the dimension or the covariates when a smaller choice would, else the network's
# size. `estimate` is a function of the changed sizes (a list: draws, chains, dim,
# blocks) that gives sampler_memory()'s parts; `values` holds the call's own (with n,
# iterations, and own_blocks: the blocks that are not the user's covariates).
# `size_arg` names the network's size in the message.
check_memory <- function(fn, estimate, values, nodewise = FALSE, size_arg = "n_nodes") {
  limit <- memory_limit(fn)
  parts <- estimate(values)
  total <- sum(parts)
  if (total <= limit$bytes) return(invisible(total))
  fits <- function(...) sum(estimate(utils::modifyList(values, list(...)))) <= limit$bytes
  stored <- parts[["stored draws"]]
  if (fits(draws = 1)) {
    per_draw <- stored / values$draws
    most <- max(1, floor((limit$bytes - (total - stored)) / per_draw))
    arg <- "iterations"
    advice <- sprintf("raise 'thin' so that at most %.0f draws%s are stored%s", most,
                      if (values$chains > 1) " per chain" else "",
                      if (nodewise) " (or keep_positions = \"mean\")" else "")
  } else if (values$chains > 1 && fits(chains = 1)) {
    most <- max(Filter(function(k) fits(chains = k), seq_len(values$chains - 1)))
    arg <- "chains"
    advice <- sprintf("run at most %d chains per call", most)
  } else if (values$dim > 1 && fits(dim = 1)) {
    arg <- "dim"
    advice <- "use fewer dimensions"
  } else if (values$blocks > (values$own_blocks %||% 0) &&
             fits(blocks = values$own_blocks %||% 0)) {
    arg <- "covariates"
    advice <- "use fewer dyad covariates"
  } else {
    arg <- size_arg
    advice <- if (parts[["start"]] > 0 && total - parts[["start"]] <= limit$bytes)
      "give 'z_init' (the default start alone needs that much)" else
        "fit a smaller network"
  }
  shown <- parts[parts > 0]
  given <- switch(arg, iterations = values$iterations, chains = values$chains,
                  dim = values$dim, covariates = values$blocks - (values$own_blocks %||% 0),
                  values$n)
  stop(sprintf(paste("%s(): '%s' (%s) makes the call need an estimated %s of memory (%s),",
                     "more than the limit of %s (%s); %s, or raise the limit with",
                     "options(korvane.max_memory = <bytes>)."),
               fn, arg, format(given), format_bytes(total),
               paste(names(shown), vapply(shown, format_bytes, ""), collapse = ", "),
               format_bytes(limit$bytes), limit$source, advice), call. = FALSE)
}
