#include "kriging/local_system.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/errors.h"

namespace tarvolin::kriging_detail {

namespace {

// Whether the reciprocal condition number of a system of n samples whose matrix has 1-norm
// `norm` is certainly above the threshold, without estimating it. With a nugget the matrix is
// the nugget times the identity plus the structures' covariances, which are positive
// semi-definite (every family is a covariance in the plane): its smallest eigenvalue is at least
// the nugget, less rounding, so its reciprocal condition number is at least that over sqrt(n)
// times its norm. The estimate is never below the true number, so where this bound clears the
// threshold twice over, the estimate would too.
bool clearlyConditioned(const Model& m, double norm, Eigen::Index n) {
  const auto size = static_cast<double>(n);
  const double least = m.nugget - size * m.sill * 1e-8;
  return least > 0 && least >= 2 * kMinReciprocalCondition * std::sqrt(size) * norm;
}

// The small dense kernels of the local systems, on the lower triangle of a column-major matrix:
// plain loops over contiguous columns, which the compiler vectorises, without the set-up of the
// general routines (that costs more than the work at these sizes).

// A := L with L L^T = A, in place (the upper part is neither read nor written), and `inverse`
// := the reciprocals of L's diagonal; false when A is not positive definite. Panels of four
// columns: each panel is factorised, then the columns after it are updated by all four at once.
bool factoriseLower(Eigen::MatrixXd& a, Eigen::VectorXd& inverse) {
  const Eigen::Index n = a.rows();
  double* const m = a.data();
  constexpr Eigen::Index kPanel = 4;
  for (Eigen::Index j = 0; j < n; j += kPanel) {
    const Eigen::Index last = std::min(j + kPanel, n);
    for (Eigen::Index c = j; c < last; ++c) {
      double* const col = m + c * n;
      for (Eigen::Index k = j; k < c; ++k) {
        const double* const ck = m + k * n;
        const double f = ck[c];
        for (Eigen::Index i = c; i < n; ++i) col[i] -= ck[i] * f;
      }
      if (!(col[c] > 0)) return false;
      const double d = std::sqrt(col[c]);
      const double r = 1 / d;
      col[c] = d;
      inverse[c] = r;
      for (Eigen::Index i = c + 1; i < n; ++i) col[i] *= r;
    }
    if (last - j < kPanel) break;
    const double* const a0 = m + j * n;
    const double* const a1 = a0 + n;
    const double* const a2 = a1 + n;
    const double* const a3 = a2 + n;
    for (Eigen::Index k = last; k < n; ++k) {
      double* const ck = m + k * n;
      const double f0 = a0[k], f1 = a1[k], f2 = a2[k], f3 = a3[k];
      for (Eigen::Index i = k; i < n; ++i) ck[i] -= (a0[i] * f0 + a1[i] * f1) + (a2[i] * f2 + a3[i] * f3);
    }
  }
  return true;
}

// b := L^-1 b, with `inverse` the reciprocals of L's diagonal.
void forwardSolve(const Eigen::MatrixXd& l, const Eigen::VectorXd& inverse, double* b) {
  const Eigen::Index n = l.rows();
  const double* const m = l.data();
  for (Eigen::Index j = 0; j < n; ++j) {
    const double* const cj = m + j * n;
    const double x = b[j] * inverse[j];
    b[j] = x;
    for (Eigen::Index i = j + 1; i < n; ++i) b[i] -= cj[i] * x;
  }
}

// b := L^-T b, with `upper` holding L^T in its upper triangle (the rows of L as columns).
void backwardSolve(const Eigen::MatrixXd& upper, const Eigen::VectorXd& inverse, double* b) {
  const Eigen::Index n = upper.rows();
  const double* const m = upper.data();
  for (Eigen::Index i = n; i-- > 0;) {
    const double* const ri = m + i * n;
    const double x = b[i] * inverse[i];
    b[i] = x;
    for (Eigen::Index k = 0; k < i; ++k) b[k] -= ri[k] * x;
  }
}

}  // namespace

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
  Lt_.resize(n, n);
  cov_.resize(n, n);
  previousCov_.resize(n, n);
  for (Eigen::VectorXd* v : {&inverse_, &u_, &d_, &z_, &pu_, &pv_, &c_, &work_, &sign_, &oldSign_})
    v->resize(n);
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
  for (Eigen::Index j = 0; j < n; ++j) L_.col(j).tail(n - j) = cov_.col(j).tail(n - j);
  const auto twin = [&]() -> std::optional<std::string> {
    for (Eigen::Index j = 0; j < n; ++j)
      for (Eigen::Index i = j + 1; i < n; ++i)
        if (frameDistance(pu_[i] - pu_[j], pv_[i] - pv_[j]) <= m.coincident) return where(i);
    return std::nullopt;
  };
  // The 1-norm of the symmetric matrix from its lower triangle: each entry below the diagonal
  // counts in its column and its row.
  Eigen::VectorXd& sums = work_;
  sums.setZero();
  for (Eigen::Index j = 0; j < n; ++j) {
    const double* const col = cov_.col(j).data();
    double* const rows = sums.data();
    double sum = std::abs(col[j]);
    for (Eigen::Index i = j + 1; i < n; ++i) {
      const double a = std::abs(col[i]);
      sum += a;
      rows[i] += a;
    }
    rows[j] += sum;
  }
  const double norm = n > 0 ? sums.maxCoeff() : 0.0;
  const bool definite = factoriseLower(L_, inverse_);
  if (definite) Lt_.triangularView<Eigen::Upper>() = L_.transpose();
  const double rcond = !definite ? 0.0 : clearlyConditioned(m, norm, n) ? 1.0 : reciprocalCondition(norm);
  if (!(rcond >= kMinReciprocalCondition)) refuseIllConditioned(m, twin(), rcond);
  if (drift_.size() > 1) {
    prepareDrift();
    prepared_ = true;
    return;
  }
  u_.setOnes();
  solveFactored(u_);
  s_ = u_.sum();
  beta_ = u_.dot(z_) / s_;
  d_ = z_.array() - beta_;
  solveFactored(d_);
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

void LocalSystem::solveFactored(Eigen::VectorXd& b) const {
  forwardSolve(L_, inverse_, b.data());
  backwardSolve(Lt_, inverse_, b.data());
}

double LocalSystem::reciprocalCondition(double norm) {
  const Eigen::Index n = L_.rows();
  if (n == 0) return 0;
  Eigen::VectorXd& v = work_;
  v.setConstant(1.0 / static_cast<double>(n));
  solveFactored(v);
  double lower = v.lpNorm<1>();
  if (n > 1) {
    double oldLower = lower;
    Eigen::Index at = -1, oldAt = -1;
    for (int k = 0; k < 4; ++k) {
      sign_ = v.unaryExpr([](double x) { return x < 0 ? -1.0 : 1.0; });
      if (k > 0 && sign_ == oldSign_) break;
      v = sign_;
      solveFactored(v);
      v.cwiseAbs().maxCoeff(&at);
      if (at == oldAt) break;
      v.setZero();
      v[at] = 1;
      solveFactored(v);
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
    solveFactored(v);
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
    forwardSolve(L_, inverse_, c_.data());
    return {coef_.dot(f0_) + dc, std::max(0.0, m.sill - c_.squaredNorm() + r_.dot(qr_)), f0_.dot(qr_)};
  }
  const double dc = d_.dot(c_), uc = u_.dot(c_);
  forwardSolve(L_, inverse_, c_.data());
  const double lagrange = uc - 1.0;
  // Simple kriging: *mean + c^T C^-1 (z - *mean 1), with C^-1 z = d + beta u.
  if (mean) return {*mean + dc + (beta_ - *mean) * uc, std::max(0.0, m.sill - c_.squaredNorm()), 0.0};
  // A kriging variance is never negative; near a sample rounding can take it a few units of
  // the last place below 0.
  return {beta_ + dc, std::max(0.0, m.sill - c_.squaredNorm() + lagrange * lagrange / s_), -lagrange / s_};
}

}  // namespace tarvolin::kriging_detail
