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

// The small dense kernels of the local systems, on a column-major matrix whose columns are
// padded to a whole number of vector lanes, without the set-up of the general routines (that
// costs more than the work at these sizes).
constexpr Eigen::Index kLanes = 8;
constexpr Eigen::Index kPanel = 4;
constexpr Eigen::Index kBatch = 1024;  // covariances computed together, at most

// kLanes doubles, one vector register where the machine has them that wide, read and written in
// place at any double's address.
using Lane = double __attribute__((vector_size(kLanes * sizeof(double)), aligned(sizeof(double)), may_alias));

Lane& lane(double* p) { return *reinterpret_cast<Lane*>(p); }
const Lane& lane(const double* p) { return *reinterpret_cast<const Lane*>(p); }

Eigen::Index alignedDown(Eigen::Index i) { return i - i % kLanes; }

// Factorises the symmetric matrix in the lower triangle of the first n columns of the
// column-major `a` (`ld` rows, a multiple of kLanes, at least n) in place: rows 0 .. n-1 become
// the Cholesky factor L, and the rows below n, each holding a vector b along it, become the
// vectors L^-1 b. `inverse` gets the reciprocals of L's diagonal. False when the matrix is not
// positive definite. Panels of four columns: each panel is factorised, then the columns after
// it are updated by all four at once. The loops run over whole lanes from an aligned row: the
// rows above the diagonal that this takes in are scratch, written and never read as results.
bool factoriseBordered(double* a, Eigen::Index ld, Eigen::Index n, double* inverse) {
  for (Eigen::Index j = 0; j < n; j += kPanel) {
    const Eigen::Index last = std::min(j + kPanel, n);
    for (Eigen::Index c = j; c < last; ++c) {
      double* const col = a + c * ld;
      const Eigen::Index from = alignedDown(c);
      for (Eigen::Index k = j; k < c; ++k) {
        const double* const ck = a + k * ld;
        const double f = ck[c];
        for (Eigen::Index i = from; i < ld; i += kLanes) lane(col + i) -= lane(ck + i) * f;
      }
      if (!(col[c] > 0)) return false;
      const double d = std::sqrt(col[c]);
      const double r = 1 / d;
      for (Eigen::Index i = from; i < ld; i += kLanes) lane(col + i) *= r;
      col[c] = d;
      inverse[c] = r;
    }
    if (last - j < kPanel) break;
    const double* const a0 = a + j * ld;
    const double* const a1 = a0 + ld;
    const double* const a2 = a1 + ld;
    const double* const a3 = a2 + ld;
    for (Eigen::Index k = last; k < n; ++k) {
      double* const ck = a + k * ld;
      const double f0 = a0[k], f1 = a1[k], f2 = a2[k], f3 = a3[k];
      for (Eigen::Index i = alignedDown(k); i < ld; i += kLanes)
        lane(ck + i) -= (lane(a0 + i) * f0 + lane(a1 + i) * f1) + (lane(a2 + i) * f2 + lane(a3 + i) * f3);
    }
  }
  return true;
}

// b := L^-1 b with the factor of factoriseBordered, in the same panels and the same order of
// operations: the result is bit for bit what b would have become as a row below the matrix.
void forwardSolve(const double* a, Eigen::Index ld, Eigen::Index n, const double* inverse, double* b) {
  for (Eigen::Index j = 0; j < n; j += kPanel) {
    const Eigen::Index last = std::min(j + kPanel, n);
    for (Eigen::Index c = j; c < last; ++c) {
      double x = b[c];
      for (Eigen::Index k = j; k < c; ++k) x -= b[k] * a[k * ld + c];
      b[c] = x * inverse[c];
    }
    if (last - j < kPanel) break;
    const double* const a0 = a + j * ld;
    const double* const a1 = a0 + ld;
    const double* const a2 = a1 + ld;
    const double* const a3 = a2 + ld;
    const double w0 = b[j], w1 = b[j + 1], w2 = b[j + 2], w3 = b[j + 3];
    for (Eigen::Index k = last; k < n; ++k) b[k] -= (w0 * a0[k] + w1 * a1[k]) + (w2 * a2[k] + w3 * a3[k]);
  }
}

// b := L^-T b with the same factor (read across its rows).
void backwardSolve(const double* a, Eigen::Index ld, Eigen::Index n, const double* inverse, double* b) {
  for (Eigen::Index i = n; i-- > 0;) {
    const double x = b[i] * inverse[i];
    b[i] = x;
    for (Eigen::Index k = 0; k < i; ++k) b[k] -= a[k * ld + i] * x;
  }
}

// t[0 .. count) := their exponentials, a whole vector of lanes at a time (the lanes past
// count, up to a whole vector, are scratch), so that every value is computed the same way
// wherever it stands in t. The result may differ from std::exp's in the last place.
void exponentials(double* t, Eigen::Index count) {
  using Packet = Eigen::internal::packet_traits<double>::type;
  constexpr Eigen::Index kWidth = Eigen::internal::packet_traits<double>::size;
  static_assert(kWidth <= kLanes, "the scratch past count holds a vector");
  for (Eigen::Index i = count; i % kWidth != 0; ++i) t[i] = 0;
  for (Eigen::Index i = 0; i < count; i += kWidth)
    Eigen::internal::pstoreu(t + i, Eigen::internal::pexp(Eigen::internal::ploadu<Packet>(t + i)));
}

// h[0 .. count) := the model's covariances at those distances: Model::covariance, the same
// sums in the same order, with the exponentials of the batch computed together (exponentials()).
// Every covariance of the local systems is computed here, so that a pair's covariance is the
// same number in every system. `sum` and `part` hold at least count + kLanes values each.
void covariancesAt(const Model& m, double* h, Eigen::Index count, double* sum, double* part) {
  for (Eigen::Index i = 0; i < count; ++i) sum[i] = m.vgm.nugget;
  for (const Structure& s : m.vgm.structures) {
    if (s.kind == ModelKind::Exponential || s.kind == ModelKind::Gaussian) {
      for (Eigen::Index i = 0; i < count; ++i) part[i] = decayExponent(s.kind, h[i], s.range);
      exponentials(part, count);
      for (Eigen::Index i = 0; i < count; ++i) sum[i] += s.contribution * (1.0 - part[i]);
    } else {
      for (Eigen::Index i = 0; i < count; ++i) sum[i] += s.contribution * s.shape(h[i]);
    }
  }
  for (Eigen::Index i = 0; i < count; ++i) h[i] = m.sill - sum[i];
}

}  // namespace

LocalSystem::LocalSystem(std::size_t size, const LocalDrift& drift) : drift_(drift) {
  const auto n = static_cast<Eigen::Index>(size);
  const auto p = static_cast<Eigen::Index>(drift.size());
  if (p > 1) {
    F_.resize(n, p);
    U_.resize(n, p);
    Qm_.resize(p, p);
    L_.resize(n, n);
    for (Eigen::VectorXd* v : {&coef_, &f0_, &r_, &qr_}) v->resize(p);
  }
  set_.resize(size);
  previousSet_.resize(size);
  from_.resize(size);
  gather_.resize(size);
  added_.resize(size);
  // Three rows below the samples' covariances, which the factorisation turns into L^-1 1,
  // L^-1 z and L^-1 c. The rest of the padding stays 0.
  const Eigen::Index ld = alignedDown(n + 3 + kLanes - 1);
  for (Eigen::MatrixXd* a : {&cov_, &previousCov_, &factor_}) a->setZero(ld, n);
  cov_.row(n).setOnes();
  previousCov_.row(n).setOnes();
  h_.resize(kBatch);
  at_.resize(kBatch);
  sum_.resize(std::max(kBatch, n) + kLanes);
  part_.resize(std::max(kBatch, n) + kLanes);
  for (Eigen::VectorXd* v :
       {&inverse_, &y1_, &yz_, &dy_, &d_, &z_, &pu_, &pv_, &c_, &w_, &work_, &sign_, &oldSign_})
    v->resize(n);
}

void LocalSystem::prepare(const Model& m, const Frame& f, const KrigingConfig& samples,
                          std::span<const std::uint32_t> set, const Target& target) {
  if (prepared_ && std::equal(set.begin(), set.end(), set_.begin(), set_.end())) {
    targetCovariances(m, target);
    w_ = c_;
    forwardSolve(factor_.data(), factor_.rows(), w_.size(), inverse_.data(), w_.data());
    return;
  }
  prepared_ = false;
  // Neighbouring targets share most of their samples: the covariances of the pairs that the
  // last complete matrix holds are taken from it (the same numbers computed the same way).
  const bool reuse = covariancesBuilt_;
  covariancesBuilt_ = false;
  set_.swap(previousSet_);
  cov_.swap(previousCov_);
  std::copy(set.begin(), set.end(), set_.begin());
  const auto n = static_cast<Eigen::Index>(set_.size());
  const Eigen::Index ld = cov_.rows();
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
  cov_.row(n + 1) = z_.transpose();
  const auto where = [&](Eigen::Index j) {
    const std::size_t s = set_[static_cast<std::size_t>(j)];
    return fmt::format("({}, {})", samples.x[s], samples.y[s]);
  };
  // The pairs of samples both in the last matrix: their covariances from it, a column at a time
  // (rows of samples new to the set take a stand-in, replaced below).
  double* const cov = cov_.data();
  std::size_t added = 0;
  for (std::size_t j = 0; j < set_.size(); ++j) {
    gather_[j] = std::max<Eigen::Index>(from_[j], 0);
    if (from_[j] < 0) added_[added++] = static_cast<Eigen::Index>(j);
  }
  for (Eigen::Index j = 0; j < n; ++j) {
    cov[j * ld + j] = m.sill;
    const Eigen::Index pj = from_[static_cast<std::size_t>(j)];
    if (pj < 0) continue;
    const double* const previous = previousCov_.data() + pj * ld;  // pi > pj: both sets ascend
    double* const column = cov + j * ld;
    for (Eigen::Index i = j + 1; i < n; ++i) column[i] = previous[gather_[static_cast<std::size_t>(i)]];
  }
  // The pairs with a sample new to the set, in the order of the columns and their rows: their
  // distances, computed into covariances a batch at a time.
  Eigen::Index fresh = 0;
  bool coincident = false;
  const auto computeBatch = [&] {
    if (coincident && m.nugget == 0)
      for (Eigen::Index e = 0; e < fresh; ++e)
        if (h_[e] <= m.coincident)
          refuseDuplicatesWithoutNugget(where(at_[static_cast<std::size_t>(e)] % ld));
    covariancesAt(m, h_.data(), fresh, sum_.data(), part_.data());
    for (Eigen::Index e = 0; e < fresh; ++e) cov[at_[static_cast<std::size_t>(e)]] = h_[e];
    fresh = 0;
    coincident = false;
  };
  const auto pair = [&](Eigen::Index i, Eigen::Index j) {
    const double h = frameDistance(pu_[i] - pu_[j], pv_[i] - pv_[j]);
    coincident = coincident || h <= m.coincident;
    h_[fresh] = h;
    at_[static_cast<std::size_t>(fresh++)] = j * ld + i;
    if (fresh == h_.size()) computeBatch();
  };
  for (Eigen::Index j = 0; j < n; ++j) {
    if (from_[static_cast<std::size_t>(j)] < 0) {
      for (Eigen::Index i = j + 1; i < n; ++i) pair(i, j);
      continue;
    }
    for (std::size_t a = 0; a < added; ++a)
      if (added_[a] > j) pair(added_[a], j);
  }
  computeBatch();
  covariancesBuilt_ = true;
  targetCovariances(m, target);
  for (Eigen::Index j = 0; j < n; ++j) {
    const Eigen::Index from = alignedDown(j);
    std::copy(cov_.col(j).data() + from, cov_.col(j).data() + ld, factor_.col(j).data() + from);
  }
  factor_.row(n + 2) = c_.transpose();
  const auto twin = [&]() -> std::optional<std::string> {
    for (Eigen::Index j = 0; j < n; ++j)
      for (Eigen::Index i = j + 1; i < n; ++i)
        if (frameDistance(pu_[i] - pu_[j], pv_[i] - pv_[j]) <= m.coincident) return where(i);
    return std::nullopt;
  };
  // The 1-norm of the matrix is at most n times the sill (no covariance of the model is larger
  // in size): where that bound already shows the matrix well conditioned, the norm itself is not
  // needed.
  const double normBound = static_cast<double>(n) * m.sill * (1 + 1e-6);
  const bool clear = clearlyConditioned(m, normBound, n);
  const double norm = clear ? normBound : oneNorm();
  const bool definite = factoriseBordered(factor_.data(), ld, n, inverse_.data());
  const double rcond = !definite                                 ? 0.0
                       : clear || clearlyConditioned(m, norm, n) ? 1.0
                                                                 : reciprocalCondition(norm);
  if (!(rcond >= kMinReciprocalCondition)) refuseIllConditioned(m, twin(), rcond);
  w_ = factor_.row(n + 2).transpose();
  if (drift_.size() > 1) {
    prepareDrift();
    prepared_ = true;
    return;
  }
  y1_ = factor_.row(n).transpose();
  yz_ = factor_.row(n + 1).transpose();
  s_ = y1_.squaredNorm();
  beta_ = y1_.dot(yz_) / s_;
  dy_ = yz_ - beta_ * y1_;
  if (!(s_ > 0) || !std::isfinite(s_) || !std::isfinite(beta_) || !dy_.allFinite())
    throw SettingsError(
        "The kriging system could not be solved to finite numbers: check the semivariogram model "
        "and the samples");
  prepared_ = true;
}

void LocalSystem::targetCovariances(const Model& m, const Target& target) {
  const auto n = static_cast<Eigen::Index>(set_.size());
  ut_ = target.u;
  vt_ = target.v;
  on_ = -1;
  bool near = false;
  for (Eigen::Index j = 0; j < n; ++j) {
    const double h = frameDistance(pu_[j] - ut_, pv_[j] - vt_);
    c_[j] = h;
    near = near || h <= m.coincident;
  }
  covariancesAt(m, c_.data(), n, sum_.data(), part_.data());
  if (!near) return;
  for (Eigen::Index j = 0; j < n; ++j) {
    const double h = frameDistance(pu_[j] - ut_, pv_[j] - vt_);
    const std::uint32_t others = target.partners[set_[static_cast<std::size_t>(j)]];
    const bool twin = others > (target.leftOut && h <= m.coincident ? 1u : 0u);
    if (m.standsOn(h, twin)) {
      on_ = j;
      c_[j] = m.sill;
    }
  }
}

double LocalSystem::oneNorm() {
  // Each entry below the diagonal counts in its column and its row.
  const auto n = static_cast<Eigen::Index>(set_.size());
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
  return n > 0 ? sums.maxCoeff() : 0.0;
}

void LocalSystem::prepareDrift() {
  const Eigen::Index n = L_.rows();
  L_.triangularView<Eigen::Lower>() = factor_.topRows(n);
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
  const Eigen::Index n = b.size();
  forwardSolve(factor_.data(), factor_.rows(), n, inverse_.data(), b.data());
  backwardSolve(factor_.data(), factor_.rows(), n, inverse_.data(), b.data());
}

double LocalSystem::reciprocalCondition(double norm) {
  const auto n = static_cast<Eigen::Index>(set_.size());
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

KrigingPoint LocalSystem::estimate(const Model& m, std::optional<double> mean, const double* drift) {
  if (on_ >= 0) return {z_[on_], 0.0};
  if (drift_.size() > 1) {
    basis_.values(ut_, vt_, drift, f0_.data());
    const double dc = d_.dot(c_);
    r_ = f0_;
    r_.noalias() -= U_.transpose() * c_;
    qr_ = Q_.solve(r_);
    return {coef_.dot(f0_) + dc, std::max(0.0, m.sill - w_.squaredNorm() + r_.dot(qr_)), f0_.dot(qr_)};
  }
  // With w = L^-1 c: u^T c = (L^-1 1)^T w, and d^T c = (L^-1 z - beta L^-1 1)^T w.
  const double uc = y1_.dot(w_), dc = dy_.dot(w_);
  const double lagrange = uc - 1.0;
  // Simple kriging: *mean + c^T C^-1 (z - *mean 1), with C^-1 z = d + beta u.
  if (mean) return {*mean + dc + (beta_ - *mean) * uc, std::max(0.0, m.sill - w_.squaredNorm()), 0.0};
  // A kriging variance is never negative; near a sample rounding can take it a few units of
  // the last place below 0.
  return {beta_ + dc, std::max(0.0, m.sill - w_.squaredNorm() + lagrange * lagrange / s_), -lagrange / s_};
}

}  // namespace tarvolin::kriging_detail
