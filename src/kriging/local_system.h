#pragma once
// Inside the neighbourhood kriging: the ordinary-kriging system of the few samples around a
// target, in buffers that serve one neighbourhood after another without allocating.
//
// The same algebra as the global system (kriging/system.h): C = L L^T of the samples'
// covariances, u = C^-1 1, s = 1^T u, beta = u^T z / s, d = C^-1 (z - beta 1); a target with
// covariance column c gets beta + d^T c and the variance sill - |L^-1 c|^2 + (u^T c - 1)^2 / s.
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

  // Builds and factorises the system of the samples `set` (size() of them, positions in the
  // frame `f`, places x, y and values z as configured), unless `set` is the one factorised
  // last, which is then kept. Throws SettingsError as the global solver does: two samples of
  // the set at one place without a nugget, a system that is not positive definite or too
  // ill-conditioned.
  void prepare(const Model& m, const Frame& f, const KrigingConfig& samples,
               std::span<const std::uint32_t> set);

  // The estimate and variance at frame position (ut, vt) from the system prepared last.
  // partners[j]: how many other samples share sample j's place. With `leftOut` the target is
  // a sample left out of the data, so a neighbour at its place has one partner fewer. With
  // `mean`, simple kriging with that known mean.
  // With external drifts, `drift` holds their values at the target.
  KrigingPoint estimate(const Model& m, double ut, double vt, std::span<const std::uint32_t> partners,
                        bool leftOut, std::optional<double> mean = std::nullopt,
                        const double* drift = nullptr);

  std::size_t size() const { return set_.size(); }

 private:
  // An estimate of the reciprocal condition number in the 1-norm of the factorised matrix
  // whose 1-norm is `norm` (Hager and Higham's method, as Eigen's LLT::rcond computes it).
  double reciprocalCondition(double norm);
  // b := C^-1 b with the factor prepared last.
  void solveFactored(Eigen::VectorXd& b) const;
  // The drift part of prepare, after the factorisation (sets d_ and the drift's members).
  void prepareDrift();

  std::vector<std::uint32_t> set_;  // the samples of the system prepared last, in its order
  bool prepared_ = false;           // the factorisation below is that of set_
  bool covariancesBuilt_ = false;   // cov_ holds set_'s covariances (lower triangle)
  Eigen::MatrixXd cov_, previousCov_;
  std::vector<std::uint32_t> previousSet_;
  std::vector<Eigen::Index> from_;  // position of each of set_ in previousSet_, or -1
  Eigen::MatrixXd L_;               // lower triangle: the Cholesky factor
  Eigen::MatrixXd Lt_;              // upper triangle: its transpose
  Eigen::VectorXd inverse_;         // the reciprocals of its diagonal
  Eigen::VectorXd u_, d_, z_, pu_, pv_;
  Eigen::VectorXd c_, work_, sign_, oldSign_;  // per-target and estimator scratch
  double s_ = 0, beta_ = 0;
  // With drift functions (kriging/system.h's DriftSystem, for the set): the basis fitted on the
  // set, F, U = C^-1 F, Q and its factor, the coefficients, and per-target scratch.
  LocalDrift drift_;
  DriftBasis basis_;
  Eigen::MatrixXd F_, U_, Qm_;
  Eigen::LLT<Eigen::MatrixXd> Q_;
  Eigen::VectorXd coef_, f0_, r_, qr_;
};

}  // namespace tarvolin::kriging_detail
