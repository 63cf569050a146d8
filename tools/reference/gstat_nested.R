#!/usr/bin/env Rscript
# Reference results of R's gstat for nested models and the Circular, Pentaspherical and Matern
# families, for tests/core/kriging/nested_test.cpp and tests/core/model/nestedfit_test.cpp.
#
# Install (Debian 12, as root):  apt-get install -y r-cran-gstat r-cran-sp
# Run from the repository root:  Rscript tools/reference/gstat_nested.R
# The tests do not need R.
#
# Models in the program's own terms (nugget, then per structure family, contribution, range,
# smoothness): the range of a structure is its practical range for the asymptotic families.
# gstat's range parameter is range / 3 for Exp, range / sqrt(3) for Gau, the same range for
# Sph, Cir and Pen, and range / t for Mat with smoothness kappa, where t is the root of
# 2^(1-kappa) / Gamma(kappa) t^kappa K_kappa(t) = 0.05 (the shape reaches 95% at t).
#
# 1. Kriging (tests/data/nested/krige_<case>.csv: id, x, y, est, var): meuse.csv zinc with
#    each model of `kriging_cases`, globally and from the 16 nearest samples, at a grid of
#    9 x 11 nodes and at five samples.
# 2. Fits (tests/data/nested/gstat_nested_fits.csv): fit.variogram(fit.method = 7) of each
#    nested model of `fit_cases` to the program's own lag tables (tests/data/fit/*.dat, read
#    as tools/reference/gstat_fit.R reads them), from two starts; with the weighted sum of
#    squares recomputed from variogramLine, whether it converged, whether the result lies
#    inside the program's bounds (nugget, contributions >= 0, 0 < ranges <= 2 x distmax) and
#    whether its ranges are in the model's order (each no shorter than the one before).
suppressPackageStartupMessages({
  library(sp)
  library(gstat)
})

num <- function(x) sprintf("%.17g", x)
gname <- c(Spherical = "Sph", Exponential = "Exp", Gaussian = "Gau", Circular = "Cir",
           Pentaspherical = "Pen", Matern = "Mat")
matern_root <- function(kappa) {
  f <- function(t) 2^(1 - kappa) / gamma(kappa) * t^kappa * besselK(t, kappa) - 0.05
  uniroot(f, c(1e-6, 200), tol = 1e-14)$root
}
to_gstat <- function(family, range, kappa) {
  switch(family, Exponential = range / 3, Gaussian = range / sqrt(3),
         Matern = range / matern_root(kappa), range)
}
# A gstat model from the program's terms: structures is a list of list(family, c, range, kappa).
gstat_model <- function(nugget, structures) {
  m <- NULL
  for (k in seq_along(structures)) {
    s <- structures[[k]]
    kap <- if (is.null(s$kappa)) 0.5 else s$kappa
    r <- to_gstat(s$family, s$range, kap)
    m <- if (k == 1) vgm(psill = s$c, model = gname[[s$family]], range = r, nugget = nugget, kappa = kap)
         else vgm(psill = s$c, model = gname[[s$family]], range = r, kappa = kap, add.to = m)
  }
  m
}
S <- function(family, c, range, kappa = NULL) list(family = family, c = c, range = range, kappa = kappa)

dir.create("tests/data/nested", showWarnings = FALSE, recursive = TRUE)

# 1. Kriging.
kriging_cases <- list(
  sph_sph = list(nugget = 20000, s = list(S("Spherical", 40000, 400), S("Spherical", 100000, 1300))),
  exp_sph_gau = list(nugget = 10000, s = list(S("Exponential", 30000, 300), S("Spherical", 60000, 900),
                                               S("Gaussian", 40000, 1500))),
  circular = list(nugget = 15000, s = list(S("Circular", 120000, 1000))),
  pentaspherical = list(nugget = 15000, s = list(S("Pentaspherical", 120000, 1100))),
  matern15 = list(nugget = 20000, s = list(S("Matern", 120000, 1200, 1.5))),
  matern_sph = list(nugget = 5000, s = list(S("Matern", 50000, 500, 0.3), S("Spherical", 80000, 1200)))
)
d <- read.csv("examples/meuse.csv")[, 1:3]
names(d) <- c("x", "y", "z")
samples <- d
coordinates(samples) <- ~ x + y
grid <- expand.grid(x = 178553.7 + 300 * (0:8), y = 329601.9 + 400 * (0:10))
targets <- rbind(grid, d[c(1, 7, 42, 100, 133), c("x", "y")])
rownames(targets) <- NULL
pts <- targets
coordinates(pts) <- ~ x + y
lines <- "case,nugget,structures"
for (name in names(kriging_cases)) {
  cs <- kriging_cases[[name]]
  desc <- paste(vapply(cs$s, function(s) paste(s$family, num(s$c), num(s$range),
                                               num(if (is.null(s$kappa)) 0.5 else s$kappa)), ""),
                collapse = ";")
  lines <- c(lines, paste(name, num(cs$nugget), desc, sep = ","))
  m <- gstat_model(cs$nugget, cs$s)
  for (nmax in c(Inf, 16)) {
    r <- krige(z ~ 1, samples, pts, model = m, nmax = nmax, debug.level = 0)
    path <- sprintf("tests/data/nested/krige_%s_%s.csv", name, if (is.finite(nmax)) "k16" else "global")
    writeLines(c("id,x,y,est,var", sprintf("%d,%.17g,%.17g,%.17g,%.17g", seq_len(nrow(targets)),
                                           targets$x, targets$y, r$var1.pred, r$var1.var)), path)
  }
}
writeLines(lines, "tests/data/nested/krige_cases.csv")

# 2. Fits.
read_lags <- function(path) {
  l <- readLines(path, warn = FALSE)[-1]
  l <- l[nchar(l) > 4]
  f <- strsplit(l, " ", fixed = TRUE)
  np <- as.numeric(sapply(f, `[`, 2))
  dist <- as.numeric(sapply(f, `[`, 3))
  g <- sapply(f, `[`, 4)
  keep <- g != "None" & np > 0 & dist > 0
  v <- data.frame(np = np[keep], dist = dist[keep], gamma = as.numeric(g[keep]),
                  dir.hor = 0, dir.ver = 0, id = factor("var1"))
  class(v) <- c("gstatVariogram", "data.frame")
  attr(v, "direct") <- data.frame(id = "var1", is.direct = TRUE)
  v
}
cases <- read.csv("tests/data/fit/cases.csv", stringsAsFactors = FALSE)
fit_cases <- list(c("Spherical", "Spherical"), c("Exponential", "Spherical"),
                  c("Spherical", "Gaussian"), c("Exponential", "Spherical", "Spherical"))
rows <- list()
for (k in seq_len(nrow(cases))) {
  cs <- cases[k, ]
  if (!(cs$case %in% c("jura_default", "meuse_default", "synth_lags30"))) next
  v <- read_lags(file.path("tests/data/fit", cs$lagfile))
  g <- v$gamma
  hmax <- max(v$dist)
  for (fams in fit_cases) {
    K <- length(fams)
    for (start in c("a", "b")) {
      fr <- if (start == "a") seq_len(K) / (K + 1) else seq_len(K) / (K + 1) * 1.5
      st <- lapply(seq_len(K), function(i) S(fams[i], (max(g) - g[1] / 2) / K, fr[i] * hmax))
      m0 <- gstat_model(g[1] / 2, st)
      warns <- character(0)
      fit <- withCallingHandlers(tryCatch(fit.variogram(v, m0, fit.method = 7), error = function(e) e),
                                 warning = function(w) {
                                   warns <<- c(warns, conditionMessage(w))
                                   invokeRestart("muffleWarning")
                                 })
      if (inherits(fit, "error")) next
      scale <- vapply(seq_len(K), function(i) to_gstat(fams[i], 1, 0.5), 0)
      ranges <- fit$range[-1] / scale
      wsse <- if (all(fit$range[-1] > 0)) {
        line <- variogramLine(fit, dist_vector = v$dist)
        sum(v$np / v$dist^2 * (v$gamma - line$gamma)^2)
      } else NA
      converged <- !attr(fit, "singular") && length(warns) == 0
      inside <- all(fit$psill >= 0) && all(ranges > 0) && all(ranges <= 2 * cs$distmax)
      ordered <- all(diff(ranges) >= 0)
      rows[[length(rows) + 1]] <- data.frame(
        case = cs$case, model = paste(fams, collapse = "+"), start = start, nugget = num(fit$psill[1]),
        contributions = paste(num(fit$psill[-1]), collapse = ";"), ranges = paste(num(ranges), collapse = ";"),
        wsse_r = num(wsse), converged = converged, inside = isTRUE(inside), ordered = isTRUE(ordered))
    }
  }
}
write.csv(do.call(rbind, rows), "tests/data/nested/gstat_nested_fits.csv", row.names = FALSE, quote = FALSE)
