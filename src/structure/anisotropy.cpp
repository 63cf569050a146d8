#include "structure/anisotropy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/fit.h"
#include "model/minimise.h"
#include "model/nestedfit.h"
#include "platform/errors.h"

namespace tarvolin {
namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;

VariogramModel scaled(const VariogramModel& m, double s) {
  VariogramModel out = m;
  for (Structure& st : out.structures) st.range *= s;
  return out;
}

// The common scale of the ranges that fits the directional lags best, in [lo, hi]: a scan
// over a geometric grid, then Brent's method about the best point.
double fitScale(const std::vector<FitLag>& lags, const VariogramModel& m, double lo, double hi) {
  auto sse = [&](double s) { return weightedSse(lags, scaled(m, s)); };
  constexpr int kGrid = 200;
  std::vector<double> grid(kGrid), value(kGrid);
  std::size_t best = 0;
  for (int k = 0; k < kGrid; ++k) {
    const auto i = static_cast<std::size_t>(k);
    grid[i] = lo * std::pow(hi / lo, double(k) / (kGrid - 1));
    value[i] = sse(grid[i]);
    if (value[i] < value[best]) best = i;
  }
  const double a = best == 0 ? lo : grid[best - 1], b = best + 1 == grid.size() ? hi : grid[best + 1];
  return brentMinimum(sse, a, b, grid[best], value[best]);
}

}  // namespace

std::vector<FitLag> directionalLags(const Study& study, const VariogramControls& c, int lcol, double azimuth,
                                    double tolerance) {
  const auto count = static_cast<long>(c.nlags.read().value);
  std::vector<FitLag> lags;
  for (long lag = 1; lag <= count; ++lag) {
    LagQuery q;
    q.h = static_cast<double>(lag) * c.incr.real();
    q.angle = azimuth;
    q.tolerance = c.tol.real();
    q.angleTolerance = tolerance;
    q.lcol = lcol;
    const LagValue v = study.listdistang.evaluate(q, study.listsamp);
    if (v.gamma && v.count > 0 && v.meanDistance > 0.0 && std::isfinite(*v.gamma))
      lags.push_back(FitLag{lag, v.count, v.meanDistance, *v.gamma});
  }
  return lags;
}

AnisotropyFit fitAnisotropy(const Study& study, const VariogramControls& c, int lcol,
                            const VariogramModel& omni) {
  double longest = 0.0;
  for (const Structure& s : omni.structures) longest = std::max(longest, s.range);
  if (!(longest > 0.0)) throw SettingsError("The model has no range to find the anisotropy with.");
  // Scales from a hundredth of the model's ranges to ranges of 4 x distmax.
  const double lo = 0.01, hi = std::max(4.0 * study.distmax / longest, 10.0);
  const double reference = omni.structures.front().range;

  AnisotropyFit fit;
  for (int d = 0; d < kAnisotropyDirections; ++d) {
    const double azimuth = 180.0 * d / kAnisotropyDirections;
    const std::vector<FitLag> lags = directionalLags(study, c, lcol, azimuth, kAnisotropyAngleTolerance);
    if (lags.size() < 3) continue;
    const double s = fitScale(lags, omni, lo, hi);
    fit.directions.push_back(DirectionalRange{azimuth, s * reference});
  }
  if (fit.directions.size() < static_cast<std::size_t>(kMinAnisotropyDirections))
    throw SettingsError(
        fmt::format("Only {} of the {} directions have a semivariogram of at least 3 lags with a value; the "
                    "anisotropy needs {}: use fewer, longer lags or more samples.",
                    fit.directions.size(), kAnisotropyDirections, kMinAnisotropyDirections));

  // Least squares for 1/r^2 = a u^2 + b v^2 + c u v, (u, v) = (sin t, cos t) the direction's
  // east and north components.
  double N[3][3] = {}, rhs[3] = {};
  for (const DirectionalRange& d : fit.directions) {
    const double t = d.azimuth / kDegrees, u = std::sin(t), v = std::cos(t);
    const double row[3] = {u * u, v * v, u * v}, y = 1.0 / (d.range * d.range);
    for (int i = 0; i < 3; ++i) {
      rhs[i] += row[i] * y;
      for (int j = 0; j < 3; ++j) N[i][j] += row[i] * row[j];
    }
  }
  // Cramer's rule on the 3 x 3 normal equations.
  auto det3 = [](const double(&m)[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double D = det3(N);
  double sol[3];
  for (int k = 0; k < 3; ++k) {
    double M[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) M[i][j] = j == k ? rhs[i] : N[i][j];
    sol[k] = det3(M) / D;
  }
  const double a = sol[0], b = sol[1], h = sol[2] / 2.0;
  // Eigenvalues of [[a, h], [h, b]]: the smaller belongs to the long axis.
  const double mean = (a + b) / 2.0, radius = std::hypot((a - b) / 2.0, h);
  const double small = mean - radius, large = mean + radius;
  if (!std::isfinite(D) || D == 0.0 || !(small > 0.0) || !std::isfinite(large))
    throw SettingsError(
        "The directional ranges do not describe an ellipse (a direction shows no sill within reach): "
        "the anisotropy cannot be estimated from these lags.");
  // The long axis (u, v) solves (a - small) u + h v = 0.
  double u = h, v = small - a;
  if (std::fabs(u) + std::fabs(v) < 1e-300 * (std::fabs(a) + std::fabs(b))) {
    u = b - small;
    v = h;
  }
  double azimuth = std::atan2(u, v) * kDegrees;
  if (!std::isfinite(azimuth)) azimuth = 0.0;
  azimuth = std::fmod(azimuth + 360.0, 180.0);
  fit.azimuth = azimuth + 0.0;
  fit.factor = std::min(1.0, std::sqrt(small / large));
  const double across = 1.0 / std::sqrt(large);
  fit.model = scaled(omni, across / reference);
  return fit;
}

}  // namespace tarvolin
