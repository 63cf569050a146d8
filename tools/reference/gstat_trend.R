#!/usr/bin/env Rscript
# Reference results of R's gstat for kriging with a trend and with an external drift, for
# tests/core/estimate/trend_test.cpp. The tests do not need R.
#
# Install (Debian 12, as root):  apt-get install -y r-cran-gstat r-cran-sp gdal-bin
# Run from the repository root:  Rscript tools/reference/gstat_trend.R
#
# Universal kriging with gstat's krige(z ~ x + y, ...) (linear) and
# krige(z ~ x + y + I(x^2) + I(x*y) + I(y^2), ...) (quadratic), globally and with nmax; the
# leave-one-out krige.cv with the same formulas; kriging with an external drift,
# krige(z ~ drift, ...), alone and with the linear trend, the drift read from
# tests/data/trend/drift.tif, a raster of a smooth function that this script writes as text
# and converts with gdal_translate (the value at a place is that of the cell containing it).
# The Meuse coordinates are shifted by (180000, 331000) for gstat (kriging does not depend on
# a shift: the distances and the span of the drift functions are the same) so that its
# quadratic terms stay well-conditioned; the files hold the coordinates unshifted.
#
# Each file: id (the target's number, or the sample's for the cross-validations), x, y, pred,
# var; for the log case also lagrange (the sum of m_l f_l(x0) of the system in its semivariogram
# form, solved here in R) and est = exp(pred + var / 2 - lagrange). Models in the program's
# terms (nugget, spherical contribution and range) in models.csv, one row per case name.
suppressPackageStartupMessages({
  library(sp)
  library(gstat)
})

num <- function(x) sprintf("%.17g", x)
out_dir <- "tests/data/trend"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

write_case <- function(name, cols) {
  header <- paste(names(cols), collapse = ",")
  body <- do.call(paste, c(lapply(cols, num), sep = ","))
  writeLines(c(header, body), file.path(out_dir, paste0(name, ".csv")))
}

# The drift raster: 100 m cells, west edge 178000.5, north edge 334000.5, 40 x 50 cells.
r_x0 <- 178000.5
r_y0 <- 334000.5
r_cell <- 100
r_cols <- 40
r_rows <- 50
drift_fn <- function(x, y) sin((x - 178000) / 700) + cos((y - 329000) / 900) + 0.0004 * (x - 178000)
centre_x <- r_x0 + (seq_len(r_cols) - 0.5) * r_cell
centre_y <- r_y0 - (seq_len(r_rows) - 0.5) * r_cell
cells <- outer(centre_y, centre_x, function(y, x) drift_fn(x, y))  # row 1 north
asc <- file.path(tempdir(), "drift.asc")
writeLines(c(sprintf("ncols %d", r_cols), sprintf("nrows %d", r_rows), sprintf("xllcorner %s", num(r_x0)),
             sprintf("yllcorner %s", num(r_y0 - r_rows * r_cell)), sprintf("cellsize %d", r_cell),
             "NODATA_value -9999",
             apply(cells, 1, function(row) paste(num(row), collapse = " "))), asc)
# AAIGRID_DATATYPE: the text read as 64-bit reals (GDAL reads it as 32-bit ones otherwise).
stopifnot(system2("gdal_translate", c("-q", "--config", "AAIGRID_DATATYPE", "Float64", "-of", "GTiff", asc,
                                      file.path(out_dir, "drift.tif"))) == 0)
drift_at <- function(x, y) {
  col <- floor((x - r_x0) / r_cell) + 1
  row <- floor((r_y0 - y) / r_cell) + 1
  stopifnot(all(col >= 1 & col <= r_cols & row >= 1 & row <= r_rows))
  cells[cbind(row, col)]
}

sets <- list(
  meuse = list(file = "examples/meuse.csv", shift = c(180000, 331000),
               x0 = 178553.7, dx = 300, nx = 9, y0 = 329701.9, dy = 400, ny = 10,
               on = c(1, 7, 42, 100, 133)),
  jura = list(file = "examples/jura_pred.csv", shift = c(0, 0),
              x0 = 0.5137, dx = 0.4013, nx = 11, y0 = 0.6271, dy = 0.4117, ny = 12,
              on = c(1, 7, 42, 100, 200))
)
load_set <- function(s) {
  d <- read.csv(s$file)[, 1:3]
  names(d) <- c("x", "y", "z")
  grid <- expand.grid(x = s$x0 + s$dx * (0:(s$nx - 1)), y = s$y0 + s$dy * (0:(s$ny - 1)))
  targets <- rbind(grid, d[s$on, c("x", "y")])
  rownames(targets) <- NULL
  list(d = d, targets = targets)
}
shifted <- function(p, shift, extra = NULL) {
  out <- data.frame(x = p$x - shift[1], y = p$y - shift[2])
  if (!is.null(p$z)) out$z <- p$z
  if (!is.null(extra)) out <- cbind(out, extra)
  coordinates(out) <- ~ x + y
  out
}
# Targets whose k-th and (k+1)-th nearest samples are equally far (within 1e-9) are left out:
# the choice of neighbours is arbitrary there.
untied <- function(d, targets, k, leave_out = FALSE) {
  vapply(seq_len(nrow(targets)), function(t) {
    h <- sqrt((d$x - targets$x[t])^2 + (d$y - targets$y[t])^2)
    if (leave_out) h <- h[-t]
    h <- sort(h)
    !is.finite(k) || h[k + 1] - h[k] > 1e-9 * h[k + 1]
  }, logical(1))
}

formulas <- list(linear = z ~ x + y, quadratic = z ~ x + y + I(x^2) + I(x * y) + I(y^2))
models <- list(meuse = c(nugget = 20000, c = 90000, a = 1000), jura = c(nugget = 10, c = 50, a = 1.2))
vg <- function(m) vgm(psill = m[["c"]], model = "Sph", range = m[["a"]], nugget = m[["nugget"]])
model_rows <- character(0)
add_model <- function(name, m) {
  model_rows <<- c(model_rows, sprintf("%s,%s,%s,%s", name, num(m[["nugget"]]), num(m[["c"]]), num(m[["a"]])))
}

cases <- list(list("meuse", "linear", Inf), list("meuse", "linear", 16), list("meuse", "quadratic", Inf),
              list("meuse", "quadratic", 24), list("jura", "linear", Inf), list("jura", "quadratic", 32))
for (cs in cases) {
  set <- cs[[1]]; trend <- cs[[2]]; nmax <- cs[[3]]
  s <- sets[[set]]
  l <- load_set(s)
  keep <- untied(l$d, l$targets, nmax)
  tg <- l$targets[keep, ]
  r <- krige(formulas[[trend]], shifted(l$d, s$shift), shifted(tg, s$shift), model = vg(models[[set]]),
             nmax = nmax, debug.level = 0)
  name <- sprintf("%s_%s%s", set, trend, if (is.finite(nmax)) sprintf("_k%d", nmax) else "")
  write_case(name, list(id = which(keep), x = tg$x, y = tg$y, pred = r$var1.pred, var = r$var1.var))
  add_model(name, models[[set]])
}

cv_cases <- list(list("meuse", "linear", Inf), list("meuse", "quadratic", 16), list("jura", "linear", Inf))
for (cs in cv_cases) {
  set <- cs[[1]]; trend <- cs[[2]]; nmax <- cs[[3]]
  s <- sets[[set]]
  l <- load_set(s)
  cv <- krige.cv(formulas[[trend]], shifted(l$d, s$shift), model = vg(models[[set]]), nmax = nmax,
                 nfold = nrow(l$d), verbose = FALSE)
  keep <- untied(l$d, l$d, nmax, leave_out = TRUE)
  name <- sprintf("%s_%s_cv%s", set, trend, if (is.finite(nmax)) sprintf("_k%d", nmax) else "")
  write_case(name, list(id = which(keep), x = l$d$x[keep], y = l$d$y[keep], pred = cv$var1.pred[keep],
                        var = cv$var1.var[keep]))
  add_model(name, models[[set]])
}

# The external drift (Meuse only: the raster covers it), alone and with the linear trend.
s <- sets$meuse
l <- load_set(s)
l$d$drift <- drift_at(l$d$x, l$d$y)
tg <- l$targets
tg$drift <- drift_at(tg$x, tg$y)
drift_model <- c(nugget = 25000, c = 80000, a = 900)
for (cs in list(list("drift", z ~ drift, Inf), list("drift_k16", z ~ drift, 16),
                list("drift_linear", z ~ x + y + drift, Inf))) {
  keep <- untied(l$d, tg, cs[[3]])
  r <- krige(cs[[2]], shifted(l$d, s$shift, data.frame(drift = l$d$drift)),
             shifted(tg[keep, ], s$shift, data.frame(drift = tg$drift[keep])), model = vg(drift_model),
             nmax = cs[[3]], debug.level = 0)
  write_case(paste0("meuse_", cs[[1]]), list(id = which(keep), x = tg$x[keep], y = tg$y[keep],
                                             pred = r$var1.pred, var = r$var1.var))
  add_model(paste0("meuse_", cs[[1]]), drift_model)
}
cv <- krige.cv(z ~ drift, shifted(l$d, s$shift, data.frame(drift = l$d$drift)), model = vg(drift_model),
               nfold = nrow(l$d), verbose = FALSE)
write_case("meuse_drift_cv", list(id = seq_len(nrow(l$d)), x = l$d$x, y = l$d$y, pred = cv$var1.pred,
                                  var = cv$var1.var))
add_model("meuse_drift_cv", drift_model)

# The logarithm with the linear trend: the Lagrange term sum_l m_l f_l(x0) from the system
# [G F; F^T 0] [w; m] = [g0; f0] (semivariogram form, gamma(0) = 0), solved in R.
sph <- function(h, a) ifelse(h >= a, 1, 1.5 * h / a - 0.5 * (h / a)^3)
gam <- function(h, m) ifelse(h == 0, 0, m[["nugget"]] + m[["c"]] * sph(h, m[["a"]]))
log_model <- c(nugget = 0.05, c = 0.45, a = 900)
lagrange_term <- function(xs, ys, x0, y0, m) {
  xs <- xs - s$shift[1]; ys <- ys - s$shift[2]; x0 <- x0 - s$shift[1]; y0 <- y0 - s$shift[2]
  k <- length(xs)
  G <- matrix(0, k + 3, k + 3)
  G[1:k, 1:k] <- gam(as.matrix(dist(cbind(xs, ys))), m)
  F <- cbind(1, xs, ys)
  G[1:k, k + 1:3] <- F
  G[k + 1:3, 1:k] <- t(F)
  h0 <- sqrt((xs - x0)^2 + (ys - y0)^2)
  if (any(h0 == 0)) return(0)
  f0 <- c(1, x0, y0)
  sum(solve(G, c(gam(h0, m), f0))[k + 1:3] * f0)
}
ld <- l$d
ld$z <- log(ld$z)
r <- krige(z ~ x + y, shifted(ld, s$shift), shifted(l$targets, s$shift), model = vg(log_model), debug.level = 0)
m <- vapply(seq_len(nrow(l$targets)), function(t) lagrange_term(ld$x, ld$y, l$targets$x[t], l$targets$y[t], log_model), 0)
write_case("meuse_log_linear", list(id = seq_len(nrow(l$targets)), x = l$targets$x, y = l$targets$y,
                                    pred = r$var1.pred, var = r$var1.var, lagrange = m,
                                    est = exp(r$var1.pred + r$var1.var / 2 - m)))
add_model("meuse_log_linear", log_model)
n <- nrow(ld)
cv <- krige.cv(z ~ x + y, shifted(ld, s$shift), model = vg(log_model), nfold = n, verbose = FALSE)
m <- vapply(seq_len(n), function(i) lagrange_term(ld$x[-i], ld$y[-i], ld$x[i], ld$y[i], log_model), 0)
write_case("meuse_log_linear_cv", list(id = seq_len(n), x = ld$x, y = ld$y, pred = cv$var1.pred,
                                       var = cv$var1.var, lagrange = m,
                                       est = exp(cv$var1.pred + cv$var1.var / 2 - m)))
add_model("meuse_log_linear_cv", log_model)

writeLines(c("case,nugget,contribution,range", model_rows), file.path(out_dir, "models.csv"))
