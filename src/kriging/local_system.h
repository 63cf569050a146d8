#pragma once
// Inside the neighbourhood kriging: the ordinary-kriging system of the few samples around a
// target, in buffers that serve one neighbourhood after another without allocating.
//
// The same algebra as the global system (kriging/system.h), with C = L L^T of the samples'
// covariances and forward solves only: y = L^-1 1, s = |y|^2, beta = y^T L^-1 z / s,
// e = L^-1 z - beta y; a target with covariance column c and w = L^-1 c gets beta + e^T w and the
// variance sill - |w|^2 + (y^T w - 1)^2 / s.
#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kriging/kriging.h"
#include "kriging/system.h"

namespace tarvolin::kriging_detail {

// The drift functions of the local systems (none beyond the constant: ordinary kriging): the
// trend's, in the frame's coordinates (which span the same functions as the samples'), and the
// external drifts' values at the samples, sample-major (`external` values per sample).
struct LocalDrift {
  TrendKind trend = TrendKind::None;
  std::size_t external = 0;
  const double* values = nullptr;
  std::size_t size() const { return trendFunctionCount(trend) + external; }
};

class LocalSystem {
 public:
  // Buffers for systems of exactly `size` samples with the drift functions of `drift`.
  explicit LocalSystem(std::size_t size, const LocalDrift& drift = {});

  // A target at frame position (ut, vt). partners[j]: how many other samples share sample j's
  // place. With `leftOut` the target is a sample left out of the data, so a neighbour at its
  // place has one partner fewer.
  struct Target {
    double u = 0, v = 0;
    std::span<const std::uint32_t> partners;
    bool leftOut = false;
  };

  // Builds and factorises the system of the samples `set` (size() of them, positions in the
  // frame `f`, places x, y and values z as configured), unless `set` is the one factorised
  // last, which is then kept, and solves it for `target`. Throws SettingsError as the global
  // solver does: two samples of the set at one place without a nugget, a system that is not
  // positive definite or too ill-conditioned.
  void prepare(const Model& m, const Frame& f, const KrigingConfig& samples,
               std::span<const std::uint32_t> set, const Target& target);

  // The estimate and variance at the target of the last prepare. With `mean`, simple kriging
  // with that known mean. With external drifts, `drift` holds their values at the target.
  KrigingPoint estimate(const Model& m, std::optional<double> mean = std::nullopt,
                        const double* drift = nullptr);

  std::size_t size() const { return set_.size(); }

 private:
  // An estimate of the reciprocal condition number in the 1-norm of the factorised matrix
  // whose 1-norm is `norm` (Hager and Higham's method, as Eigen's LLT::rcond computes it).
  double reciprocalCondition(double norm);
  // b := C^-1 b with the factor prepared last.
  void solveFactored(Eigen::VectorXd& b) const;
  // The 1-norm of the symmetric matrix of cov_.
  double oneNorm();
  // c_ := the covariances of the target with the set's samples, on_ := the sample it stands on.
  void targetCovariances(const Model& m, const Target& target);
  // The drift part of prepare, after the factorisation (sets d_ and the drift's members).
  void prepareDrift();

  std::vector<std::uint32_t> set_;  // the samples of the system prepared last, in its order
  bool prepared_ = false;           // the factorisation below is that of set_
  bool covariancesBuilt_ = false;   // cov_ holds set_'s covariances (lower triangle)
  // The samples' covariances (lower triangle) with three rows below them: ones, the values and
  // (in factor_ only) the target's covariances; the rows are padded to whole vector lanes.
  // factor_: the same after factorisation, the Cholesky factor L above L^-1 1, L^-1 z and L^-1 c.
  Eigen::MatrixXd cov_, previousCov_, factor_;
  std::vector<std::uint32_t> previousSet_;
  std::vector<Eigen::Index> from_;            // position of each of set_ in previousSet_, or -1
  std::vector<Eigen::Index> gather_, added_;  // from_ without the -1s; the positions of the -1s
  Eigen::VectorXd inverse_;                   // the reciprocals of L's diagonal
  Eigen::VectorXd y1_, yz_, dy_;              // L^-1 1, L^-1 z, and L^-1 (z - beta 1)
  Eigen::VectorXd d_, z_, pu_, pv_;
  Eigen::VectorXd c_, w_;                  // the target's covariances c, and L^-1 c
  Eigen::VectorXd h_, sum_, part_;         // distances whose covariances are computed together
  std::vector<Eigen::Index> at_;           // where they go
  double ut_ = 0, vt_ = 0;                 // the target
  Eigen::Index on_ = -1;                   // the sample it stands on, or -1
  Eigen::VectorXd work_, sign_, oldSign_;  // estimator scratch
  double s_ = 0, beta_ = 0;
  // With drift functions (kriging/system.h's DriftSystem, for the set): the basis fitted on the
  // set, F, U = C^-1 F, Q and its factor, the coefficients, and per-target scratch.
  LocalDrift drift_;
  DriftBasis basis_;
  Eigen::MatrixXd L_, F_, U_, Qm_;  // L_: the factor on its own, for the drift's solves
  Eigen::LLT<Eigen::MatrixXd> Q_;
  Eigen::VectorXd coef_, f0_, r_, qr_;
};

}  // namespace tarvolin::kriging_detail
