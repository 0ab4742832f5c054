# The karate club laid out by Kamada-Kawai annealing (targets: hop counts) and by the
# Fruchterman-Reingold force method, side by side, coloured by faction.
net <- karate_network()
kk <- layout_kamada_kawai(net$edges)
fr <- layout_fruchterman_reingold(net$edges)

draw_layout <- function(xy, title_text) {
  plot(xy, type = "n", asp = 1, axes = FALSE, xlab = "", ylab = "", main = title_text)
  segments(xy[net$edges[, 1], 1], xy[net$edges[, 1], 2],
           xy[net$edges[, 2], 1], xy[net$edges[, 2], 2], col = "grey70")
  points(xy, pch = 21, cex = 2.6, bg = faction_colours[net$factions])
  text(xy, labels = seq_len(nrow(xy)), cex = 0.7)
}

# Mean drawn length of the ties relative to that of all pairs: small is tidy.
tie_ratio <- function(xy) {
  d <- as.matrix(stats::dist(xy))
  mean(d[net$edges]) / mean(d[upper.tri(d)])
}

file <- file.path(out_dir, "layouts.png")
png(file, width = 1400, height = 720, res = 110)
par(mfrow = c(1, 2), mar = c(1, 1, 3, 1))
draw_layout(kk, "Kamada-Kawai (hop-count targets)")
draw_layout(fr, "Fruchterman-Reingold")
legend("topright", faction_names, pch = 21, pt.bg = faction_colours, pt.cex = 1.6,
       bty = "n")
dev.off()

cat("\nLayouts of the karate club (34 members, 78 ties)\n")
cat(sprintf("  Kamada-Kawai:         mean tie length / mean pair distance = %.2f\n",
            tie_ratio(kk)))
cat(sprintf("  Fruchterman-Reingold: mean tie length / mean pair distance = %.2f\n",
            tie_ratio(fr)))
cat(sprintf("  written %s\n", file))
