# Pictures of a fit: the positions (a posterior summary, with the ties, groups and
# the cluster model's components) and the trace plots.

model_title <- function(x) {
  if (inherits(x, "korvane_lpcm")) sprintf("Latent position cluster model, %d group%s",
                                           x$groups, if (x$groups == 1L) "" else "s")
  else if (inherits(x, "korvane_lpm_aligned")) "Latent position model (aligned sampler)"
  else "Latent position model"
}

# Positions to show: the posterior mean, or the last draw. The aligned and cluster
# samplers store draws aligned onto z_init; the plain sampler's draws are first
# Procrustes-aligned onto its highest-likelihood draw, since positions are identified
# only up to rotation, reflection and translation.
posterior_positions <- function(x, positions) {
  # A fit that kept only the running mean of its aligned draws, and the last state.
  if (is.null(x$positions))
    return(if (positions == "last") list(z = x$last_positions, label = "last draw") else
      list(z = x$position_mean, label = "posterior mean positions"))
  S <- dim(x$positions)[3]
  draw <- function(s) {
    z <- x$positions[, , s, drop = FALSE]
    dim(z) <- dim(z)[1:2]
    z
  }
  if (positions == "last") return(list(z = draw(S), label = "last draw"))
  if (isTRUE(x$aligned)) {
    shape <- dim(x$positions)
    z <- matrix(rowMeans(matrix(x$positions, shape[1L] * shape[2L], S)), shape[1L],
                shape[2L], dimnames = dimnames(x$positions)[1:2])
    return(list(z = z, label = "posterior mean positions"))
  }
  reference <- draw(which.max(x$loglik))
  total <- 0
  for (s in seq_len(S)) total <- total + align_onto(draw(s), reference)
  list(z = total / S, label = "posterior mean of the Procrustes-aligned draws")
}

# Procrustes alignment, or only the translation onto the reference's centroid where
# no unique rotation exists.
align_onto <- function(z, reference) {
  tryCatch(procrustes_align(z, reference), error = function(e)
    sweep(z, 2L, colMeans(z) - colMeans(reference)))
}

# Up to this many nodes the plot labels them and draws full-size symbols by default;
# beyond, labels would hide the picture and their placement costs O(n^2).
plot_label_max_nodes <- 100L
# Ties beyond the first of these counts are drawn translucent, and beyond the second
# only an evenly spread subset of that many is drawn: the picture of a dense mass of
# ties does not change, and the device's time stays bounded.
plot_blend_ties <- 2000L
plot_max_ties <- 50000L

# The ties drawn and their colour: every tie up to plot_max_ties, else every k-th
# (no random draw, so plotting leaves the random stream alone); translucent beyond
# plot_blend_ties, the more so the more ties are drawn.
plot_ties <- function(edges) {
  total <- nrow(edges)
  if (total > plot_max_ties)
    edges <- edges[unique(round(seq(1, total, length.out = plot_max_ties))), , drop = FALSE]
  shown <- nrow(edges)
  alpha <- if (shown <= plot_blend_ties) 1 else max(0.08, sqrt(plot_blend_ties / shown))
  list(edges = edges, col = grDevices::adjustcolor("grey60", alpha.f = alpha))
}

plot_positions <- function(x, positions = c("mean", "last"), groups = NULL, col = NULL,
                           cex = NULL, labels = NULL, legend = TRUE, main = NULL,
                           xlab = NULL, ylab = NULL, ...) {
  fn <- "plot"
  if (!is.character(positions) || !all(positions %in% c("mean", "last")))
    fail(fn, "positions", "must be \"mean\" or \"last\"", positions)
  positions <- positions[1]
  legend <- check_flag(legend, fn, "legend")
  cluster <- inherits(x, "korvane_lpcm")
  if (cluster && is.null(x$membership_probabilities)) x <- relabel_draws(x)
  shown <- posterior_positions(x, positions)
  z <- shown$z
  node_group <- node_groups(x, groups, fn)
  palette <- group_palette(node_group, col, fn)
  fill <- if (is.null(node_group)) (col %||% "#7fa7d9") else palette[as.integer(node_group)]
  main <- main %||% paste(model_title(x), shown$label, sep = "\n")
  small <- x$n_nodes <= plot_label_max_nodes
  labels <- labels %||% small
  cex <- cex %||% if (small) 1.8 else max(0.3, 1.8 * sqrt(plot_label_max_nodes / x$n_nodes))
  labels_text <- if (isTRUE(labels)) node_labels(x) else if (is.character(labels) ||
    is.numeric(labels)) as.character(rep_len(labels, x$n_nodes)) else NULL

  if (ncol(z) == 1L) {
    plot_line_positions(z[, 1], fill, cex, labels_text, main, xlab, ylab, ...)
  } else {
    components <- if (cluster) component_summary(x) else NULL
    extent <- rbind(z[, 1:2, drop = FALSE], if (!is.null(components)) components$box)
    args <- utils::modifyList(list(x = extent, type = "n", asp = 1,
                                   xlab = xlab %||% "latent dimension 1",
                                   ylab = ylab %||% "latent dimension 2", main = main,
                                   cex.main = 0.95), list(...))
    do.call(graphics::plot, args)
    ties <- plot_ties(x$edges)
    e <- ties$edges
    graphics::segments(z[e[, 1], 1], z[e[, 1], 2], z[e[, 2], 1], z[e[, 2], 2],
                       col = ties$col)
    if (!is.null(components)) draw_components(components, palette)
    graphics::points(z[, 1:2, drop = FALSE], pch = 21, cex = cex, bg = fill,
                     lwd = if (small) 1 else 0.5)
    if (!is.null(labels_text)) place_labels(z[, 1:2, drop = FALSE], labels_text, cex)
  }
  if (legend && !is.null(node_group))
    group_legend(z, node_group, palette, cex, components = cluster && ncol(z) > 1L)
  invisible(z)
}

# Group of every node: the groups given, else the cluster model's most probable
# component, else none.
node_groups <- function(x, groups, fn) {
  if (!is.null(groups)) {
    if (length(groups) != x$n_nodes || anyNA(groups))
      fail(fn, "groups", sprintf("must give a group for each of the %d nodes", x$n_nodes),
           groups)
    return(if (is.factor(groups)) droplevels(groups) else factor(groups))
  }
  if (!inherits(x, "korvane_lpcm")) return(NULL)
  best <- max.col(x$membership_probabilities, ties.method = "first")
  factor(paste("group", best), levels = paste("group", seq_len(x$groups)))
}

group_palette <- function(node_group, col, fn) {
  if (is.null(node_group)) return(NULL)
  k <- nlevels(node_group)
  if (is.null(col)) return(grDevices::hcl.colors(max(k, 2L), "Dark 3")[seq_len(k)])
  if (length(col) != k)
    fail(fn, "col", sprintf("must give one colour per group (%d) when nodes are grouped", k),
         col)
  col
}

# One dimension: positions along the axis, one row per node in position order.
plot_line_positions <- function(z, fill, cex, labels_text, main, xlab, ylab, ...) {
  n <- length(z)
  rank_of <- rank(z, ties.method = "first")
  args <- utils::modifyList(list(x = z, y = rank_of, type = "n", yaxt = "n",
                                 xlab = xlab %||% "latent position", ylab = ylab %||% "",
                                 main = main, cex.main = 0.95,
                                 xlim = range(z) + c(-0.08, 0.08) * diff(range(z, 0, 1))),
                            list(...))
  do.call(graphics::plot, args)
  graphics::abline(h = rank_of, col = "grey92")
  graphics::points(z, rank_of, pch = 21, cex = cex, bg = rep_len(fill, n))
  if (!is.null(labels_text))
    graphics::text(z, rank_of, labels_text, pos = 4, offset = 0.8, cex = 0.7)
}

# Posterior means of the component centres and the one-standard-deviation radii,
# with the box that keeps every circle inside the plot.
component_summary <- function(x) {
  centres <- t(apply(x$means, c(2, 3), mean))
  if (ncol(centres) < 2L) centres <- cbind(centres, 0)
  centres <- centres[, 1:2, drop = FALSE]
  radius <- sqrt(colMeans(x$variances))
  box <- rbind(centres - radius, centres + radius)
  list(centres = centres, radius = radius, box = box)
}

draw_components <- function(components, palette) {
  angle <- seq(0, 2 * pi, length.out = 100)
  for (g in seq_along(components$radius)) {
    colour <- palette[g]
    graphics::polygon(components$centres[g, 1] + components$radius[g] * cos(angle),
                      components$centres[g, 2] + components$radius[g] * sin(angle),
                      border = colour, col = grDevices::adjustcolor(colour, 0.12))
    graphics::points(components$centres[g, 1], components$centres[g, 2], pch = 3,
                     cex = 1.5, col = colour)
  }
}

# A legend of the groups in the plot corner where it covers the fewest nodes.
group_legend <- function(z, node_group, palette, cex, components) {
  if (ncol(z) == 1L) z <- cbind(z, rank(z[, 1], ties.method = "first"))
  text <- sprintf("%s (%d)", levels(node_group), tabulate(node_group, nlevels(node_group)))
  args <- list(legend = c(text, if (components) "component mean, 1 sd circle"),
               pch = c(rep(21, length(text)), if (components) 3),
               pt.bg = c(palette, if (components) NA),
               col = c(rep("black", length(text)), if (components) "grey40"),
               pt.cex = c(rep(1.2, length(text)), if (components) 1),
               bg = grDevices::adjustcolor("white", 0.8), box.col = "grey80", cex = 0.75)
  corners <- c("topleft", "topright", "bottomleft", "bottomright")
  covered <- vapply(corners, function(corner) {
    box <- do.call(graphics::legend, c(list(corner), args, plot = FALSE))$rect
    sum(z[, 1] >= box$left & z[, 1] <= box$left + box$w &
          z[, 2] <= box$top & z[, 2] >= box$top - box$h)
  }, 0)
  do.call(graphics::legend, c(list(corners[which.min(covered)]), args))
}

# Node labels inside their points where the point stands free, else beside it in the
# first of eight directions whose box meets no placed label and no other point (the
# least crowded direction when every one does).
place_labels <- function(xy, labels, cex) {
  size <- 0.6
  half_width <- graphics::strwidth(labels, cex = size) / 2
  w <- half_width + graphics::strwidth("n", cex = size) / 4
  h <- graphics::strheight(labels, cex = size) / 2 * 1.3
  # The point's radius in user units: pch 21 at cex 1 is about 0.375 of a character.
  r <- graphics::strwidth("M", cex = cex) * 0.45
  ry <- graphics::strheight("M", cex = cex) * 0.6
  n <- nrow(xy)
  placed <- matrix(NA_real_, 0, 4)
  overlap <- function(box, boxes) {
    if (!nrow(boxes)) return(0)
    dx <- pmax(0, pmin(box[2], boxes[, 2]) - pmax(box[1], boxes[, 1]))
    dy <- pmax(0, pmin(box[4], boxes[, 4]) - pmax(box[3], boxes[, 3]))
    sum(dx * dy)
  }
  point_boxes <- cbind(xy[, 1] - r, xy[, 1] + r, xy[, 2] - ry, xy[, 2] + ry)
  usr <- graphics::par("usr")
  # Area of a box outside the plotting region, which would clip its label.
  outside <- function(box) {
    width <- box[2] - box[1]
    height <- box[4] - box[3]
    inner_w <- max(0, min(box[2], usr[2]) - max(box[1], usr[1]))
    inner_h <- max(0, min(box[4], usr[4]) - max(box[3], usr[3]))
    width * height - inner_w * inner_h
  }
  directions <- rbind(c(1, 0), c(-1, 0), c(0, 1), c(0, -1),
                      c(1, 1), c(-1, 1), c(1, -1), c(-1, -1))
  at <- xy
  colour <- rep("black", n)
  # Crowded nodes first, so they get the free directions.
  near <- vapply(seq_len(n), function(i) sum(abs(xy[-i, 1] - xy[i, 1]) < 2 * r &
                                               abs(xy[-i, 2] - xy[i, 2]) < 2 * ry), 0)
  for (i in order(-near)) {
    others <- point_boxes[-i, , drop = FALSE]
    inside <- c(xy[i, 1] - r, xy[i, 1] + r, xy[i, 2] - h[i], xy[i, 2] + h[i])
    if (half_width[i] <= r * 1.2 && overlap(inside, others) == 0 && overlap(inside, placed) == 0) {
      placed <- rbind(placed, inside)
      next
    }
    best <- NULL
    best_cost <- Inf
    for (k in seq_len(nrow(directions))) {
      dx <- directions[k, 1] * (r + w[i])
      dy <- directions[k, 2] * (ry + h[i])
      box <- c(xy[i, 1] + dx - w[i], xy[i, 1] + dx + w[i],
               xy[i, 2] + dy - h[i], xy[i, 2] + dy + h[i])
      cost <- overlap(box, placed) + overlap(box, others) + 10 * outside(box)
      if (cost < best_cost) {
        best <- box
        best_cost <- cost
      }
      if (cost == 0) break
    }
    placed <- rbind(placed, best)
    at[i, ] <- c(mean(best[1:2]), mean(best[3:4]))
    colour[i] <- "grey20"
  }
  graphics::text(at[, 1], at[, 2], labels, cex = size, col = colour)
  invisible(at)
}

plot_traces <- function(x, main = NULL, xlab = NULL, ylab = NULL, ...) {
  series <- cbind(x$coefficients, `tie log-likelihood` = x$loglik)
  if (!is.null(x$log_target)) series <- cbind(series, `log target` = x$log_target)
  if (!is.null(ylab)) {
    if (length(ylab) != ncol(series))
      fail("plot", "ylab", sprintf("must give %d labels, one per panel", ncol(series)), ylab)
    colnames(series) <- ylab
  }
  iters <- draw_iterations(x)
  old <- graphics::par(mfrow = c(ncol(series), 1L), mar = c(3.2, 5.5, 0.8, 1),
                       oma = c(0, 0, 2, 0), mgp = c(2, 0.7, 0), las = 1)
  on.exit(graphics::par(old))
  for (k in seq_len(ncol(series))) {
    args <- utils::modifyList(list(x = iters, y = series[, k], type = "l",
                                   xlab = xlab %||% "iteration", ylab = "",
                                   cex.lab = 0.9), list(...))
    do.call(graphics::plot, args)
    # Horizontal tick labels need the panel's name further out than the default.
    graphics::mtext(colnames(series)[k], side = 2, line = 4, las = 0, cex = 0.75)
  }
  graphics::title(main %||% sprintf("Trace plots: %s", tolower(model_title(x))), outer = TRUE)
  series
}
