/*
 * Fits a nugget and up to three nested structures to semivariogram lags by weighted least squares.
 * fitNestedModel checks its arguments, hands a single non-Matern structure to fitModel, and
 * otherwise searches over the ranges and free kappas alone, because LinearSolver finds the nugget
 * and contributions directly for any such choice. Problem turns a parameter vector into shapes for
 * that solver and keeps it within bounds. A coarse scan supplies starting points, nelderMead and
 * coordinateSweeps refine them in alternation, and the best vector becomes the model, whose error
 * weightedSse measures on the original lags.
 */
#include "model/nestedfit.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "model/minimise.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The nugget and contributions at fixed shapes: exact non-negative least squares over the
// columns [1 (unless the nugget is held), f_1, ..., f_K] by trying every support (at most 16)
// and keeping the best solution whose coefficients are all >= 0.
class LinearSolver {
 public:
  LinearSolver(const FitPoints& p, std::optional<double> held) : p_(p), held_(held) {}

  struct Result {
    double nugget = 0.0;
    std::array<double, kMaxStructures> c{};
    // Infinity marks "no solution yet". A candidate replaces it only by comparing smaller, so a
    // NaN error is never stored and callers can sort and compare sse freely.
    double sse = kInf;
  };

  // cols[k][j]: structure k's shape at lag j.
  Result solve(const std::vector<const double*>& cols) const {
    const std::size_t n = p_.h.size(), K = cols.size();
    const bool fitNugget = !held_;
    const std::size_t m = K + (fitNugget ? 1 : 0);
    // A held nugget is subtracted from the data here and added back when the error is summed, so
    // it never becomes an unknown.
    const double shift = held_.value_or(0.0);
    // With a fitted nugget, column 0 is the constant and structure k sits in column k + 1; with a
    // held one, structure k is column k. The unpacking of coef below relies on the same offset.
    auto col = [&](std::size_t a, std::size_t j) {
      if (fitNugget) return a == 0 ? 1.0 : cols[a - 1][j];
      return cols[a][j];
    };
    // Gram matrix and right-hand side of the weighted normal equations.
    double G[4][4] = {}, b[4] = {};
    // Accumulates the lower triangle only; the loop after it mirrors the values, since
    // solveSupport reads G at arbitrary index pairs.
    for (std::size_t j = 0; j < n; ++j) {
      const double w = p_.w[j], y = p_.y[j] - shift;
      for (std::size_t a = 0; a < m; ++a) {
        const double ca = col(a, j);
        b[a] += w * ca * y;
        for (std::size_t c = 0; c <= a; ++c) G[a][c] += w * ca * col(c, j);
      }
    }
    for (std::size_t a = 0; a < m; ++a)
      for (std::size_t c = a + 1; c < m; ++c) G[a][c] = G[c][a];

    Result best;
    double coef[4];
    // Bit a of the mask lets column a be non-zero. Mask 0 is a candidate too: all coefficients
    // zero, leaving just the held nugget or a flat zero model.
    for (unsigned mask = 0; mask < (1u << m); ++mask) {
      std::fill(coef, coef + 4, 0.0);
      if (!solveSupport(G, b, m, mask, coef)) continue;
      bool feasible = true;
      // Supports with a negative coefficient are dropped, not clipped: the constrained optimum is
      // the unconstrained solution of some smaller support, which has its own mask.
      for (std::size_t a = 0; a < m; ++a) feasible = feasible && coef[a] >= 0.0 && std::isfinite(coef[a]);
      if (!feasible) continue;
      double sse = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        double fit = shift;
        for (std::size_t a = 0; a < m; ++a) fit += coef[a] * col(a, j);
        const double r = p_.y[j] - fit;
        sse += p_.w[j] * r * r;
      }
      if (sse < best.sse) {
        best.sse = sse;
        // Adding 0.0 turns a negative zero, which passes the >= 0 test, into a plain zero.
        best.nugget = fitNugget ? coef[0] + 0.0 : shift;
        for (std::size_t k = 0; k < K; ++k) best.c[k] = coef[k + (fitNugget ? 1 : 0)] + 0.0;
      }
    }
    return best;
  }

 private:
  // Solves the normal equations restricted to the columns in `mask` by Gaussian elimination
  // with partial pivoting; false when they are singular.
  static bool solveSupport(const double (&G)[4][4], const double (&b)[4], std::size_t m, unsigned mask,
                           double (&coef)[4]) {
    // idx maps the compact system back to full columns: mask 0b101 gives idx = {0, 2}, so row 1 of
    // A belongs to coef[2]. Columns outside the mask keep the zero the caller filled in.
    std::size_t idx[4], s = 0;
    for (std::size_t a = 0; a < m; ++a)
      if (mask & (1u << a)) idx[s++] = a;
    if (s == 0) return true;
    double A[4][5];
    double scale = 0.0;
    for (std::size_t r = 0; r < s; ++r) {
      for (std::size_t c = 0; c < s; ++c) A[r][c] = G[idx[r]][idx[c]];
      A[r][s] = b[idx[r]];
      // The largest diagonal entry sets the size against which pivots are judged, so the
      // singularity test does not depend on the units of the data or weights.
      scale = std::max(scale, std::fabs(A[r][r]));
    }
    for (std::size_t c = 0; c < s; ++c) {
      std::size_t piv = c;
      for (std::size_t r = c + 1; r < s; ++r)
        if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
      // Written as a negated comparison so that a NaN pivot, or a matrix of zeros, also counts as
      // singular. Two structures with identical shapes end here.
      if (!(std::fabs(A[piv][c]) > 1e-12 * scale)) return false;
      if (piv != c)
        for (std::size_t k = 0; k <= s; ++k) std::swap(A[c][k], A[piv][k]);
      for (std::size_t r = c + 1; r < s; ++r) {
        const double f = A[r][c] / A[c][c];
        for (std::size_t k = c; k <= s; ++k) A[r][k] -= f * A[c][k];
      }
    }
    for (std::size_t c = s; c-- > 0;) {
      double v = A[c][s];
      for (std::size_t k = c + 1; k < s; ++k) v -= A[c][k] * coef[idx[k]];
      coef[idx[c]] = v / A[c][c];
    }
    return true;
  }

  // Held by reference: the FitPoints must outlive this solver and the Problem that contains it.
  const FitPoints& p_;
  std::optional<double> held_;
};

// The free parameters of a fit: the ranges in order, then one kappa per Matern structure when
// the kappa is not held.
class Problem {
 public:
  // rmax_, twice distmax, is the upper bound for every range. A held smoothness leaves kappaOf_
  // empty, so the parameter vector then consists of ranges alone.
  Problem(const FitPoints& p, const std::vector<ModelKind>& kinds, const NestedFitSettings& s)
      : p_(p),
        kinds_(kinds),
        solver_(p, s.base.nugget),
        rmax_(2.0 * s.base.distmax),
        heldKappa_(s.smoothness) {
    for (std::size_t k = 0; k < kinds.size(); ++k)
      if (kinds[k] == ModelKind::Matern && !heldKappa_) kappaOf_.push_back(k);
    shapes_.assign(kinds.size(), std::vector<double>(p.h.size()));
  }

  std::size_t structures() const { return kinds_.size(); }
  std::size_t freeKappas() const { return kappaOf_.size(); }
  double rmax() const { return rmax_; }

  // A parameter vector (ranges, then free kappas) made feasible: each range within
  // [previous range, rmax] and above 0, each kappa within its interval.
  std::vector<double> feasible(std::vector<double> x) const {
    // The lower bound rises with each range, which keeps them in order: with rmax 100, {60, 40}
    // becomes {60, 60}. The tiny initial bound keeps ranges positive, so their logarithms exist. A
    // non-finite range becomes rmax_, a non-finite kappa 1.
    double lo = rmax_ * 1e-9;
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
      x[k] = std::clamp(std::isfinite(x[k]) ? x[k] : rmax_, lo, rmax_);
      lo = x[k];
    }
    for (std::size_t k = kinds_.size(); k < x.size(); ++k)
      x[k] = std::clamp(std::isfinite(x[k]) ? x[k] : 1.0, kFitMinSmoothness, kFitMaxSmoothness);
    return x;
  }

  // r must come from at() for this same x; otherwise the contributions would belong to other
  // ranges.
  VariogramModel model(const std::vector<double>& x, const LinearSolver::Result& r) const {
    VariogramModel m;
    m.nugget = r.nugget;
    for (std::size_t k = 0; k < kinds_.size(); ++k)
      m.structures.push_back(Structure{kinds_[k], r.c[k], x[k], kappa(x, k)});
    return m;
  }

  // The linear parameters at a feasible parameter vector.
  LinearSolver::Result at(const std::vector<double>& x) {
    // Refills shapes_ on every call to avoid allocating, and cols points into it. That makes this
    // method non-const and unfit for concurrent calls on one Problem. x is not clamped here, so
    // callers pass a feasible vector.
    std::vector<const double*> cols;
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
      const double kap = kappa(x, k);
      for (std::size_t j = 0; j < p_.h.size(); ++j) shapes_[k][j] = modelShape(kinds_[k], p_.h[j], x[k], kap);
      cols.push_back(shapes_[k].data());
    }
    return solver_.solve(cols);
  }
  double sse(const std::vector<double>& x) { return at(feasible(x)).sse; }

  const LinearSolver& solver() const { return solver_; }
  double kappa(const std::vector<double>& x, std::size_t k) const {
    // A non-Matern structure has no entry in the parameter vector and gets a fixed 0.5.
    if (kinds_[k] != ModelKind::Matern) return 0.5;
    if (heldKappa_) return *heldKappa_;
    // The lookup succeeds for any Matern structure when kappa is free. With two structures of
    // which the second is Matern, kappaOf_ is {1} and its kappa is x[2].
    const auto it = std::find(kappaOf_.begin(), kappaOf_.end(), k);
    return x[kinds_.size() + static_cast<std::size_t>(it - kappaOf_.begin())];
  }

 private:
  const FitPoints& p_;
  std::vector<ModelKind> kinds_;
  LinearSolver solver_;
  double rmax_;
  std::optional<double> heldKappa_;
  std::vector<std::size_t> kappaOf_;  // the structures whose kappa is free
  std::vector<std::vector<double>> shapes_;
};

// Ranges scanned: geometrically from a quarter of the smallest lag distance to rmax, every lag
// distance (the kinks of the families that reach their sill), and rmax.
std::vector<double> scanRanges(const FitPoints& p, double rmax, int count) {
  std::vector<double> g;
  // Needs at least one lag, and count must exceed 1 for the division below. With a smallest lag of
  // 4, rmax 100 and count 3, lo is 1 and the geometric ranges are 1, 10 and 100.
  const double lo = std::min(*std::min_element(p.h.begin(), p.h.end()), rmax) / 4.0;
  for (int k = 0; k < count; ++k) g.push_back(lo * std::pow(rmax / lo, double(k) / (count - 1)));
  for (double h : p.h) g.push_back(h);
  // Drops lag distances beyond rmax, and a last power that rounding pushed just above it; rmax is
  // then added exactly, and duplicates go after sorting.
  std::erase_if(g, [&](double r) { return !(r > 0.0 && r <= rmax); });
  g.push_back(rmax);
  std::sort(g.begin(), g.end());
  g.erase(std::unique(g.begin(), g.end()), g.end());
  return g;
}

struct ScanPoint {
  std::vector<std::size_t> index;  // grid indices of the ranges
  std::size_t kappa = 0;           // index in the kappa grid
  double sse = kInf;
};

// Nelder-Mead in the log of the parameters (made feasible at every evaluation); returns the best
// feasible point.
std::vector<double> nelderMead(Problem& pr, std::vector<double> x0, double& f0) {
  // f0 is both input and output: it must hold the error at x0 on entry and is lowered when a
  // better point is returned. The entries of x0 must be positive for the logarithm.
  const std::size_t d = x0.size();
  auto f = [&](const std::vector<double>& logx) {
    std::vector<double> x(d);
    for (std::size_t k = 0; k < d; ++k) x[k] = std::exp(logx[k]);
    return pr.sse(x);
  };
  std::vector<std::vector<double>> s(d + 1, std::vector<double>(d));
  for (std::size_t k = 0; k < d; ++k) s[0][k] = std::log(x0[k]);
  for (std::size_t i = 1; i <= d; ++i) {
    s[i] = s[0];
    // A step of 0.15 in the logarithm enlarges one parameter by about 16%, whatever its size.
    s[i][i - 1] += 0.15;
  }
  std::vector<double> fs(d + 1);
  for (std::size_t i = 0; i <= d; ++i) fs[i] = f(s[i]);
  for (int iter = 0; iter < 4000; ++iter) {
    std::vector<std::size_t> order(d + 1);
    for (std::size_t i = 0; i <= d; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fs[a] < fs[b]; });
    // second is the second-worst vertex. With one parameter there are two vertices, and it
    // coincides with the best.
    const std::size_t best = order.front(), worst = order.back(), second = order[d - 1];
    double spread = 0.0;
    for (std::size_t i = 0; i <= d; ++i)
      for (std::size_t k = 0; k < d; ++k) spread = std::max(spread, std::fabs(s[i][k] - s[best][k]));
    // Both the simplex size and the spread of errors must be negligible: equal errors alone can
    // occur on widely separated points, for instance where clamping maps them to the same vector.
    if (spread < 1e-11 && fs[worst] - fs[best] <= 1e-15 * std::fabs(fs[best])) break;
    std::vector<double> c(d, 0.0);
    for (std::size_t i = 0; i <= d; ++i)
      if (i != worst)
        for (std::size_t k = 0; k < d; ++k) c[k] += s[i][k] / static_cast<double>(d);
    // t = 1 is the worst vertex and t = 0 the centroid of the others; negative t lies on the far
    // side. With centroid 2 and worst 3, t = -1 reflects to 1, -2 expands to 0, and 0.5 contracts
    // to 2.5.
    auto along = [&](double t) {
      std::vector<double> x(d);
      for (std::size_t k = 0; k < d; ++k) x[k] = c[k] + t * (s[worst][k] - c[k]);
      return x;
    };
    const std::vector<double> xr = along(-1.0);
    const double fr = f(xr);
    if (fr < fs[best]) {
      const std::vector<double> xe = along(-2.0);
      const double fe = f(xe);
      if (fe < fr) {
        s[worst] = xe;
        fs[worst] = fe;
      } else {
        s[worst] = xr;
        fs[worst] = fr;
      }
    } else if (fr < fs[second]) {
      s[worst] = xr;
      fs[worst] = fr;
    } else {
      // Contracts on the reflected side if reflection at least beat the worst vertex, otherwise on
      // the worst vertex's own side.
      const std::vector<double> xc = fr < fs[worst] ? along(-0.5) : along(0.5);
      const double fc = f(xc);
      if (fc < std::min(fr, fs[worst])) {
        s[worst] = xc;
        fs[worst] = fc;
      } else {
        // When contraction fails too, every other vertex moves halfway to the best one and is
        // evaluated again.
        for (std::size_t i = 0; i <= d; ++i) {
          if (i == best) continue;
          for (std::size_t k = 0; k < d; ++k) s[i][k] = s[best][k] + 0.5 * (s[i][k] - s[best][k]);
          fs[i] = f(s[i]);
        }
      }
    }
  }
  const std::size_t best = static_cast<std::size_t>(std::min_element(fs.begin(), fs.end()) - fs.begin());
  std::vector<double> x(d);
  for (std::size_t k = 0; k < d; ++k) x[k] = std::exp(s[best][k]);
  // Vertices may lie outside the bounds, since only their evaluation is clamped. The result is
  // clamped here so that callers receive the vector that was really measured.
  x = pr.feasible(x);
  const double fx = pr.sse(x);
  // Without a strict gain the start comes back unchanged, so x and its error stay a pair and the
  // error never rises.
  if (fx < f0) {
    f0 = fx;
    return x;
  }
  return x0;
}

// Brent's method along each parameter in turn, within its feasible interval.
void coordinateSweeps(Problem& pr, std::vector<double>& x, double& fx) {
  const std::size_t K = pr.structures();
  for (int sweep = 0; sweep < 4; ++sweep) {
    const double before = fx;
    for (std::size_t k = 0; k < x.size(); ++k) {
      double lo = 0.0, hi = 0.0;
      if (k < K) {
        // The neighbouring ranges bound the search, so trying a new value never makes feasible()
        // shift another parameter.
        lo = k == 0 ? pr.rmax() * 1e-9 : x[k - 1];
        hi = k + 1 < K ? x[k + 1] : pr.rmax();
      } else {
        lo = kFitMinSmoothness;
        hi = kFitMaxSmoothness;
      }
      // Equal neighbours leave no room: with ranges {30, 30, 30} the middle one is skipped.
      if (!(hi > lo)) continue;
      auto along = [&](double v) {
        std::vector<double> y = x;
        y[k] = v;
        return pr.sse(y);
      };
      const double v = brentMinimum(along, lo, hi, x[k], fx);
      // Evaluated afresh so that fx is the error of exactly the vector stored in x.
      const double fv = along(v);
      if (fv < fx) {
        x[k] = v;
        fx = fv;
      }
    }
    // Stops when a whole sweep gains next to nothing, and also at an error of exactly 0.
    if (!(fx < before * (1.0 - 1e-13))) break;
  }
}

}  // namespace

double weightedSse(const std::vector<FitLag>& lags, const VariogramModel& model) {
  double s = 0.0;
  for (const FitLag& l : lags) {
    // Empty lags and those at zero or negative distance are left out, which also avoids dividing
    // by zero. A NaN distance is not skipped and makes the sum NaN.
    if (!(l.count > 0 && !(l.distance <= 0.0))) continue;
    // 50 pairs at distance 10 weigh 0.5; at distance 5 they weigh 2.
    const double w = static_cast<double>(l.count) / (l.distance * l.distance);
    const double r = l.gamma - model.value(l.distance);
    s += w * r * r;
  }
  return s;
}

NestedFit fitNestedModel(const std::vector<FitLag>& lags, const std::vector<ModelKind>& kinds,
                         const NestedFitSettings& settings) {
  // This check must precede any solving: LinearSolver's fixed arrays have room for four columns,
  // the nugget included.
  if (kinds.empty() || kinds.size() > static_cast<std::size_t>(kMaxStructures))
    throw SettingsError(fmt::format("A model has 1 to {} structures", kMaxStructures));
  // A held value is checked even if no structure is Matern, and NaN fails the negated test.
  if (settings.smoothness &&
      !(*settings.smoothness >= kMinSmoothness && *settings.smoothness <= kMaxSmoothness))
    throw SettingsError(fmt::format("The smoothness to hold must lie between {} and {}, not {}",
                                    shortest(kMinSmoothness), shortest(kMaxSmoothness),
                                    shortest(*settings.smoothness)));
  const bool matern = std::find(kinds.begin(), kinds.end(), ModelKind::Matern) != kinds.end();
  if (kinds.size() == 1 && !matern) {
    const ModelFit f = fitModel(lags, kinds.front(), settings.base);
    VariogramModel m{f.nugget, {Structure{f.kind, f.contribution, f.range, 0.5}}};
    return NestedFit{m, f.wsse};
  }
  const FitPoints p = fitPoints(lags, settings.base);
  Problem pr(p, kinds, settings);
  const std::size_t K = kinds.size();

  // The scan: every ordered combination of grid ranges, at each kappa of a coarse grid (the
  // same kappa for every Matern structure).
  const int count = K == 1 ? 400 : K == 2 ? 120 : 40;
  // Fewer grid steps offset the growth in combinations: before lag distances are added, 400 ranges
  // give 400 points for one structure, 120 give 7260 for two and 40 give 11480 for three, at each
  // kappa.
  const std::vector<double> grid = scanRanges(p, pr.rmax(), count);
  // With no free kappa the single entry just makes the loop run once; its value reaches no shape.
  const std::vector<double> kappas =
      pr.freeKappas() == 0 ? std::vector<double>{1.0}
                           : std::vector<double>{0.1, 0.2, 0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0, 5.0};
  const std::size_t G = grid.size();
  std::vector<ScanPoint> scanned;
  for (std::size_t q = 0; q < kappas.size(); ++q) {
    // Shapes of each structure at each grid range.
    std::vector<std::vector<std::vector<double>>> shapes(K, std::vector<std::vector<double>>(G));
    // Shapes are computed once per structure and grid range, so each combination below only picks
    // pointers.
    for (std::size_t k = 0; k < K; ++k) {
      const double kap = kinds[k] != ModelKind::Matern ? 0.5 : settings.smoothness.value_or(kappas[q]);
      for (std::size_t g = 0; g < G; ++g) {
        shapes[k][g].resize(p.h.size());
        for (std::size_t j = 0; j < p.h.size(); ++j)
          shapes[k][g][j] = modelShape(kinds[k], p.h[j], grid[g], kap);
      }
    }
    std::vector<std::size_t> idx(K, 0);
    while (true) {
      std::vector<const double*> cols(K);
      for (std::size_t k = 0; k < K; ++k) cols[k] = shapes[k][idx[k]].data();
      const double sse = pr.solver().solve(cols).sse;
      // Dropping infinite errors lets an empty list mean that nothing could be fitted.
      if (std::isfinite(sse)) scanned.push_back(ScanPoint{idx, q, sse});
      // Next ordered combination idx[0] <= idx[1] <= ... < G.
      std::size_t k = K;
      while (k > 0 && idx[k - 1] + 1 >= G) --k;
      if (k == 0) break;
      // Raises the last index that still has room and resets those after it to the same value. For
      // two structures and three ranges the order is 00, 01, 02, 11, 12, 22.
      ++idx[k - 1];
      for (std::size_t r = k; r < K; ++r) idx[r] = idx[k - 1];
    }
  }
  if (scanned.empty()) throw SettingsError("No model of these families fits the semivariogram.");
  std::sort(scanned.begin(), scanned.end(),
            [](const ScanPoint& a, const ScanPoint& b) { return a.sse < b.sse; });

  // Starts: the best scan points that lie apart from each other (more than two grid steps in
  // some range, or another kappa).
  std::vector<const ScanPoint*> starts;
  for (const ScanPoint& s : scanned) {
    bool apart = true;
    for (const ScanPoint* t : starts) {
      // Indices {10, 20} and {12, 22} are too close, while {13, 20} counts as apart from the
      // first. The larger index comes first in the subtraction because unsigned values would wrap.
      bool far = s.kappa != t->kappa;
      for (std::size_t k = 0; k < K && !far; ++k)
        far = (s.index[k] > t->index[k] ? s.index[k] - t->index[k] : t->index[k] - s.index[k]) > 2;
      apart = apart && far;
    }
    // The pointers refer into scanned, which must not grow or be reordered from here on.
    if (apart) starts.push_back(&s);
    if (starts.size() == 6) break;
  }

  std::vector<double> bestX;
  double bestSse = kInf;
  for (const ScanPoint* s : starts) {
    std::vector<double> x;
    for (std::size_t k = 0; k < K; ++k) x.push_back(grid[s->index[k]]);
    // Free kappas follow the ranges, as Problem expects. They start equal but are refined
    // separately.
    for (std::size_t k = 0; k < pr.freeKappas(); ++k) x.push_back(kappas[s->kappa]);
    x = pr.feasible(x);
    double fx = pr.sse(x);
    // Each method can free the other from a stall, so they alternate for up to three rounds while
    // the error still falls.
    for (int round = 0; round < 3; ++round) {
      const double before = fx;
      x = nelderMead(pr, x, fx);
      coordinateSweeps(pr, x, fx);
      if (!(fx < before * (1.0 - 1e-12))) break;
    }
    if (fx < bestSse) {
      bestSse = fx;
      bestX = x;
    }
  }
  NestedFit fit;
  // Only the vector was kept during the search, so the nugget and contributions are solved once
  // more for it.
  fit.model = pr.model(bestX, pr.at(bestX));
  fit.wsse = weightedSse(lags, fit.model);
  // Catches sums that overflowed or became NaN.
  if (!std::isfinite(fit.wsse))
    throw SettingsError("The semivariogram values are too large to fit a model to them.");
  return fit;
}

}  // namespace tarvolin
