/*
 * Turns a kriging configuration into a checked model and a factorised covariance system that
 * estimates and variances can be read from. validatedModel checks the settings and fixes the model
 * frame, sampleFrame moves the samples into it, and factorise fills the covariance matrix, runs
 * choleskyInPlace on it and solves for the mean and for d. With a trend or external drifts,
 * sampleDriftRows supplies F and factoriseDrift reuses the factor L to replace d. Settings and
 * samples that fail a check are refused with a SettingsError. The remaining functions allocate the
 * target grid, spread blocks of work over threads and convert between the configuration's fields
 * and a list of structures.
 */
#include "kriging/system.h"

#include <fmt/format.h>

#include <Eigen/Cholesky>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <numbers>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/errors.h"
#include "platform/memory.h"

namespace tarvolin::kriging_detail {
namespace {

void requireFinite(double v, const char* what) {
  if (!std::isfinite(v))
    throw SettingsError(fmt::format("The kriging {} is not a finite number ({})", what, v));
}

// Leading term of the multiply-adds in a Cholesky factorisation of size n. The first k columns of
// an n x n matrix therefore cost cubeThird(n) - cubeThird(n - k), which factorise uses for its
// progress.
double cubeThird(double n) { return n * n * n / 3.0; }

// Columns of the covariance matrix built between two reports.
constexpr Eigen::Index kBuildColumns = 64;

// A Cholesky factorisation given its factor and its matrix's 1-norm, for Eigen's estimate of the
// reciprocal condition number.
class FactorisedLlt : public Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> {
 public:
  // Swaps the factor in instead of copying it, so no second n x n matrix is needed, and sets the
  // state that LLT's compute() would have left, which rcond() relies on. The caller's matrix gives
  // up its contents while this object lives.
  FactorisedLlt(Eigen::MatrixXd& factor, double l1Norm) : factor_(factor) {
    m_matrix.swap(factor);
    m_l1_norm = l1Norm;
    m_isInitialized = true;
    m_info = Eigen::Success;
  }
  // Hands the factor back to the caller's matrix, which must outlive this object.
  ~FactorisedLlt() { m_matrix.swap(factor_); }
  // A copy would swap the factor a second time on destruction, so copying is ruled out.
  FactorisedLlt(const FactorisedLlt&) = delete;
  FactorisedLlt& operator=(const FactorisedLlt&) = delete;

 private:
  Eigen::MatrixXd& factor_;
};

// The interval test is written negated so that a NaN smoothness fails it too.
void checkSmoothness(const Structure& s, int number) {
  if (s.kind == ModelKind::Matern && !(s.smoothness >= kMinSmoothness && s.smoothness <= kMaxSmoothness))
    throw SettingsError(fmt::format("The smoothness of structure {} must lie between {} and {} (it is {})",
                                    number, kMinSmoothness, kMaxSmoothness, s.smoothness));
}

// The structures after the first: finite, range > 0, contribution >= 0, a Matern's smoothness
// in its interval; and the first structure's smoothness.
void checkStructures(const KrigingConfig& c) {
  // Only the kind and the smoothness are read here, so the contribution can be 0. The first
  // structure's range and contribution are checked in validatedModel.
  checkSmoothness(Structure{c.model, 0.0, c.range, c.smoothness}, 1);
  if (c.further.size() + 1 > static_cast<std::size_t>(kMaxStructures))
    throw SettingsError(fmt::format("A model has at most {} structures (this one has {})", kMaxStructures,
                                    c.further.size() + 1));
  int number = 1;
  for (const Structure& s : c.further) {
    // Messages count the first structure as 1, so the first entry of `further` is structure 2.
    ++number;
    if (!std::isfinite(s.contribution) || !std::isfinite(s.range) || !std::isfinite(s.smoothness))
      throw SettingsError(fmt::format("Structure {} of the model is not made of finite numbers", number));
    if (!(s.range > 0))
      throw SettingsError(
          fmt::format("The range of structure {} must be greater than 0 (it is {})", number, s.range));
    if (s.contribution < 0)
      throw SettingsError(fmt::format("The contribution of structure {} must not be negative (it is {})",
                                      number, s.contribution));
    checkSmoothness(s, number);
  }
}

}  // namespace

double choleskyInPlace(Eigen::MatrixXd& matrix, const std::function<void(Eigen::Index)>& factorised) {
  // Eigen's LLT on its lower triangle, step for step (the same blocks in the same order, so the
  // same numbers bit for bit), with a report after each block.
  using Ref = Eigen::Ref<Eigen::MatrixXd>;
  using Block = Eigen::Block<Ref, Eigen::Dynamic, Eigen::Dynamic>;
  using Llt = Eigen::internal::llt_inplace<double, Eigen::Lower>;
  // The Ref is a view: every write through m lands in the caller's matrix.
  Ref m(matrix);
  const Eigen::Index size = m.rows();
  // The 1-norm has to be taken before the factor overwrites the matrix. Only the lower triangle is
  // valid, so a full column is the part from the diagonal down plus the row to the left of the
  // diagonal. For the lower triangle 4; 2, 3 the column sums are 4 + 2 = 6 and 3 + 2 = 5, which
  // gives 6.
  double l1 = 0;
  for (Eigen::Index col = 0; col < size; ++col) {
    const double sum = m.col(col).tail(size - col).lpNorm<1>() + m.row(col).head(col).lpNorm<1>();
    if (sum > l1) l1 = sum;
  }
  bool ok = true;
  // unblocked returns the index of the first column whose pivot is not positive, or -1 on success.
  // On this small path `factorised` is not called.
  if (size < 32) {
    ok = Llt::unblocked(m) < 0;
  } else {
    // An eighth of the size, rounded down to a multiple of 16 and kept within 8 to 128: size 100
    // gives 12, then 0, then 8; size 1000 gives 125, then 112; size 8000 gives 1000, then 992,
    // then 128.
    Eigen::Index blockSize = size / 8;
    blockSize = (blockSize / 16) * 16;
    blockSize = std::min(std::max(blockSize, Eigen::Index(8)), Eigen::Index(128));
    for (Eigen::Index k = 0; k < size && ok; k += blockSize) {
      const Eigen::Index bs = std::min(blockSize, size - k), rs = size - k - bs;
      // a11 is the diagonal block, a21 the panel below it and a22 the trailing matrix still to be
      // factorised. In the last block rs is 0 and the latter two are empty.
      Block a11(m, k, k, bs, bs), a21(m, k + bs, k, rs, bs), a22(m, k + bs, k + bs, rs, rs);
      if (Llt::unblocked(a11) >= 0) {
        ok = false;
        break;
      }
      // The panel becomes a21 L11^-T, so a11 must already hold its factor. The trailing update
      // below then needs this finished panel.
      if (rs > 0) a11.adjoint().triangularView<Eigen::Upper>().solveInPlace<Eigen::OnTheRight>(a21);
      if (rs > 0) a22.selfadjointView<Eigen::Lower>().rankUpdate(a21, -1.0);
      if (factorised) factorised(k + bs);
    }
  }
  // 0 lies below kMinReciprocalCondition, so a matrix that is not positive definite fails the same
  // test as an ill-conditioned one.
  if (!ok) return 0.0;
  const FactorisedLlt llt(matrix, l1);
  return llt.rcond();
}

double coincidenceDistance(const std::vector<double>& x, const std::vector<double>& y) {
  // Without samples the iterators below would point to the end and could not be dereferenced.
  if (x.empty()) return kCoincidentFixed;
  const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
  const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
  // Quarters of the extents, so that neither the differences nor the diagonal can overflow;
  // scaling by powers of 2 keeps the distance exactly proportional to the coordinates.
  const double quarter = std::hypot(0.25 * *x1 - 0.25 * *x0, 0.25 * *y1 - 0.25 * *y0);
  // The factor 4 undoes the quarters. Samples spanning 3000 by 4000 give a quarter of 1250 and a
  // distance of 4 x 1e-12 x 1250 = 5e-9.
  return quarter > 0 ? 4 * kCoincidentRelative * quarter : kCoincidentFixed;
}

// Centres the place, rotates it and then stretches the second axis only. With an angle of 90
// degrees and scaling 2, an offset of (3, 4) becomes (4, -6), up to rounding.
std::pair<double, double> Model::frame(double x, double y) const {
  const double dx = x - cx, dy = y - cy;
  if (isotropic) return {dx, dy};
  return {dx * cosT + dy * sinT, scaling * (-dx * sinT + dy * cosT)};
}

std::string driftDescription(TrendKind trend, std::size_t external) {
  std::string out;
  if (trend != TrendKind::None)
    out = fmt::format("a {} trend", trend == TrendKind::Linear ? "linear" : "quadratic");
  if (external > 0) {
    if (!out.empty()) out += " and ";
    out += external == 1 ? std::string("an external drift") : fmt::format("{} external drifts", external);
  }
  return out;
}

namespace {

void checkDrifts(const KrigingConfig& c) {
  const std::size_t p = driftFunctionCount(c);
  // With one function at most there is nothing to check here, and a known mean stays allowed.
  if (p <= 1) return;
  if (c.knownMean)
    throw SettingsError(fmt::format(
        "Simple kriging with a known mean cannot krige with {}: the trend's coefficients are estimated, "
        "leave the mean empty",
        driftDescription(c.trend, c.drift.size())));
  for (std::size_t l = 0; l < c.drift.size(); ++l) {
    if (c.drift[l].size() != c.z.size())
      throw SettingsError(fmt::format("External drift {} has {} values for {} samples", l + 1,
                                      c.drift[l].size(), c.z.size()));
    // The message reads x and y at i, so both need as many entries as z; validatedModel makes sure
    // of that before it calls this function.
    for (std::size_t i = 0; i < c.z.size(); ++i)
      if (!std::isfinite(c.drift[l][i]))
        throw SettingsError(fmt::format("External drift {} has no finite value at sample {:04d} ({}, {})",
                                        l + 1, i, c.x[i], c.y[i]));
  }
  // With p = 3, three samples are refused and four are accepted.
  if (c.z.size() <= p)
    throw SettingsError(fmt::format(
        "Kriging with {} estimates {} drift coefficients (the constant included) and needs more samples "
        "than that: there are {}",
        driftDescription(c.trend, c.drift.size()), p, c.z.size()));
}

}  // namespace

std::vector<double> sampleDrifts(const KrigingConfig& c) {
  checkDrifts(c);
  const std::size_t q = c.drift.size(), n = c.z.size();
  std::vector<double> out(q * n);
  // The configuration holds one vector per drift, the result one run of q values per sample: with
  // q = 2, sample 3 has its drifts at positions 6 and 7. Callers reach a sample's run as data() +
  // i * q.
  for (std::size_t l = 0; l < q; ++l)
    for (std::size_t i = 0; i < n; ++i) out[i * q + l] = c.drift[l][i];
  return out;
}

SampleDriftRows sampleDriftRows(const KrigingConfig& c) {
  const std::vector<double> e = sampleDrifts(c);
  const std::size_t q = c.drift.size(), n = c.z.size();
  SampleDriftRows r;
  // The basis is fitted before F is sized because its size gives the number of columns. The second
  // callback points into e, which must stay unchanged during the fit.
  r.basis = fittedBasis(
      c.trend, q, n,
      [&](std::size_t i) {
        return std::pair{c.x[i], c.y[i]};
      },
      [&](std::size_t i) { return e.data() + i * q; });
  r.F.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(r.basis.size()));
  Eigen::VectorXd row(r.F.cols());
  for (std::size_t i = 0; i < n; ++i) {
    r.basis.values(c.x[i], c.y[i], e.data() + i * q, row.data());
    r.F.row(static_cast<Eigen::Index>(i)) = row.transpose();
  }
  return r;
}

void refuseDependentDrifts(TrendKind trend, std::size_t external, double rcond) {
  throw SettingsError(fmt::format(
      "The drift functions of {} cannot be told apart at these samples (reciprocal condition {:.1e}): "
      "the samples lie on a line or a conic for the trend, or a drift is constant or a combination of "
      "the trend's functions there",
      driftDescription(trend, external), rcond));
}

// L must already hold the factor from factorise. Whatever d holds on entry is not read; it is
// overwritten with the solution for the residuals.
DriftSystem factoriseDrift(const Eigen::MatrixXd& L, const Eigen::MatrixXd& F, const Eigen::VectorXd& z,
                           Eigen::VectorXd& d, DriftBasis basis) {
  DriftSystem s;
  // The basis is moved first, so everything below must read s.basis and not the parameter.
  s.basis = std::move(basis);
  s.U = F;
  solveWithFactor(L, s.U);
  // F^T C^-1 F is symmetric with one row per drift function, so this second factorisation is small
  // next to that of the samples.
  const Eigen::MatrixXd q = F.transpose() * s.U;
  s.Q.compute(q);
  // rcond() may only be asked of a successful factorisation; a failed one counts as 0. The negated
  // test that follows also refuses NaN.
  const double rcond = s.Q.info() == Eigen::Success ? s.Q.rcond() : 0.0;
  if (!(rcond >= kMinReciprocalCondition)) refuseDependentDrifts(s.basis.trend, s.basis.external, rcond);
  s.beta = s.Q.solve(s.U.transpose() * z);
  // The residuals use F beta, so beta has to be solved first. Solving them with L then gives C^-1
  // (z - F beta).
  d = z - F * s.beta;
  solveWithFactor(L, d);
  if (!s.beta.allFinite() || !d.allFinite())
    throw SettingsError(
        "The kriging system with its drift could not be solved to finite numbers: check the semivariogram "
        "model and the samples");
  return s;
}

Model validatedModel(const KrigingConfig& c) {
  // The empty and length checks come first because the loop below indexes x and y by the positions
  // of z.
  if (c.z.empty()) throw SettingsError("There are no samples to krige from");
  if (c.x.size() != c.z.size() || c.y.size() != c.z.size())
    throw SettingsError("The sample coordinates and values differ in number");
  for (std::size_t i = 0; i < c.z.size(); ++i)
    if (!std::isfinite(c.x[i]) || !std::isfinite(c.y[i]) || !std::isfinite(c.z[i]))
      throw SettingsError(
          fmt::format("Sample {:04d} (x {}, y {}, z {}) is not made of finite numbers; kriging needs "
                      "every sample complete",
                      i, c.x[i], c.y[i], c.z[i]));
  requireFinite(c.sill, "sill");
  requireFinite(c.range, "range");
  requireFinite(c.nugget, "nugget");
  requireFinite(c.anisotropyScaling, "anisotropy factor");
  requireFinite(c.anisotropyAngle, "anisotropy angle");
  checkStructures(c);
  checkDrifts(c);
  if (!(c.range > 0))
    throw SettingsError(fmt::format("The semivariogram range must be greater than 0 (it is {})", c.range));
  if (c.nugget < 0)
    throw SettingsError(fmt::format("The nugget effect must not be negative (it is {})", c.nugget));
  // The configured sill includes the nugget: sill 10 with nugget 2 leaves a contribution of 8 for
  // the first structure.
  const double contribution = c.sill - c.nugget;
  if (contribution < 0)
    throw SettingsError(fmt::format("The contribution must not be negative (sill {} is below the nugget {})",
                                    c.sill, c.nugget));
  // c.sill covers the nugget and the first structure, so only the further contributions are added:
  // sill 10 with further contributions 3 and 4 gives 17. Finite terms can still sum to infinity,
  // hence the test after the loop.
  double total = c.sill;  // the sill of every structure together
  for (const Structure& st : c.further) total += st.contribution;
  if (!std::isfinite(total))
    throw SettingsError("The sill of the model's structures together is too large to krige with");
  if (!(total > 0))
    throw SettingsError(
        "The semivariogram is flat at 0 (no nugget and no contribution): there is nothing to krige with");
  if (!(c.anisotropyScaling > 0))
    throw SettingsError(
        fmt::format("The anisotropy factor must be greater than 0 (it is {})", c.anisotropyScaling));

  Model m;
  m.vgm = configModel(c);
  // The model's sill is the total over all structures, not c.sill; covariances and the matrix
  // diagonal start from it.
  m.sill = total;
  m.nugget = c.nugget;
  // Exact comparison on purpose: only factor 1 with angle 0 lets frame() skip the rotation, and
  // any other pair goes through it.
  m.isotropic = c.anisotropyScaling == 1.0 && c.anisotropyAngle == 0.0;
  m.scaling = c.anisotropyScaling;
  const double t = c.anisotropyAngle * std::numbers::pi / 180.0;
  m.cosT = std::cos(t);
  m.sinT = std::sin(t);
  const double n = static_cast<double>(c.z.size());
  // If a sum overflows, the centre is not finite and neither are the frame coordinates, which the
  // negated test below then refuses.
  m.cx = std::accumulate(c.x.begin(), c.x.end(), 0.0) / n;
  m.cy = std::accumulate(c.y.begin(), c.y.end(), 0.0) / n;
  m.coincident = coincidenceDistance(c.x, c.y);
  // Distances in the frame must not overflow: differences of two places and the sum of their
  // squares stay finite while every place lies within kFrameLimit.
  constexpr double kFrameLimit = 1e153;
  for (std::size_t i = 0; i < c.z.size(); ++i) {
    const auto [u, v] = m.frame(c.x[i], c.y[i]);
    // At the limit two places differ by at most 2e153 on an axis; two squares of that add up to
    // 8e306, still below the largest double of about 1.8e308. The message shows the angle with its
    // sign reversed, and 0.0 minus the angle prints 0 rather than -0.
    if (!(std::fabs(u) <= kFrameLimit) || !(std::fabs(v) <= kFrameLimit))
      throw SettingsError(
          m.isotropic
              ? fmt::format("Sample {:04d} (x {}, y {}) lies too far from the others for the distances "
                            "to be computed",
                            i, c.x[i], c.y[i])
              : fmt::format("The anisotropy factor {} and azimuth {} take the samples too far apart "
                            "for their distances to be computed (sample {:04d}): check the Factor "
                            "and the Azimuth Angle",
                            c.anisotropyScaling, 0.0 - c.anisotropyAngle, i));
  }
  return m;
}

Frame sampleFrame(const Model& m, const std::vector<double>& x, const std::vector<double>& y) {
  Frame f;
  const auto n = static_cast<Eigen::Index>(x.size());
  f.u.resize(n);
  f.v.resize(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    std::tie(f.u[i], f.v[i]) = m.frame(x[k], y[k]);
  }
  return f;
}

// Sorts the samples along u and compares each one only with those that follow it within `within`,
// since a distance in the frame is never shorter than its u part. This avoids testing all pairs
// unless many samples share nearly the same u. The coordinates must be free of NaN or the sort has
// no valid order.
std::vector<bool> coincidentSamples(const Frame& f, double within) {
  const auto n = static_cast<std::size_t>(f.u.size());
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto u = [&](std::size_t i) { return f.u[static_cast<Eigen::Index>(i)]; };
  const auto v = [&](std::size_t i) { return f.v[static_cast<Eigen::Index>(i)]; };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return u(a) < u(b); });
  std::vector<bool> twin(n, false);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n && u(order[b]) - u(order[a]) <= within; ++b) {
      // The sweep runs over sorted positions; i and j are the sample numbers again, so the flags
      // come out in the order of the input. Both members of a pair are marked.
      const std::size_t i = order[a], j = order[b];
      if (frameDistance(u(i) - u(j), v(i) - v(j)) <= within) twin[i] = twin[j] = true;
    }
  return twin;
}

void refuseDuplicatesWithoutNugget(const std::string& twinAt) {
  throw SettingsError(
      fmt::format("Duplicate sample locations at {}: without a nugget effect the kriging system "
                  "is singular. Remove the duplicates or set a nugget",
                  twinAt));
}

// Tries the causes from the most specific to the most general: coincident samples, then a gaussian
// structure anywhere in the model, then the plain message.
void refuseIllConditioned(const Model& m, const std::optional<std::string>& twinAt, double rcond) {
  const std::string cond = fmt::format("reciprocal condition {:.1e}", rcond);
  if (twinAt)
    throw SettingsError(
        fmt::format("Duplicate sample locations at {}: with a nugget effect this small the kriging "
                    "system cannot be solved ({}). Remove the duplicates or set a larger nugget",
                    *twinAt, cond));
  const auto gaussian = [](const Structure& s) { return s.kind == ModelKind::Gaussian; };
  if (std::any_of(m.vgm.structures.begin(), m.vgm.structures.end(), gaussian))
    throw SettingsError(fmt::format(
        "The gaussian model {} makes the kriging system too ill-conditioned to solve "
        "({}): set a {} nugget effect, for example 1% of the sill",
        m.nugget == 0 ? "without nugget" : "with this nugget", cond, m.nugget == 0 ? "small" : "larger"));
  throw SettingsError(
      fmt::format("The kriging system is singular or too ill-conditioned to solve ({}): check the "
                  "semivariogram model and the samples",
                  cond));
}

System factorise(const Model& m, const Frame& f, const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& z, const ProgressFn& progress) {
  const Eigen::Index n = f.u.size();
  const auto where = [&](std::size_t i) { return fmt::format("({}, {})", x[i], y[i]); };
  System s;
  // The messages name the first flagged sample in input order.
  s.twin = coincidentSamples(f, m.coincident);
  const auto first = std::find(s.twin.begin(), s.twin.end(), true);
  const std::optional<std::size_t> twin =
      first == s.twin.end() ? std::nullopt : std::optional(static_cast<std::size_t>(first - s.twin.begin()));
  // Without a nugget two coincident samples have matching rows and columns, which makes the matrix
  // singular. Refusing here spares the memory and the whole factorisation.
  if (twin && m.nugget == 0) refuseDuplicatesWithoutNugget(where(*twin));
  const auto nn = static_cast<std::size_t>(n);
  // The memory is checked before the n x n matrix is allocated in the next step.
  requireMemory(OrdinaryKriging::bytesNeeded(nn), fmt::format("The kriging system of {} samples", n).c_str());

  s.L.resize(n, n);
  // The work of the two steps, in rough operations: a covariance costs about as much as a
  // thousand of the factorisation's n^3 / 3 multiply-adds (measured with 8,000 samples).
  const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n);
  // With 1,000 samples the build counts 5e8 and the factorisation about 3.3e8, so building takes
  // 60% of the progress.
  const double buildWork = 1000.0 * pairs, work = buildWork + cubeThird(static_cast<double>(n));
  const auto report = [&](double done) {
    if (progress) progress(static_cast<long long>(done), static_cast<long long>(work));
  };
  report(0);
  // Only the lower triangle is filled, column by column as Eigen stores it; choleskyInPlace reads
  // nothing above the diagonal.
  for (Eigen::Index j = 0; j < n; ++j) {
    // A sample with itself takes the full sill, while a twin goes through covariance(), even at
    // distance 0. That difference is what lets a nugget keep the matrix regular.
    s.L(j, j) = m.sill;
    for (Eigen::Index i = j + 1; i < n; ++i)
      s.L(i, j) = m.covariance(frameDistance(f.u[i] - f.u[j], f.v[i] - f.v[j]));
    if (j % kBuildColumns == kBuildColumns - 1) {
      // The columns still to fill form a triangle of about left^2 / 2 entries. With n = 128, the
      // report after 64 columns is 1 - 64^2 / 128^2 = 75% of the build work.
      const double left = static_cast<double>(n - j - 1);
      report(buildWork * (1.0 - left * left / (2.0 * pairs)));
    }
  }
  // Progress carries on from the end of the build and reaches the full work at the last block.
  // Below 32 samples neither step reports, so the caller sees only the initial 0.
  const double rcond = choleskyInPlace(s.L, [&](Eigen::Index factorised) {
    report(buildWork + cubeThird(static_cast<double>(n)) - cubeThird(static_cast<double>(n - factorised)));
  });
  // Negated so that a NaN estimate is refused as well.
  if (!(rcond >= kMinReciprocalCondition))
    refuseIllConditioned(m, twin ? std::optional(where(*twin)) : std::nullopt, rcond);
  // Solving for a vector of ones gives u = C^-1 1, whose sum is s = 1^T C^-1 1. The mean needs
  // both, and the residuals for d need the mean, so the order of these steps is fixed.
  s.u = Eigen::VectorXd::Ones(n);
  solveWithFactor(s.L, s.u);
  s.s = s.u.sum();
  s.z = Eigen::Map<const Eigen::VectorXd>(z.data(), n);
  s.beta = s.u.dot(s.z) / s.s;
  s.d = s.z.array() - s.beta;
  solveWithFactor(s.L, s.d);
  // s is the divisor of beta and is positive for a positive definite matrix. It is tested after
  // the solves, together with their results, so rounding or overflow in any of them ends in one
  // message.
  if (!(s.s > 0) || !std::isfinite(s.s) || !std::isfinite(s.beta) || !s.d.allFinite())
    throw SettingsError(
        "The kriging system could not be solved to finite numbers: check the semivariogram model "
        "and the samples");
  return s;
}

namespace {

void requireFiniteTargets(const std::vector<double>& v, const char* axis) {
  for (double t : v)
    if (!std::isfinite(t))
      throw SettingsError(fmt::format("A kriging target {} coordinate is not a finite number ({})", axis, t));
}

}  // namespace

// Single targets pair x[i] with y[i], so the counts must match. A grid crosses its two axes, so
// allocatedGrid checks only that they are finite.
void checkTargets(const std::vector<double>& xs, const std::vector<double>& ys) {
  if (xs.size() != ys.size())
    throw SettingsError(fmt::format("Kriging targets: {} x and {} y coordinates", xs.size(), ys.size()));
  requireFiniteTargets(xs, "x");
  requireFiniteTargets(ys, "y");
}

KrigingGrid allocatedGrid(const std::vector<double>& xs, const std::vector<double>& ys) {
  requireFiniteTargets(xs, "x");
  requireFiniteTargets(ys, "y");
  KrigingGrid g;
  g.rows = ys.size();
  g.cols = xs.size();
  // The limit is divided by the columns so that rows x columns cannot overflow before it is
  // tested; the first condition avoids dividing by 0 for an empty axis.
  if (g.cols != 0 && g.rows > (std::size_t{1} << 40) / g.cols)
    throw SettingsError(fmt::format("The kriging grid of {} x {} nodes is too large", g.cols, g.rows));
  const std::size_t cells = g.rows * g.cols;
  // Two doubles per node, estimate and variance: a grid of 1000 x 1000 needs 16,000,000 bytes.
  requireMemory(cells * 2 * sizeof(double),
                fmt::format("A kriging grid of {} x {} nodes", g.cols, g.rows).c_str());
  g.estimate.resize(cells);
  g.variance.resize(cells);
  return g;
}

// Workers draw block numbers from a shared counter until none are left, so fast threads take more
// blocks. fn runs on several threads at once with ranges that do not overlap. ctx must live until
// the return, by which time all threads have been joined; `block` must not be 0.
void runParallel(std::size_t count, std::size_t block, void (*fn)(void*, std::size_t, std::size_t),
                 void* ctx) {
  // Rounded up so that a partial block counts: 600 items in blocks of 256 make 3 blocks, the last
  // one covering 512 to 600.
  const std::size_t blocks = (count + block - 1) / block;
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
  // There are never more workers than blocks.
  const std::size_t workers =
      std::min<std::size_t>(blocks, std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto loop = [&] {
    try {
      for (std::size_t b; (b = next.fetch_add(1)) < blocks;)
        fn(ctx, b * block, std::min(count, (b + 1) * block));
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is kept for the
      // caller. Only the first is stored, and moving the counter to the end stops the others from
      // taking new blocks; blocks already running finish.
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = blocks;
    }
  };
  // With a count of 0 there are no blocks, and the loop returns without calling fn.
  if (workers <= 1) {
    loop();
  } else {
    std::vector<std::jthread> threads;
    // Starts at 1 because the calling thread is itself a worker, through the loop() call below.
    for (std::size_t w = 1; w < workers; ++w) {
      try {
        threads.emplace_back(loop);
      } catch (const std::system_error&) {
        break;  // fewer threads: the others take the remaining blocks
      }
    }
    loop();
  }
  // The jthreads were joined when their vector left its scope, so `failure` can be read here
  // without the lock.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarvolin::kriging_detail

namespace tarvolin {

// The first structure's contribution is the configured sill less the nugget; the further
// structures already carry their own. setConfigModel is the reverse.
VariogramModel configModel(const KrigingConfig& c) {
  VariogramModel m;
  m.nugget = c.nugget;
  m.structures.push_back(Structure{c.model, c.sill - c.nugget, c.range, c.smoothness});
  m.structures.insert(m.structures.end(), c.further.begin(), c.further.end());
  return m;
}

std::size_t driftFunctionCount(const KrigingConfig& c) {
  return trendFunctionCount(c.trend) + c.drift.size();
}

// The model needs at least one structure, since front() is read unchecked. The sill stored is the
// nugget plus the first contribution only: nugget 2 and contributions 8 and 3 give sill 10, with
// the 3 kept in `further`.
void setConfigModel(KrigingConfig& c, const VariogramModel& m) {
  const Structure& first = m.structures.front();
  c.model = first.kind;
  c.nugget = m.nugget;
  c.sill = m.nugget + first.contribution;
  c.range = first.range;
  c.smoothness = first.smoothness;
  c.further.assign(m.structures.begin() + 1, m.structures.end());
}

}  // namespace tarvolin
