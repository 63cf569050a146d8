#pragma once
// Ordinary kriging with a global neighbourhood (every sample in every estimate), on Eigen.
// (kriging/neighbourhood.h krigs each target from its K nearest samples instead, for sample
// sets too large for one system.)
//
// Configured once with the samples, a model and an anisotropy; the kriging system is
// factorised once per configuration and serves every target. Estimates on a grid (an x vector
// and a y vector; results row = y, column = x) or at single points, each with its kriging
// variance.
//
// Model: gamma(h) = nugget + (sill - nugget) * shape(h / range) for h > 0 (the shapes of
// model/vgmodel.h), plus contribution * shape for each further structure of a nested model,
// and gamma = 0 for a target at a sample's place, so that kriging
// reproduces a sample at its own place with variance 0, with or without a nugget.
// Two samples at one place are solvable only with a nugget, which then separates them from
// each other and from a target at their place (no exact reproduction there).
// "At one place" means within 1e-12 times the diagonal of the samples' bounding box (1e-10
// when all samples share one place), measured after the anisotropy transform: results do not
// depend on the coordinate unit.
//
// Anisotropy: each separation (dx, dy) becomes x' = dx cos t + dy sin t,
// y' = f (-dx sin t + dy cos t) with t the angle in degrees and f the scaling, and the model
// sees sqrt(x'^2 + y'^2). Scaling 1 and angle 0 are isotropic kriging, bit for bit.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/trend.h"
#include "model/vgmodel.h"
#include "platform/progress.h"

namespace tarvolin {

struct KrigingConfig {
  std::vector<double> x, y, z;  // sample coordinates and values
  ModelKind model = ModelKind::Spherical;
  double sill = 0.0;  // contribution + nugget
  double range = 0.0;
  double nugget = 0.0;
  double anisotropyScaling = 1.0;
  double anisotropyAngle = 0.0;         // degrees
  double smoothness = 0.5;              // kappa of a Matern first structure
  std::vector<Structure> further = {};  // the structures after the first, in order (all share the anisotropy)
  // Simple kriging with this known mean (no condition on the weights' sum, variance
  // sill - c^T C^-1 c); ordinary kriging without.
  std::optional<double> knownMean = std::nullopt;
  bool keepLagrange = false;  // whether a grid keeps each node's Lagrange multiplier
  // Universal kriging: the mean is a combination of drift functions, the constant, the trend's
  // monomials of the coordinates (TrendKind) and the external drifts, whose coefficients the
  // kriging estimates with the weights (no known mean then).
  TrendKind trend = TrendKind::None;
  // External drifts: drift[l][i] is drift l's value at sample i (finite); driftAt(x, y, out)
  // writes every drift's value at a target into out[0 .. drift.size()), NaN where a drift has
  // none (the target then gets no estimate: NaN). Called from several threads at once.
  std::vector<std::vector<double>> drift = {};
  std::function<void(double, double, double*)> driftAt = {};
};

// The drift functions of a configuration, the constant included: 1 for ordinary kriging.
std::size_t driftFunctionCount(const KrigingConfig& c);

// The model a configuration describes (nugget, the first structure, then the further ones).
VariogramModel configModel(const KrigingConfig& c);
// Sets the model fields of c to m (at least one structure).
void setConfigModel(KrigingConfig& c, const VariogramModel& m);

struct KrigingPoint {
  double estimate = 0.0;
  double variance = 0.0;
  // Ordinary kriging's Lagrange multiplier m in the semivariogram form of the system,
  // sum_j w_j gamma(x_i - x_j) + m = gamma(x_i - x_0) for every sample i, so that the variance
  // is sum_i w_i gamma(x_i - x_0) + m; 0 on a sample and for simple kriging. With drift
  // functions f_l, the sum of m_l f_l(x_0) over them (the system
  // sum_j w_j gamma(x_i - x_j) + sum_l m_l f_l(x_i) = gamma(x_i - x_0)), m for f_0 = 1 alone.
  double lagrange = 0.0;
};

// Row-major arrays with ys.size() rows and xs.size() columns.
struct KrigingGrid {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> estimate;
  std::vector<double> variance;
  std::vector<double> lagrange;  // as the estimates when the configuration keeps them; else empty
};

class OrdinaryKriging {
 public:
  // Validates and factorises. Throws SettingsError with a message naming the cause for
  // non-finite inputs, no samples, a range of 0 or less, duplicate sample
  // locations without a way to solve, or a system that is singular or too ill-conditioned.
  // `progress` hears of the work of building and factorising the system as it goes; a throw
  // from it stops the work.
  explicit OrdinaryKriging(const KrigingConfig& config, const ProgressFn& progress = {});
  // Memory the solver needs for `samples` samples, in bytes (the system and the workers' blocks).
  static std::size_t bytesNeeded(std::size_t samples);
  ~OrdinaryKriging();
  OrdinaryKriging(OrdinaryKriging&&) noexcept;
  OrdinaryKriging& operator=(OrdinaryKriging&&) noexcept;

  KrigingPoint estimatePoint(double x, double y) const;
  std::vector<KrigingPoint> estimatePoints(const std::vector<double>& xs, const std::vector<double>& ys,
                                           const ProgressFn& progress = {}) const;
  // Memory stays bounded by the system and a fixed block of targets; may use several threads.
  // `progress` hears of the nodes done before each block of them (a throw from it stops the
  // work); the results are the same with or without it.
  KrigingGrid estimateGrid(const std::vector<double>& xs, const std::vector<double>& ys,
                           const ProgressFn& progress = {}) const;

  // The kriging weights of the samples for one target (they sum to 1 in ordinary kriging), for tests.
  std::vector<double> weights(double x, double y) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Leave-one-out predictions: the prediction at sample i from all other samples, as a separate
// system of n - 1 samples would give it, obtained from one factorisation of the full system
// where that is exact and from separate systems where it is not. The anisotropy may change
// between calls (the entries are read anew for each sample); the next call then works with
// the new setting.
class LeaveOneOut {
 public:
  explicit LeaveOneOut(const KrigingConfig& config);
  ~LeaveOneOut();
  LeaveOneOut(LeaveOneOut&&) noexcept;
  LeaveOneOut& operator=(LeaveOneOut&&) noexcept;

  void setAnisotropy(double scaling, double angleDegrees);
  // Factorises the full system for the current anisotropy now, unless that is done, reporting
  // the work to `progress` as it goes (a throw from it stops the work). The predictions do it
  // themselves when needed.
  void prepare(const ProgressFn& progress = {});
  // Throws SettingsError as OrdinaryKriging does when the remaining samples cannot be kriged.
  double predict(std::size_t i);
  // The prediction with its kriging variance, both from the same system. `progress` hears of
  // the work of a separate system when one is needed (a throw from it stops the work).
  KrigingPoint predictPoint(std::size_t i, const ProgressFn& progress = {});
  std::size_t size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The same prediction by a separate system of the n - 1 other samples: the reference the fast
// path is tested against, and the fallback.
double leaveOneOutSeparate(const KrigingConfig& config, std::size_t i);
// The same with the kriging variance of that system.
KrigingPoint leaveOneOutSeparatePoint(const KrigingConfig& config, std::size_t i,
                                      const ProgressFn& progress = {});

}  // namespace tarvolin
