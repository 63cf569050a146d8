#include "kriging/local_system.h"

#include <fmt/format.h>

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/errors.h"

namespace tarvolin::kriging_detail {

LocalSystem::LocalSystem(std::size_t size, const LocalDrift& drift) : drift_(drift) {
  const auto n = static_cast<Eigen::Index>(size);
  const auto p = static_cast<Eigen::Index>(drift.size());
  if (p > 1) {
    F_.resize(n, p);
    U_.resize(n, p);
    Qm_.resize(p, p);
    for (Eigen::VectorXd* v : {&coef_, &f0_, &r_, &qr_}) v->resize(p);
  }
  set_.resize(size);
  previousSet_.resize(size);
  from_.resize(size);
  L_.resize(n, n);
  cov_.resize(n, n);
  previousCov_.resize(n, n);
  for (Eigen::VectorXd* v : {&u_, &d_, &z_, &pu_, &pv_, &c_, &work_, &sign_, &oldSign_}) v->resize(n);
}

void LocalSystem::prepare(const Model& m, const Frame& f, const KrigingConfig& samples,
                          std::span<const std::uint32_t> set) {
  if (prepared_ && std::equal(set.begin(), set.end(), set_.begin(), set_.end())) return;
  prepared_ = false;
  // Neighbouring targets share most of their samples: the covariances of the pairs that the
  // last complete matrix holds are taken from it (the same numbers computed the same way).
  const bool reuse = covariancesBuilt_;
  covariancesBuilt_ = false;
  set_.swap(previousSet_);
  cov_.swap(previousCov_);
  std::copy(set.begin(), set.end(), set_.begin());
  const Eigen::Index n = L_.rows();
  for (std::size_t j = 0, p = 0; j < set_.size(); ++j) {
    while (reuse && p < previousSet_.size() && previousSet_[p] < set_[j]) ++p;
    from_[j] =
        reuse && p < previousSet_.size() && previousSet_[p] == set_[j] ? static_cast<Eigen::Index>(p) : -1;
  }
  for (Eigen::Index j = 0; j < n; ++j) {
    const Eigen::Index s = set_[static_cast<std::size_t>(j)];
    pu_[j] = f.u[s];
    pv_[j] = f.v[s];
    z_[j] = samples.z[static_cast<std::size_t>(s)];
  }
  const auto where = [&](Eigen::Index j) {
    const std::size_t s = set_[static_cast<std::size_t>(j)];
    return fmt::format("({}, {})", samples.x[s], samples.y[s]);
  };
  for (Eigen::Index j = 0; j < n; ++j) {
    cov_(j, j) = m.sill;
    const Eigen::Index pj = from_[static_cast<std::size_t>(j)];
    for (Eigen::Index i = j + 1; i < n; ++i) {
      const Eigen::Index pi = from_[static_cast<std::size_t>(i)];
      if (pj >= 0 && pi >= 0) {
        cov_(i, j) = previousCov_(pi, pj);  // pi > pj: both sets ascend
        continue;
      }
      const double h = frameDistance(pu_[i] - pu_[j], pv_[i] - pv_[j]);
      if (h <= m.coincident && m.nugget == 0) refuseDuplicatesWithoutNugget(where(i));
      cov_(i, j) = m.covariance(h);
    }
  }
  covariancesBuilt_ = true;
  L_.triangularView<Eigen::Lower>() = cov_.triangularView<Eigen::Lower>();
  const auto twin = [&]() -> std::optional<std::string> {
    for (Eigen::Index j = 0; j < n; ++j)
      for (Eigen::Index i = j + 1; i < n; ++i)
        if (frameDistance(pu_[i] - pu_[j], pv_[i] - pv_[j]) <= m.coincident) return where(i);
    return std::nullopt;
  };
  // The 1-norm of the symmetric matrix from its lower triangle.
  double norm = 0;
  for (Eigen::Index col = 0; col < n; ++col)
    norm = std::max(norm, cov_.col(col).tail(n - col).lpNorm<1>() + cov_.row(col).head(col).lpNorm<1>());
  Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>, Eigen::Lower> llt(L_);
  const double rcond = llt.info() == Eigen::Success ? reciprocalCondition(norm) : 0.0;
  if (!(rcond >= kMinReciprocalCondition)) refuseIllConditioned(m, twin(), rcond);
  if (drift_.size() > 1) {
    prepareDrift();
    prepared_ = true;
    return;
  }
  u_.setOnes();
  solveWithFactor(L_, u_);
  s_ = u_.sum();
  beta_ = u_.dot(z_) / s_;
  d_ = z_.array() - beta_;
  solveWithFactor(L_, d_);
  if (!(s_ > 0) || !std::isfinite(s_) || !std::isfinite(beta_) || !d_.allFinite())
    throw SettingsError(
        "The kriging system could not be solved to finite numbers: check the semivariogram model "
        "and the samples");
  prepared_ = true;
}

void LocalSystem::prepareDrift() {
  const Eigen::Index n = L_.rows();
  const std::size_t q = drift_.external;
  const auto sample = [&](std::size_t j) { return static_cast<std::size_t>(set_[j]); };
  basis_ = fittedBasis(
      drift_.trend, q, set_.size(),
      [&](std::size_t j) {
        return std::pair{pu_[static_cast<Eigen::Index>(j)], pv_[static_cast<Eigen::Index>(j)]};
      },
      [&](std::size_t j) { return drift_.values + sample(j) * q; });
  for (Eigen::Index j = 0; j < n; ++j) {
    basis_.values(pu_[j], pv_[j], drift_.values + sample(static_cast<std::size_t>(j)) * q, f0_.data());
    F_.row(j) = f0_.transpose();
  }
  U_ = F_;
  solveWithFactor(L_, U_);
  Qm_.noalias() = F_.transpose() * U_;
  Q_.compute(Qm_);
  const double rcond = Q_.info() == Eigen::Success ? Q_.rcond() : 0.0;
  if (!(rcond >= kMinReciprocalCondition)) refuseDependentDrifts(drift_.trend, q, rcond);
  coef_ = Q_.solve(U_.transpose() * z_);
  d_ = z_;
  d_.noalias() -= F_ * coef_;
  solveWithFactor(L_, d_);
  if (!coef_.allFinite() || !d_.allFinite())
    throw SettingsError(
        "The kriging system with its drift could not be solved to finite numbers: check the semivariogram "
        "model and the samples");
}

double LocalSystem::reciprocalCondition(double norm) {
  const Eigen::Index n = L_.rows();
  if (n == 0) return 0;
  Eigen::VectorXd& v = work_;
  v.setConstant(1.0 / static_cast<double>(n));
  solveWithFactor(L_, v);
  double lower = v.lpNorm<1>();
  if (n > 1) {
    double oldLower = lower;
    Eigen::Index at = -1, oldAt = -1;
    for (int k = 0; k < 4; ++k) {
      sign_ = v.unaryExpr([](double x) { return x < 0 ? -1.0 : 1.0; });
      if (k > 0 && sign_ == oldSign_) break;
      v = sign_;
      solveWithFactor(L_, v);
      v.cwiseAbs().maxCoeff(&at);
      if (at == oldAt) break;
      v.setZero();
      v[at] = 1;
      solveWithFactor(L_, v);
      lower = v.lpNorm<1>();
      if (lower <= oldLower) break;
      oldSign_ = sign_;
      oldAt = at;
      oldLower = lower;
    }
    double alternating = 1;
    for (Eigen::Index i = 0; i < n; ++i) {
      v[i] = alternating * (1.0 + static_cast<double>(i) / static_cast<double>(n - 1));
      alternating = -alternating;
    }
    solveWithFactor(L_, v);
    lower = std::max(lower, 2 * v.lpNorm<1>() / (3 * static_cast<double>(n)));
  }
  return lower == 0 ? 0.0 : 1.0 / lower / norm;
}

KrigingPoint LocalSystem::estimate(const Model& m, double ut, double vt,
                                   std::span<const std::uint32_t> partners, bool leftOut,
                                   std::optional<double> mean, const double* drift) {
  const Eigen::Index n = L_.rows();
  Eigen::Index on = -1;
  for (Eigen::Index j = 0; j < n; ++j) {
    const double h = frameDistance(pu_[j] - ut, pv_[j] - vt);
    const std::uint32_t others = partners[set_[static_cast<std::size_t>(j)]];
    const bool twin = others > (leftOut && h <= m.coincident ? 1u : 0u);
    if (m.standsOn(h, twin)) on = j;
    c_[j] = m.targetCovariance(h, twin);
  }
  if (on >= 0) return {z_[on], 0.0};
  if (drift_.size() > 1) {
    basis_.values(ut, vt, drift, f0_.data());
    const double dc = d_.dot(c_);
    r_ = f0_;
    r_.noalias() -= U_.transpose() * c_;
    qr_ = Q_.solve(r_);
    L_.triangularView<Eigen::Lower>().solveInPlace(c_);
    return {coef_.dot(f0_) + dc, std::max(0.0, m.sill - c_.squaredNorm() + r_.dot(qr_)), f0_.dot(qr_)};
  }
  const double dc = d_.dot(c_), uc = u_.dot(c_);
  L_.triangularView<Eigen::Lower>().solveInPlace(c_);
  const double lagrange = uc - 1.0;
  // Simple kriging: *mean + c^T C^-1 (z - *mean 1), with C^-1 z = d + beta u.
  if (mean) return {*mean + dc + (beta_ - *mean) * uc, std::max(0.0, m.sill - c_.squaredNorm()), 0.0};
  // A kriging variance is never negative; near a sample rounding can take it a few units of
  // the last place below 0.
  return {beta_ + dc, std::max(0.0, m.sill - c_.squaredNorm() + lagrange * lagrange / s_), -lagrange / s_};
}

}  // namespace tarvolin::kriging_detail
