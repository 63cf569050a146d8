#!/usr/bin/env Rscript
# Reference results of R's gstat for kriging a transformed attribute, for
# tests/core/estimate/transformed_test.cpp. The tests do not need R.
#
# Install (Debian 12, as root):  apt-get install -y r-cran-gstat r-cran-sp
# Run from the repository root:  Rscript tools/reference/gstat_transforms.R
#
# examples/meuse.csv zinc (z1), at a grid of 9 x 11 nodes and at five samples:
# - log_ok, log_ok_k16: ordinary kriging of log(z) (globally, from the 16 nearest samples);
#   the Lagrange multiplier m of the system in its semivariogram form
#   sum_j w_j gamma(x_i - x_j) + m = gamma(x_i - x_0), solved here in R, and the estimate
#   exp(y* + s2/2 - m).
# - log_sk: simple kriging of log(z) with mean 5.9 (krige(..., beta = 5.9)); exp(y* + s2/2).
# - nscore_sk: simple kriging with mean 0 of the normal scores (ties share the mean of their
#   scores); the estimate E[B(Y)], Y normal with mean y* and variance s2, B the linear
#   interpolation of (score, value) held at the ends, in closed form and checked here
#   against numerical integration.
# - indicator_ok: ordinary kriging of the indicator z <= 500, clipped to [0, 1].
# - log_cv: leave-one-out ordinary kriging of log(z) (krige.cv) with its Lagrange multipliers.
# Each file: id, x, y, pred (y*), var (s2), lagrange (computed for the log cases; 0 in the
# others, where no back-transform uses it), est, and for the log and normal score
# grids prob500 (probability above 500), q10 and q90 (quantiles 0.1 and 0.9).
suppressPackageStartupMessages({
  library(sp)
  library(gstat)
})

num <- function(x) sprintf("%.17g", x)
sph <- function(h, a) ifelse(h >= a, 1, 1.5 * h / a - 0.5 * (h / a)^3)
# The program's semivariogram: 0 at distance 0, nugget + c sph(h / a) beyond.
gam <- function(h, nugget, c, a) ifelse(h == 0, 0, nugget + c * sph(h, a))

d <- read.csv("examples/meuse.csv")[, 1:3]
names(d) <- c("x", "y", "z")
n <- nrow(d)
grid <- expand.grid(x = 178553.7 + 300 * (0:8), y = 329601.9 + 400 * (0:10))
targets <- rbind(grid, d[c(1, 7, 42, 100, 133), c("x", "y")])
rownames(targets) <- NULL
pts <- targets
coordinates(pts) <- ~ x + y

# The ordinary-kriging system of samples `idx` for target (x0, y0) in semivariogram form: the
# Lagrange multiplier m.
lagrange <- function(idx, x0, y0, nugget, c, a) {
  xs <- d$x[idx]
  ys <- d$y[idx]
  k <- length(idx)
  G <- matrix(0, k + 1, k + 1)
  G[1:k, 1:k] <- gam(as.matrix(dist(cbind(xs, ys))), nugget, c, a)
  G[1:k, k + 1] <- 1
  G[k + 1, 1:k] <- 1
  h0 <- sqrt((xs - x0)^2 + (ys - y0)^2)
  rhs <- c(gam(h0, nugget, c, a), 1)
  if (any(h0 == 0)) return(0)
  solve(G, rhs)[k + 1]
}
nearest <- function(x0, y0, k) order((d$x - x0)^2 + (d$y - y0)^2)[1:k]

# The normal score table of z.
ns_table <- function(z) {
  s <- sort(z)
  sc <- qnorm((seq_along(s) - 0.5) / length(s))
  sc <- ave(sc, s)
  u <- !duplicated(s)
  list(values = s[u], scores = sc[u])
}
B <- function(t, y) approx(t$scores, t$values, xout = y, rule = 2)$y
cond_mean <- function(t, mu, s2) {
  if (s2 <= 0) return(B(t, mu))
  sd <- sqrt(s2)
  s <- t$scores
  v <- t$values
  k <- length(s)
  a <- (s - mu) / sd
  out <- v[1] * pnorm(a[1]) + v[k] * pnorm(a[k], lower.tail = FALSE)
  for (i in seq_len(k - 1)) {
    slope <- (v[i + 1] - v[i]) / (s[i + 1] - s[i])
    out <- out + (v[i] + slope * (mu - s[i])) * (pnorm(a[i + 1]) - pnorm(a[i])) +
      slope * sd * (dnorm(a[i]) - dnorm(a[i + 1]))
  }
  out
}
cond_mean_numeric <- function(t, mu, s2) {
  sd <- sqrt(s2)
  f <- function(y) B(t, y) * dnorm(y, mu, sd)
  br <- sort(unique(c(mu - 12 * sd, t$scores[t$scores > mu - 12 * sd & t$scores < mu + 12 * sd], mu + 12 * sd)))
  sum(vapply(seq_len(length(br) - 1), function(i) integrate(f, br[i], br[i + 1], rel.tol = 1e-10, abs.tol = 0)$value, 0)) +
    t$values[1] * pnorm(mu - 12 * sd, mu, sd) + t$values[length(t$values)] * pnorm(mu + 12 * sd, mu, sd, lower.tail = FALSE)
}
ns_threshold <- function(t, c) {
  if (c < t$values[1]) return(-Inf)
  if (c >= t$values[length(t$values)]) return(Inf)
  approx(t$values, t$scores, xout = c)$y
}

write_case <- function(name, cols) {
  header <- paste(names(cols), collapse = ",")
  body <- do.call(paste, c(lapply(cols, function(v) if (is.numeric(v)) num(v) else v), sep = ","))
  writeLines(c(header, body), sprintf("tests/data/transforms/%s.csv", name))
}
dir.create("tests/data/transforms", showWarnings = FALSE, recursive = TRUE)

# Models in the program's terms: nugget, Spherical contribution and range.
log_model <- c(nugget = 0.05, c = 0.59, a = 900)
ns_model <- c(nugget = 0.12, c = 0.85, a = 1000)
ind_model <- c(nugget = 0.03, c = 0.2, a = 850)
vg <- function(m) vgm(psill = m[["c"]], model = "Sph", range = m[["a"]], nugget = m[["nugget"]])

ls <- d
ls$y_ <- log(d$z)
coordinates(ls) <- ~ x + y
for (nmax in c(Inf, 16)) {
  r <- krige(y_ ~ 1, ls, pts, model = vg(log_model), nmax = nmax, debug.level = 0)
  m <- vapply(seq_len(nrow(targets)), function(t) {
    idx <- if (is.finite(nmax)) nearest(targets$x[t], targets$y[t], nmax) else seq_len(n)
    lagrange(idx, targets$x[t], targets$y[t], log_model[["nugget"]], log_model[["c"]], log_model[["a"]])
  }, 0)
  s <- sqrt(pmax(0, r$var1.var))
  write_case(if (is.finite(nmax)) "log_ok_k16" else "log_ok",
             list(id = seq_len(nrow(targets)), x = targets$x, y = targets$y, pred = r$var1.pred,
                  var = r$var1.var, lagrange = m, est = exp(r$var1.pred + r$var1.var / 2 - m),
                  prob500 = ifelse(s > 0, pnorm((log(500) - r$var1.pred) / s, lower.tail = FALSE),
                                   as.numeric(r$var1.pred > log(500))),
                  q10 = exp(r$var1.pred + s * qnorm(0.1)), q90 = exp(r$var1.pred + s * qnorm(0.9))))
}

r <- krige(y_ ~ 1, ls, pts, model = vg(log_model), beta = 5.9, debug.level = 0)
write_case("log_sk", list(id = seq_len(nrow(targets)), x = targets$x, y = targets$y, pred = r$var1.pred,
                          var = r$var1.var, lagrange = 0, est = exp(r$var1.pred + r$var1.var / 2)))

tab <- ns_table(d$z)
ns <- d
ns$y_ <- approx(tab$values, tab$scores, xout = d$z)$y
coordinates(ns) <- ~ x + y
r <- krige(y_ ~ 1, ns, pts, model = vg(ns_model), beta = 0, debug.level = 0)
est <- mapply(function(mu, s2) cond_mean(tab, mu, s2), r$var1.pred, r$var1.var)
num_est <- mapply(function(mu, s2) if (s2 > 1e-12) cond_mean_numeric(tab, mu, s2) else B(tab, mu), r$var1.pred, r$var1.var)
stopifnot(max(abs(est - num_est) / abs(est)) < 1e-7)
s <- sqrt(pmax(0, r$var1.var))
t500 <- ns_threshold(tab, 500)
write_case("nscore_sk", list(id = seq_len(nrow(targets)), x = targets$x, y = targets$y, pred = r$var1.pred,
                             var = r$var1.var, lagrange = 0, est = est,
                             prob500 = ifelse(s > 0, pnorm((t500 - r$var1.pred) / s, lower.tail = FALSE),
                                              as.numeric(r$var1.pred > t500)),
                             q10 = B(tab, r$var1.pred + s * qnorm(0.1)), q90 = B(tab, r$var1.pred + s * qnorm(0.9))))
write_case("nscore_table", list(value = tab$values, score = tab$scores))

ind <- d
ind$i_ <- as.numeric(d$z <= 500)
coordinates(ind) <- ~ x + y
r <- krige(i_ ~ 1, ind, pts, model = vg(ind_model), debug.level = 0)
write_case("indicator_ok", list(id = seq_len(nrow(targets)), x = targets$x, y = targets$y, pred = r$var1.pred,
                                var = r$var1.var, lagrange = 0, est = pmin(1, pmax(0, r$var1.pred))))

cv <- krige.cv(y_ ~ 1, ls, model = vg(log_model), nfold = n, verbose = FALSE)
m <- vapply(seq_len(n), function(i) {
  lagrange(setdiff(seq_len(n), i), d$x[i], d$y[i], log_model[["nugget"]], log_model[["c"]], log_model[["a"]])
}, 0)
write_case("log_cv", list(id = seq_len(n), x = d$x, y = d$y, pred = cv$var1.pred, var = cv$var1.var,
                          lagrange = m, est = exp(cv$var1.pred + cv$var1.var / 2 - m)))

# The models, one row each for log, nscore and indicator, in that order.
writeLines(c("nugget,contribution,range",
             sprintf("%s,%s,%s", num(log_model[["nugget"]]), num(log_model[["c"]]), num(log_model[["a"]])),
             sprintf("%s,%s,%s", num(ns_model[["nugget"]]), num(ns_model[["c"]]), num(ns_model[["a"]])),
             sprintf("%s,%s,%s", num(ind_model[["nugget"]]), num(ind_model[["c"]]), num(ind_model[["a"]]))),
           "tests/data/transforms/models.csv")
