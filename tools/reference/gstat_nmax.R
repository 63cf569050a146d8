# Reference results for ordinary kriging from the K nearest samples, computed with the R
# package gstat (krige with nmax = K), for tests/core/kriging/neighbourhood_test.cpp.
#
# Install (Debian 12, as root):  apt-get install -y r-cran-gstat r-cran-sp
# Run from the repository root:  Rscript tools/reference/gstat_nmax.R
# Writes tests/data/nmax/<set>_<model>_k<K>.csv with the columns id, x, y, est, var (the
# estimate and the kriging variance), one line per target point. The tests do not need R.
#
# Models in the program's own terms: gamma(h) = nugget + contribution * shape(h / range),
# gamma(0) = 0, range the practical range of the asymptotic models. gstat's range parameter
# is range / 3 for the exponential and range / sqrt(3) for the gaussian model; the spherical
# range is the same in both. No anisotropy.
#
# Targets: a grid of 15 x 17 nodes over each set, the places of a few samples, and points
# just beside a few samples. A target whose K-th and (K+1)-th nearest samples are equally far
# (within 1e-9 relative) is left out: there the choice of neighbours is arbitrary.
suppressPackageStartupMessages({
  library(sp)
  library(gstat)
})

sets <- list(
  jura = list(file = "examples/jura_pred.csv", nugget = 12, contribution = 71, range = 1.4,
              x0 = 0.5137, dx = 0.3013, y0 = 0.6271, dy = 0.3117),
  meuse = list(file = "examples/meuse.csv", nugget = 10000, contribution = 120000, range = 900,
               x0 = 178553.7, dx = 201.3, y0 = 329601.9, dy = 247.1)
)
models <- list(
  spherical = list(name = "Sph", scale = 1),
  exponential = list(name = "Exp", scale = 1 / 3),
  gaussian = list(name = "Gau", scale = 1 / sqrt(3))
)
neighbours <- c(16, 64)
on_samples <- c(1, 7, 42, 100, 133, 150)

dir.create("tests/data/nmax", showWarnings = FALSE, recursive = TRUE)
for (set_name in names(sets)) {
  s <- sets[[set_name]]
  d <- read.csv(s$file)[, 1:3]
  names(d) <- c("x", "y", "z")
  grid <- expand.grid(x = s$x0 + s$dx * (0:14), y = s$y0 + s$dy * (0:16))
  extent <- sqrt(diff(range(d$x))^2 + diff(range(d$y))^2)
  on <- d[on_samples, c("x", "y")]
  beside <- data.frame(x = on$x + c(1e-6, 1e-3, 1e-2) * extent, y = on$y - c(0, 1e-3, 5e-3) * extent)
  targets <- rbind(grid[, c("x", "y")], on, beside)
  rownames(targets) <- NULL
  samples <- d
  coordinates(samples) <- ~ x + y
  for (k in neighbours) {
    keep <- vapply(seq_len(nrow(targets)), function(t) {
      h <- sort(sqrt((d$x - targets$x[t])^2 + (d$y - targets$y[t])^2))
      h[k + 1] - h[k] > 1e-9 * h[k + 1]
    }, logical(1))
    pts <- targets[keep, ]
    coordinates(pts) <- ~ x + y
    for (model_name in names(models)) {
      m <- models[[model_name]]
      v <- vgm(psill = s$contribution, model = m$name, range = s$range * m$scale, nugget = s$nugget)
      r <- krige(z ~ 1, samples, pts, model = v, nmax = k, debug.level = 0)
      out <- data.frame(id = seq_len(sum(keep)), x = targets$x[keep], y = targets$y[keep],
                        est = r$var1.pred, var = r$var1.var)
      path <- sprintf("tests/data/nmax/%s_%s_k%d.csv", set_name, model_name, k)
      lines <- c("id,x,y,est,var",
                 sprintf("%d,%.17g,%.17g,%.17g,%.17g", out$id, out$x, out$y, out$est, out$var))
      writeLines(lines, path)
      cat(sprintf("%s: %d targets (%d left out for ties)\n", path, sum(keep), sum(!keep)))
    }
  }
}
