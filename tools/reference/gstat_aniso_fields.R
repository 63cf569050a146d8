#!/usr/bin/env Rscript
# Fields with a known geometric anisotropy for the anisotropy fit's tests
# (tests/batch/anisotropy_fit_test.cpp): unconditional Gaussian simulations by R's gstat at
# random places, fixed seeds.
#
# Install (Debian 12, as root):  apt-get install -y r-cran-gstat r-cran-sp
# Run from the repository root:  Rscript tools/reference/gstat_aniso_fields.R
# Writes tests/data/aniso/<name>.csv with the columns x, y, z. The tests do not need R.
#
# gstat's anis = c(azimuth, ratio): the long axis at the azimuth (degrees clockwise from
# north) with the model's range, the short axis with range x ratio. In the program's terms:
# Azimuth = azimuth, Factor = ratio, range across the long axis = range x ratio.
suppressPackageStartupMessages({
  library(sp)
  library(gstat)
})
fields <- list(
  az30_f05 = list(seed = 21, azimuth = 30, ratio = 0.5),
  az120_f05 = list(seed = 12, azimuth = 120, ratio = 0.5),
  isotropic = list(seed = 13, azimuth = 0, ratio = 1)
)
dir.create("tests/data/aniso", showWarnings = FALSE, recursive = TRUE)
for (name in names(fields)) {
  f <- fields[[name]]
  set.seed(f$seed)
  n <- 700
  pts <- data.frame(x = round(runif(n, 0, 1000), 3), y = round(runif(n, 0, 1000), 3))
  coordinates(pts) <- ~ x + y
  m <- vgm(psill = 1, model = "Sph", range = 400, nugget = 0.02, anis = c(f$azimuth, f$ratio))
  g <- gstat(formula = z ~ 1, locations = ~ x + y, dummy = TRUE, beta = 10, model = m, nmax = 40)
  s <- predict(g, newdata = pts, nsim = 1, debug.level = 0)
  out <- data.frame(x = coordinates(s)[, 1], y = coordinates(s)[, 2], z = round(s$sim1, 6))
  write.csv(out, sprintf("tests/data/aniso/%s.csv", name), row.names = FALSE, quote = FALSE)
}
