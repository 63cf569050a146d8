#pragma once
// The trend of an attribute: the drift in the coordinates that universal kriging estimates
// beside the residual's semivariogram (none, linear 1, x, y, or quadratic 1, x, y, x^2, xy,
// y^2). The model file records the trend a model was fitted on; the kriging follows it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvolin {

enum class TrendKind { None, Linear, Quadratic };

// "None", "Linear", "Quadratic": the Trend box's items and the model file's words.
std::string_view trendDisplayName(TrendKind kind);
// The kind of a display name written exactly so; nullopt for any other text.
std::optional<TrendKind> trendFromDisplayName(std::string_view name);
// The batch tool's words "none", "linear" and "quadratic"; nullopt for any other text.
std::optional<TrendKind> trendFromOptionText(std::string_view text);
// The drift functions of the coordinates, the constant included: 1, 3 or 6.
std::size_t trendFunctionCount(TrendKind kind);

// The drift functions of universal kriging and kriging with external drift: f_0 = 1, the
// trend's monomials of the coordinates (x, y; x^2, xy, y^2) and the external drifts' values,
// in that order. They are evaluated on centred and scaled variables (the coordinates less
// their centre over one scale, each external drift less its centre over its own scale), chosen
// from the samples at hand: they span the same functions as the unscaled ones, so kriging
// weights, estimates, variances, the sum of the Lagrange terms m_l f_l(x_0) and least-squares
// residuals are those of the unscaled functions, while the systems stay well-conditioned
// whatever the coordinates' size.
struct DriftBasis {
  TrendKind trend = TrendKind::None;
  std::size_t external = 0;            // external drifts
  double cx = 0, cy = 0, scale = 1;    // of the coordinates
  std::vector<double> centre, spread;  // of each external drift

  // Every drift function, the constant included.
  std::size_t size() const { return trendFunctionCount(trend) + external; }
  // Whether there is any function beyond the constant.
  bool any() const { return size() > 1; }
  // f[0 .. size()) at (x, y) with the external drifts' values e[0 .. external).
  void values(double x, double y, const double* e, double* f) const {
    f[0] = 1.0;
    std::size_t k = 1;
    if (trend != TrendKind::None) {
      const double u = (x - cx) / scale, v = (y - cy) / scale;
      f[k++] = u;
      f[k++] = v;
      if (trend == TrendKind::Quadratic) {
        f[k++] = u * u;
        f[k++] = u * v;
        f[k++] = v * v;
      }
    }
    for (std::size_t l = 0; l < external; ++l) f[k++] = (e[l] - centre[l]) / spread[l];
  }
};

// The basis for the samples place(i) = (x, y), i in [0, count), whose external drifts' values
// are drift(i) (a pointer to `external` values): centred on their means, scaled by their
// largest distance from it (1 where that is 0).
template <class Place, class Drift>
DriftBasis fittedBasis(TrendKind trend, std::size_t external, std::size_t count, const Place& place,
                       const Drift& drift) {
  DriftBasis b;
  b.trend = trend;
  b.external = external;
  b.centre.assign(external, 0.0);
  b.spread.assign(external, 0.0);
  if (count == 0) {
    b.spread.assign(external, 1.0);
    return b;
  }
  const double n = static_cast<double>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto [x, y] = place(i);
    b.cx += x / n;
    b.cy += y / n;
    const double* e = drift(i);
    for (std::size_t l = 0; l < external; ++l) b.centre[l] += e[l] / n;
  }
  double far = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [x, y] = place(i);
    far = std::max({far, std::abs(x - b.cx), std::abs(y - b.cy)});
    const double* e = drift(i);
    for (std::size_t l = 0; l < external; ++l)
      b.spread[l] = std::max(b.spread[l], std::abs(e[l] - b.centre[l]));
  }
  b.scale = far > 0 ? far : 1.0;
  for (double& s : b.spread)
    if (!(s > 0)) s = 1.0;
  return b;
}

// The ordinary-least-squares residuals of z on the drift functions of `trend` and of the
// external drifts drift[l][i] at places (x[i], y[i]): z less its least-squares fit. Throws
// SettingsError when there are no more samples than functions, or when the functions cannot be
// told apart at the samples (samples on a line for a linear trend, a constant drift, ...).
std::vector<double> trendResiduals(TrendKind trend, const std::vector<std::vector<double>>& drift,
                                   const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z);

}  // namespace tarvolin
