// Leave-one-out predictions from one factorisation of the full system.
//
// With K the full ordinary-kriging matrix [C 1; 1' 0], the error of predicting sample i from
// the others is (K^-1 [z; 0])_i / (K^-1)_ii and its kriging variance 1 / (K^-1)_ii. Through the
// Schur complement of C:
// (K^-1 [z; 0])_i = d_i and (K^-1)_ii = (C^-1)_ii - u_i^2 / s (d, u, s as the solver keeps
// them), and (C^-1)_ii is the squared norm of column i of L^-1. The Lagrange multiplier of that
// system (semivariogram form) is (K^-1)_(n+1),i / (K^-1)_ii = (u_i / s) / (K^-1)_ii.
// Simple kriging with mean M drops the last row and column of K: the error is
// (C^-1 (z - M 1))_i / (C^-1)_ii, with C^-1 (z - M 1) = d + (beta - M) u, and the variance
// 1 / (C^-1)_ii.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>

#include "kriging/kriging.h"
#include "kriging/system.h"
#include "platform/errors.h"

namespace tarvolin {

using namespace kriging_detail;

namespace {

// (C^-1)_ii for every i: column block [j0, j1) of L^-1 is zero above row j0, so each block
// solves only with the trailing triangle of L (n^3 / 3 in all). `progress` hears of the work
// done before each block (a throw from it stops every block).
Eigen::VectorXd inverseDiagonal(const Eigen::MatrixXd& L, const ProgressFn& progress) {
  const Eigen::Index n = L.rows();
  Eigen::VectorXd diag(n);
  const double total = static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n) / 3.0;
  double done = 0;
  std::mutex reporting;
  parallelBlocks(static_cast<std::size_t>(n), 128, [&](std::size_t b, std::size_t e) {
    const auto j0 = static_cast<Eigen::Index>(b), m = static_cast<Eigen::Index>(e - b);
    const auto rows = static_cast<double>(n - j0);
    if (progress) {
      const std::lock_guard lock(reporting);
      progress(static_cast<long long>(done), static_cast<long long>(total));
      done += rows * rows * static_cast<double>(m) / 2.0;
    }
    Eigen::MatrixXd x = Eigen::MatrixXd::Zero(n - j0, m);
    x.topRows(m).setIdentity();
    L.bottomRightCorner(n - j0, n - j0).triangularView<Eigen::Lower>().solveInPlace(x);
    diag.segment(j0, m) = x.colwise().squaredNorm().transpose();
  });
  return diag;
}

}  // namespace

struct LeaveOneOut::Impl {
  static constexpr long long kHalf = 1'000'000;
  KrigingConfig config;
  bool current = false;                 // the state below matches config's anisotropy
  std::vector<bool> twin;               // samples sharing their place with another
  std::optional<Eigen::VectorXd> fast;  // predictions from the full system, when it is solvable
  Eigen::VectorXd fastVariance;         // their kriging variances
  Eigen::VectorXd fastLagrange;         // and Lagrange multipliers
  std::exception_ptr fullFailure;       // why the full system is not, when no twin explains it

  Eigen::MatrixXd F;  // the drift functions' values at the samples, with a drift

  // The drift system of the factorised samples, when the configuration has drift functions.
  std::optional<DriftSystem> driftSystem(System& s) {
    if (driftFunctionCount(config) <= 1) return std::nullopt;
    SampleDriftRows rows = sampleDriftRows(config);
    F = std::move(rows.F);
    return factoriseDrift(s.L, F, s.z, s.d, rows.basis);
  }

  // Factorises for the current anisotropy: the system's build and factorisation take the first
  // half of what `progress` hears, the inverse's diagonal the second.
  void refresh(const ProgressFn& progress = {}) {
    if (current) return;
    const auto half = [&](long long offset) -> ProgressFn {
      if (!progress) return {};
      return [&progress, offset](long long done, long long total) {
        progress(offset + (total > 0 ? done * kHalf / total : 0), 2 * kHalf);
      };
    };
    fast.reset();
    fullFailure = nullptr;
    const Model m = validatedModel(config);
    const Frame f = sampleFrame(m, config.x, config.y);
    twin = coincidentSamples(f, m.coincident);
    try {
      System s = factorise(m, f, config.x, config.y, config.z, half(0));
      const std::optional<DriftSystem> drift = driftSystem(s);
      const Eigen::VectorXd inv = inverseDiagonal(s.L, half(kHalf));
      const Eigen::Map<const Eigen::VectorXd> z(config.z.data(), static_cast<Eigen::Index>(config.z.size()));
      if (drift) {
        // The bordered matrix [C F; F^T 0]: (K^-1)_ii = (C^-1)_ii - U_i Q^-1 U_i^T, its top rows
        // times [z; 0] give d, and its last rows in column i, -Q^-1 U_i^T.
        const Eigen::MatrixXd w = drift->Q.solve(drift->U.transpose());
        const Eigen::ArrayXd denom =
            inv.array() - drift->U.transpose().cwiseProduct(w).colwise().sum().transpose().array();
        fast = z.array() - s.d.array() / denom;
        fastVariance = denom.inverse().max(0.0);
        fastLagrange = F.transpose().cwiseProduct(w).colwise().sum().transpose().array() / denom;
      } else if (const std::optional<double> mean = config.knownMean) {
        fast = z.array() - (s.d.array() + (s.beta - *mean) * s.u.array()) / inv.array();
        fastVariance = inv.array().inverse().max(0.0);
        fastLagrange = Eigen::VectorXd::Zero(inv.size());
      } else {
        const Eigen::ArrayXd denom = inv.array() - s.u.array().square() / s.s;
        fast = z.array() - s.d.array() / denom;
        // Never negative, as the estimator's: rounding may take a variance near 0 below it.
        fastVariance = denom.inverse().max(0.0);
        fastLagrange = s.u.array() / s.s / denom;
      }
    } catch (const SettingsError&) {
      // Samples sharing a place without a nugget make the full system singular; those
      // samples may still be kriged separately. Any other cause concerns every sample.
      if (std::find(twin.begin(), twin.end(), true) == twin.end()) fullFailure = std::current_exception();
    }
    current = true;
  }
};

LeaveOneOut::LeaveOneOut(const KrigingConfig& config) : impl_(std::make_unique<Impl>()) {
  validatedModel(config);
  if (config.z.size() < 2)
    throw SettingsError(
        "Cross-validation needs at least 2 samples: leaving the only one out leaves none to krige from");
  if (const std::size_t p = driftFunctionCount(config); p > 1 && config.z.size() - 1 <= p)
    throw SettingsError(fmt::format(
        "Cross-validation with {} estimates {} drift coefficients (the constant included) from the other "
        "samples: {} samples are too few, it needs more than {}",
        driftDescription(config.trend, config.drift.size()), p, config.z.size(), p + 1));
  impl_->config = config;
}

LeaveOneOut::~LeaveOneOut() = default;
LeaveOneOut::LeaveOneOut(LeaveOneOut&&) noexcept = default;
LeaveOneOut& LeaveOneOut::operator=(LeaveOneOut&&) noexcept = default;

void LeaveOneOut::setAnisotropy(double scaling, double angleDegrees) {
  KrigingConfig& c = impl_->config;
  // Compared bit for bit on purpose: any change refactorises.
  if (c.anisotropyScaling == scaling && c.anisotropyAngle == angleDegrees) return;
  c.anisotropyScaling = scaling;
  c.anisotropyAngle = angleDegrees;
  impl_->current = false;
}

std::size_t LeaveOneOut::size() const { return impl_->config.z.size(); }

void LeaveOneOut::prepare(const ProgressFn& progress) { impl_->refresh(progress); }

double LeaveOneOut::predict(std::size_t i) { return predictPoint(i).estimate; }

KrigingPoint LeaveOneOut::predictPoint(std::size_t i, const ProgressFn& progress) {
  Impl& k = *impl_;
  if (i >= size()) throw Error(fmt::format("Leave-one-out: sample {} of {} does not exist", i + 1, size()));
  k.refresh();
  if (k.fullFailure) std::rethrow_exception(k.fullFailure);
  if (k.fast && !k.twin[i]) {
    const auto at = static_cast<Eigen::Index>(i);
    const double p = (*k.fast)[at];
    if (std::isfinite(p)) return {p, k.fastVariance[at], k.fastLagrange[at]};
  }
  try {
    return leaveOneOutSeparatePoint(k.config, i, progress);
  } catch (const SettingsError& e) {
    throw SettingsError(
        fmt::format("Sample {:04d} at ({}, {}) cannot be predicted from the other samples: {}", i,
                    k.config.x[i], k.config.y[i], e.what()));
  }
}

double leaveOneOutSeparate(const KrigingConfig& config, std::size_t i) {
  return leaveOneOutSeparatePoint(config, i).estimate;
}

KrigingPoint leaveOneOutSeparatePoint(const KrigingConfig& config, std::size_t i,
                                      const ProgressFn& progress) {
  if (config.x.size() != config.z.size() || config.y.size() != config.z.size())
    throw SettingsError("The sample coordinates and values differ in number");
  if (i >= config.z.size())
    throw Error(fmt::format("Leave-one-out: sample {} of {} does not exist", i + 1, config.z.size()));
  KrigingConfig rest = config;
  const auto at = static_cast<std::ptrdiff_t>(i);
  rest.x.erase(rest.x.begin() + at);
  rest.y.erase(rest.y.begin() + at);
  rest.z.erase(rest.z.begin() + at);
  if (!config.drift.empty()) {
    // The target is the sample: its own drift values.
    std::vector<double> own;
    for (std::vector<double>& d : rest.drift) {
      if (i >= d.size()) throw SettingsError("The external drifts differ in number from the samples");
      own.push_back(d[i]);
      d.erase(d.begin() + at);
    }
    rest.driftAt = [own](double, double, double* out) { std::copy(own.begin(), own.end(), out); };
  }
  return OrdinaryKriging(rest, progress).estimatePoint(config.x[i], config.y[i]);
}

}  // namespace tarvolin
