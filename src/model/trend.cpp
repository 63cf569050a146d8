/*
 * Names the trend kinds and removes a fitted trend from sample values. trendResiduals gathers the
 * external drifts by sample, lets fittedBasis choose centred and scaled functions, evaluates them
 * into one matrix row per sample, and subtracts the least-squares fit found by a pivoted QR. The
 * same factorisation reveals functions that the samples cannot separate, which is reported as an
 * error.
 */
#include "model/trend.h"

#include <fmt/format.h>

#include <Eigen/QR>

#include "platform/errors.h"

namespace tarvolin {

std::string_view trendDisplayName(TrendKind kind) {
  switch (kind) {
    case TrendKind::None:
      return "None";
    case TrendKind::Linear:
      return "Linear";
    case TrendKind::Quadratic:
      return "Quadratic";
  }
  // Reached only for a value outside the enumeration, which is treated as no trend, as in
  // trendFunctionCount.
  return "None";
}

std::optional<TrendKind> trendFromDisplayName(std::string_view name) {
  // Compares with trendDisplayName's own output, so both directions stay in step when a name
  // changes.
  for (TrendKind k : {TrendKind::None, TrendKind::Linear, TrendKind::Quadratic})
    if (name == trendDisplayName(k)) return k;
  return std::nullopt;
}

std::optional<TrendKind> trendFromOptionText(std::string_view text) {
  if (text == "none") return TrendKind::None;
  if (text == "linear") return TrendKind::Linear;
  if (text == "quadratic") return TrendKind::Quadratic;
  return std::nullopt;
}

std::size_t trendFunctionCount(TrendKind kind) {
  switch (kind) {
    case TrendKind::None:
      return 1;
    case TrendKind::Linear:
      return 3;
    case TrendKind::Quadratic:
      return 6;
  }
  return 1;
}

std::vector<double> trendResiduals(TrendKind trend, const std::vector<std::vector<double>>& drift,
                                   const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z) {
  const std::size_t n = z.size(), q = drift.size();
  const std::size_t p = trendFunctionCount(trend) + q;
  // No samples and nothing but the constant is an empty result, not an error.
  if (p <= 1 && n == 0) return {};
  for (const std::vector<double>& d : drift)
    if (d.size() != n) throw SettingsError(fmt::format("A drift has {} values for {} samples", d.size(), n));
  // A quadratic trend with one drift has 7 coefficients and so needs at least 8 samples.
  if (n <= p)
    throw SettingsError(fmt::format(
        "The residuals of the trend estimate {} coefficients (the constant included) and need more samples "
        "than that: there are {}",
        p, n));
  // Stored sample by sample, because the basis reads one sample's drifts through a single pointer:
  // with q = 2, drift 1 of sample 3 is e[7].
  std::vector<double> e(n * q);
  for (std::size_t l = 0; l < q; ++l)
    for (std::size_t i = 0; i < n; ++i) e[i * q + l] = drift[l][i];
  const DriftBasis basis = fittedBasis(
      trend, q, n,
      [&](std::size_t i) {
        return std::pair{x[i], y[i]};
      },
      [&](std::size_t i) { return e.data() + i * q; });
  Eigen::MatrixXd f(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(p));
  // Eigen matrices are column-major by default, so a row is filled in this contiguous buffer and
  // then copied.
  Eigen::VectorXd row(static_cast<Eigen::Index>(p));
  for (std::size_t i = 0; i < n; ++i) {
    basis.values(x[i], y[i], e.data() + i * q, row.data());
    f.row(static_cast<Eigen::Index>(i)) = row.transpose();
  }
  const Eigen::Map<const Eigen::VectorXd> values(z.data(), static_cast<Eigen::Index>(n));
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(f);
  // Must be set before rank() is asked: pivots below 1e-10 of the largest then count as zero. The
  // scaled basis makes one relative limit suit any coordinate size.
  qr.setThreshold(1e-10);
  if (qr.rank() < static_cast<Eigen::Index>(p))
    throw SettingsError(
        "The drift functions cannot be told apart at these samples: the samples lie on a line or a conic "
        "for the trend, or a drift is constant or a combination of the trend's functions there");
  const Eigen::VectorXd residual = values - f * qr.solve(values);
  if (!residual.allFinite()) throw SettingsError("The residuals of the trend are not finite numbers");
  return {residual.data(), residual.data() + residual.size()};
}

}  // namespace tarvolin
