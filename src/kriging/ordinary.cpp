#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "kriging/kriging.h"
#include "kriging/system.h"
#include "platform/errors.h"
#include "platform/memory.h"

namespace tarvolin {

using namespace kriging_detail;

struct OrdinaryKriging::Impl {
  Model model;
  Frame frame;
  System system;
  std::optional<double> mean;  // simple kriging's known mean
  bool keepLagrange = false;
  // Universal kriging: the drift system, and the external drifts at a target.
  std::optional<DriftSystem> drift;
  std::function<void(double, double, double*)> driftAt;

  // The drift functions' values at targets first .. first + count - 1 into the columns of f;
  // false in `missing` for each target where an external drift has no value.
  template <class At>
  void driftValues(At& at, std::size_t first, Eigen::MatrixXd& f, std::vector<char>& missing) const {
    const DriftBasis& b = drift->basis;
    f.resize(static_cast<Eigen::Index>(b.size()), static_cast<Eigen::Index>(missing.size()));
    std::vector<double> e(b.external);
    for (Eigen::Index t = 0; t < f.cols(); ++t) {
      const auto [xt, yt] = at(first + static_cast<std::size_t>(t));
      if (b.external > 0) driftAt(xt, yt, e.data());
      missing[static_cast<std::size_t>(t)] =
          !std::all_of(e.begin(), e.end(), [](double v) { return std::isfinite(v); });
      b.values(xt, yt, e.data(), f.col(t).data());
    }
  }

  static constexpr Eigen::Index kNoSample = -1;

  // Covariance columns of targets first .. first + count - 1 into the columns of c. When
  // `at_sample` is given, its entry t receives the sample that target t stands on (one
  // without a twin), or kNoSample.
  template <class At>
  void covariances(At& at, std::size_t first, Eigen::MatrixXd& c, Eigen::Index* at_sample = nullptr) const {
    const Eigen::Index n = frame.u.size();
    for (Eigen::Index t = 0; t < c.cols(); ++t) {
      const auto [xt, yt] = at(first + static_cast<std::size_t>(t));
      const auto [ut, vt] = model.frame(xt, yt);
      double* col = c.col(t).data();
      Eigen::Index on = kNoSample;
      for (Eigen::Index j = 0; j < n; ++j) {
        const double h = frameDistance(frame.u[j] - ut, frame.v[j] - vt);
        const bool twin = system.twin[static_cast<std::size_t>(j)];
        if (model.standsOn(h, twin)) on = j;
        col[j] = model.targetCovariance(h, twin);
      }
      if (at_sample) at_sample[t] = on;
    }
  }

  // The work space of a block: the covariance columns (n reals per target of a piece) and the
  // samples the targets stand on.
  struct Workspace {
    Eigen::MatrixXd c;
    std::vector<Eigen::Index> on;
    Eigen::MatrixXd f, r, qr;  // with a drift: the targets' drift values, f - U^T c, Q^-1 r
    std::vector<char> missing;
  };

  // Work spaces handed to the blocks of one run: a block takes one and gives it back, so that
  // a run allocates one per worker instead of one per block (a large matrix each time, which
  // the allocator hands back to the system and faults in again).
  class Workspaces {
   public:
    std::unique_ptr<Workspace> take() {
      const std::lock_guard lock(mutex_);
      if (free_.empty()) return std::make_unique<Workspace>();
      std::unique_ptr<Workspace> w = std::move(free_.back());
      free_.pop_back();
      return w;
    }
    void give(std::unique_ptr<Workspace> w) {
      const std::lock_guard lock(mutex_);
      free_.push_back(std::move(w));
    }

   private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Workspace>> free_;
  };

  // Estimates and variances of a block of targets [begin, end). With up to kPieceSamples samples
  // the block is solved kColumns targets at a time: the run is short, and the covariance columns
  // and the solver's packed copy of them, fresh memory of each worker as large as the samples'
  // matrix at a block's whole width, would take a good part of it in page faults; the pieces also
  // stay in the cache. With more samples the work per target dominates, and one solve of the
  // whole block packs the factor once instead of once per piece.
  // The pieces start at multiples of kColumns from the block's start, and a last piece of a
  // single target joins the one before: every target takes the same arithmetic path as in one
  // product over the block, so the results are the same bit for bit either way.
  static constexpr std::size_t kColumns = 64;
  static constexpr Eigen::Index kPieceSamples = 1024;
  template <class At>
  void krigeBlock(At& at, std::size_t begin, std::size_t end, double* estimate, double* variance,
                  double* lagrangeOut, Workspace& w) const {
    const std::size_t width = frame.u.size() <= kPieceSamples ? kColumns : end - begin;
    for (std::size_t b = begin; b < end;) {
      std::size_t e = std::min(end, b + width);
      if (end - e == 1) e = end;
      krigeColumns(at, b, e, estimate, variance, lagrangeOut, w);
      b = e;
    }
  }

  // Estimates and variances of targets [begin, end): dual form for the estimates, one blocked
  // triangular solve for the variances.
  // `lagrange`, when given, receives each target's Lagrange multiplier (KrigingPoint).
  // Kept a function of its own: inlined into the loop over the pieces, its covariance loop
  // compiles to slower code (a tenth more processor time for the whole grid, measured).
  template <class At>
  [[gnu::noinline]] void krigeColumns(At& at, std::size_t begin, std::size_t end, double* estimate,
                                      double* variance, double* lagrangeOut, Workspace& w) const {
    Eigen::MatrixXd& c = w.c;
    c.resize(frame.u.size(), static_cast<Eigen::Index>(end - begin));
    std::vector<Eigen::Index>& on = w.on;
    on.resize(end - begin);
    covariances(at, begin, c, on.data());
    if (drift) {
      krigeDriftBlock(at, begin, estimate, variance, lagrangeOut, w);
      return;
    }
    const Eigen::RowVectorXd dc = system.d.transpose() * c;
    const Eigen::RowVectorXd uc = system.u.transpose() * c;
    system.L.triangularView<Eigen::Lower>().solveInPlace(c);
    const Eigen::RowVectorXd q = c.colwise().squaredNorm();
    for (Eigen::Index t = 0; t < c.cols(); ++t) {
      const auto k = begin + static_cast<std::size_t>(t);
      estimate[k] = system.beta + dc[t];
      const double lagrange = uc[t] - 1.0;
      // A kriging variance is never negative; near a sample rounding can take it a few
      // units of the last place below 0.
      variance[k] = std::max(0.0, model.sill - q[t] + lagrange * lagrange / system.s);
      double m = -lagrange / system.s;
      if (mean) {
        // Simple kriging: *mean + c^T C^-1 (z - *mean 1), with C^-1 z = d + beta u.
        estimate[k] = *mean + dc[t] + (system.beta - *mean) * uc[t];
        variance[k] = std::max(0.0, model.sill - q[t]);
        m = 0;
      }
      // On a sample the weights are 1 for it and 0 for every other: the kriging gives the
      // sample's own value with variance 0, exactly rather than to the last few places.
      const Eigen::Index j = on[static_cast<std::size_t>(t)];
      if (j != kNoSample) {
        estimate[k] = system.z[j];
        variance[k] = 0;
        m = 0;
      }
      if (lagrangeOut) lagrangeOut[k] = m;
    }
  }

  // krigeBlock's universal kriging (DriftSystem), on the covariance columns in w.c.
  template <class At>
  void krigeDriftBlock(At& at, std::size_t begin, double* estimate, double* variance, double* lagrangeOut,
                       Workspace& w) const {
    Eigen::MatrixXd& c = w.c;
    w.missing.resize(static_cast<std::size_t>(c.cols()));
    driftValues(at, begin, w.f, w.missing);
    const Eigen::RowVectorXd dc = system.d.transpose() * c;
    w.r.noalias() = w.f - drift->U.transpose() * c;
    w.qr = drift->Q.solve(w.r);
    system.L.triangularView<Eigen::Lower>().solveInPlace(c);
    const Eigen::RowVectorXd q = c.colwise().squaredNorm();
    const Eigen::RowVectorXd fb = drift->beta.transpose() * w.f;
    const Eigen::RowVectorXd rq = w.r.cwiseProduct(w.qr).colwise().sum();
    const Eigen::RowVectorXd fq = w.f.cwiseProduct(w.qr).colwise().sum();
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    for (Eigen::Index t = 0; t < c.cols(); ++t) {
      const auto k = begin + static_cast<std::size_t>(t);
      estimate[k] = fb[t] + dc[t];
      variance[k] = std::max(0.0, model.sill - q[t] + rq[t]);
      double m = fq[t];
      const Eigen::Index j = w.on[static_cast<std::size_t>(t)];
      if (j != kNoSample) {
        estimate[k] = system.z[j];
        variance[k] = 0;
        m = 0;
      }
      if (w.missing[static_cast<std::size_t>(t)]) estimate[k] = variance[k] = m = kNone;
      if (lagrangeOut) lagrangeOut[k] = m;
    }
  }

  // `progress`, when given, hears of the targets done before each block (a throw from it stops
  // every block).
  template <class At>
  void krige(std::size_t count, At at, double* estimate, double* variance, double* lagrange,
             const ProgressFn& progress = {}) const {
    std::mutex reporting;
    std::size_t done = 0;
    Workspaces spaces;
    parallelBlocks(count, kTargetBlock, [&](std::size_t b, std::size_t e) {
      if (progress) {
        const std::lock_guard lock(reporting);
        progress(static_cast<long long>(done), static_cast<long long>(count));
        done += e - b;
      }
      std::unique_ptr<Workspace> w = spaces.take();
      krigeBlock(at, b, e, estimate, variance, lagrange, *w);
      spaces.give(std::move(w));
    });
  }
};

OrdinaryKriging::OrdinaryKriging(const KrigingConfig& config, const ProgressFn& progress)
    : impl_(std::make_unique<Impl>()) {
  impl_->model = validatedModel(config);
  impl_->frame = sampleFrame(impl_->model, config.x, config.y);
  impl_->system = factorise(impl_->model, impl_->frame, config.x, config.y, config.z, progress);
  impl_->mean = config.knownMean;
  impl_->keepLagrange = config.keepLagrange;
  if (impl_->mean && !std::isfinite(*impl_->mean))
    throw SettingsError("The mean of simple kriging must be a finite number");
  if (driftFunctionCount(config) > 1) {
    if (!config.drift.empty() && !config.driftAt)
      throw SettingsError("The external drifts have no values at the targets");
    const SampleDriftRows rows = sampleDriftRows(config);
    impl_->drift = factoriseDrift(impl_->system.L, rows.F, impl_->system.z, impl_->system.d, rows.basis);
    impl_->driftAt = config.driftAt;
  }
}

std::size_t OrdinaryKriging::bytesNeeded(std::size_t samples) {
  return (samples + kMaxWorkers * kTargetBlock) * samples * sizeof(double);
}

OrdinaryKriging::~OrdinaryKriging() = default;
OrdinaryKriging::OrdinaryKriging(OrdinaryKriging&&) noexcept = default;
OrdinaryKriging& OrdinaryKriging::operator=(OrdinaryKriging&&) noexcept = default;

KrigingPoint OrdinaryKriging::estimatePoint(double x, double y) const {
  return estimatePoints({x}, {y}).front();
}

std::vector<KrigingPoint> OrdinaryKriging::estimatePoints(const std::vector<double>& xs,
                                                          const std::vector<double>& ys,
                                                          const ProgressFn& progress) const {
  checkTargets(xs, ys);
  std::vector<double> est(xs.size()), var(xs.size()), lag(xs.size());
  impl_->krige(
      xs.size(),
      [&](std::size_t k) {
        return std::pair{xs[k], ys[k]};
      },
      est.data(), var.data(), lag.data(), progress);
  std::vector<KrigingPoint> out(xs.size());
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = {est[k], var[k], lag[k]};
  return out;
}

KrigingGrid OrdinaryKriging::estimateGrid(const std::vector<double>& xs, const std::vector<double>& ys,
                                          const ProgressFn& progress) const {
  KrigingGrid g = allocatedGrid(xs, ys);
  const std::size_t cells = g.rows * g.cols;
  const std::size_t cols = g.cols;
  if (impl_->keepLagrange) g.lagrange.resize(cells);
  impl_->krige(
      cells,
      [&](std::size_t k) {
        return std::pair{xs[k % cols], ys[k / cols]};
      },
      g.estimate.data(), g.variance.data(), impl_->keepLagrange ? g.lagrange.data() : nullptr, progress);
  return g;
}

std::vector<double> OrdinaryKriging::weights(double x, double y) const {
  const Impl& k = *impl_;
  Eigen::MatrixXd c(k.frame.u.size(), 1);
  auto at = [&](std::size_t) { return std::pair{x, y}; };
  k.covariances(at, 0, c);
  if (k.drift) {
    // w = C^-1 c + U Q^-1 (f0 - U^T c).
    Eigen::MatrixXd f;
    std::vector<char> missing(1);
    k.driftValues(at, 0, f, missing);
    const Eigen::VectorXd r = f.col(0) - k.drift->U.transpose() * c.col(0);
    solveWithFactor(k.system.L, c);
    const Eigen::VectorXd w = c.col(0) + k.drift->U * k.drift->Q.solve(r);
    return {w.data(), w.data() + w.size()};
  }
  const double lagrange = k.mean ? 0.0 : (k.system.u.dot(c.col(0)) - 1.0) / k.system.s;
  solveWithFactor(k.system.L, c);
  const Eigen::VectorXd w = c.col(0) - lagrange * k.system.u;
  return {w.data(), w.data() + w.size()};
}

}  // namespace tarvolin
