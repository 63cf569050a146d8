#!/usr/bin/env Rscript
# Reference fits by R's gstat of the program's own lag tables, for tests/core/model/fit_test.cpp.
#
# R's gstat is not needed to build or test the program; to refresh the references install it
# (Debian 12, as root) and run the driver, which writes the lag files first:
#   apt-get install -y r-cran-gstat r-cran-sp
#   tools/reference/gstat_fit.sh [build/tarvolin-batch]
# or this script alone:  Rscript tools/reference/gstat_fit.R CASES.csv OUT.csv
#
# CASES.csv has the columns case, lagfile (relative to CASES.csv), distmax. Each lag file is
# read as `tarvolin-batch variogram` writes pts_varexp.dat (a header, then "lag count
# meanDistance gamma", "None" for no value). The lags with a value, pairs and a mean distance
# above 0 (the lags the program's fit takes) become a gstatVariogram (np, dist, gamma,
# dir.hor = 0, dir.ver = 0, id = "var1"), not gstat's own bins. Each case is fitted with
# fit.variogram(v, vgm(psill, model, range, nugget), fit.method = 7) (weights np / dist^2) for
# Sph, Exp and Gau from two starts, and once more with the nugget held (fit.sills = FALSE for
# it). Ranges are written as practical ranges: gstat's exponential range parameter is a third
# of it, its gaussian one the practical range / sqrt(3).
#
# OUT.csv, one line per fit: case, model (the program's name), start, held_nugget (empty when
# fitted), nugget, contribution, range (practical), sserr (attr(fit, "SSErr")), wsse_r (the
# weighted sum recomputed here from variogramLine), singular, warnings (";"-separated),
# converged (not singular, no warning, no error), inside (nugget and contribution >= 0,
# 0 < range <= 2 x distmax).
suppressPackageStartupMessages({
  library(sp)
  library(gstat)
})

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript gstat_fit.R CASES.csv OUT.csv")
cases <- read.csv(args[1], stringsAsFactors = FALSE)
base <- dirname(args[1])

read_lags <- function(path) {
  lines <- readLines(path, warn = FALSE)[-1]
  lines <- lines[nchar(lines) > 4]
  f <- strsplit(lines, " ", fixed = TRUE)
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

models <- c(Sph = "Spherical", Exp = "Exponential", Gau = "Gaussian")
to_gstat <- c(Sph = 1, Exp = 1 / 3, Gau = 1 / sqrt(3))  # gstat range = practical x this
num <- function(x) sprintf("%.17g", x)

fit_one <- function(v, model, start, held) {
  warns <- character(0)
  nugget <- if (is.na(held)) start$nugget else held
  m0 <- vgm(psill = start$psill, model = model, range = start$range * to_gstat[[model]], nugget = nugget)
  fit <- withCallingHandlers(
    tryCatch(fit.variogram(v, m0, fit.method = 7, fit.sills = c(is.na(held), TRUE)),
             error = function(e) e),
    warning = function(w) {
      warns <<- c(warns, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  if (inherits(fit, "error"))
    return(list(nugget = NA, psill = NA, range = NA, sserr = NA, wsse = NA, singular = NA,
                warns = c(warns, conditionMessage(fit)), error = TRUE))
  # variogramLine refuses a negative range, which a fit that went astray can reach.
  wsse <- if (fit$range[2] > 0) {
    line <- variogramLine(fit, dist_vector = v$dist)
    sum(v$np / v$dist^2 * (v$gamma - line$gamma)^2)
  } else NA
  list(nugget = fit$psill[1], psill = fit$psill[2], range = fit$range[2] / to_gstat[[model]],
       sserr = attr(fit, "SSErr"), wsse = wsse,
       singular = attr(fit, "singular"), warns = warns, error = FALSE)
}

rows <- list()
for (k in seq_len(nrow(cases))) {
  cs <- cases[k, ]
  v <- read_lags(file.path(base, cs$lagfile))
  g <- v$gamma
  starts <- list(
    a = list(nugget = g[1] / 2, psill = max(g) - g[1] / 2, range = max(v$dist) / 2),
    b = list(nugget = 0.1 * max(g), psill = 0.9 * max(g), range = max(v$dist) / 4))
  held <- signif(g[1] / 2, 3)
  runs <- list(list("a", NA), list("b", NA), list("a", held))
  for (model in names(models)) {
    for (r in runs) {
      f <- fit_one(v, model, starts[[r[[1]]]], r[[2]])
      converged <- !f$error && !f$singular && length(f$warns) == 0
      inside <- !f$error && f$nugget >= 0 && f$psill >= 0 && f$range > 0 && f$range <= 2 * cs$distmax
      rows[[length(rows) + 1]] <- data.frame(
        case = cs$case, model = models[[model]], start = r[[1]],
        held_nugget = if (is.na(r[[2]])) "" else num(r[[2]]),
        nugget = num(f$nugget), contribution = num(f$psill), range = num(f$range),
        sserr = num(f$sserr), wsse_r = num(f$wsse), singular = f$singular,
        warnings = gsub(",", ";", paste(unique(f$warns), collapse = "; ")),
        converged = converged, inside = isTRUE(inside))
    }
  }
}
write.csv(do.call(rbind, rows), args[2], row.names = FALSE, quote = FALSE)
