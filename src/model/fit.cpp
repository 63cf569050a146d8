/*
 * Fits a semivariogram model by weighted least squares, reducing three unknowns to a search over
 * one. fitPoints filters and checks the lags first, so the later steps can rely on finite values
 * and weights. For a trial range, Profile computes the shape at each distance and solveLinear
 * gives the best nugget and contribution, so the remaining error depends on the range alone.
 * fitModel scans that error over rangeGrid, refines the local minima with brentMinimum and solves
 * once more at the winner. fitBestModel repeats this for three kinds and compares their errors.
 */
#include "model/fit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/minimise.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

bool enters(const FitLag& l) { return l.count > 0 && !(l.distance <= 0.0); }  // NaN enters, then is refused

// Call it only for lags that pass enters, since a distance of 0 would divide by zero. 50 pairs at
// mean distance 10 weigh 50 / 100 = 0.5.
double weightOf(const FitLag& l) { return static_cast<double>(l.count) / (l.distance * l.distance); }

using Points = FitPoints;

}  // namespace

FitPoints fitPoints(const std::vector<FitLag>& lags, const FitSettings& s) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(s.distmax > 0.0) || !std::isfinite(s.distmax))
    throw SettingsError("The samples span no distance: there is no range to fit a model with.");
  if (s.nugget && !(std::isfinite(*s.nugget) && *s.nugget >= 0.0))
    throw SettingsError(
        fmt::format("The nugget effect to hold must be a number of 0 or more, not {}.", shortest(*s.nugget)));
  Points p;
  for (const FitLag& l : lags) {
    if (!enters(l)) continue;
    if (!std::isfinite(l.distance) || !std::isfinite(l.gamma))
      throw SettingsError(fmt::format(
          "Lag {} has a mean distance or a semivariogram value that is not a finite number: a model "
          "cannot be fitted.",
          l.lag));
    const double w = weightOf(l);
    // A tiny distance squares to 0 or nearly so and the quotient becomes infinite; one such weight
    // would spoil the sums in solveLinear.
    if (!std::isfinite(w))
      throw SettingsError(fmt::format(
          "Lag {} lies too close to distance 0 for its weight (pairs / distance squared): a model cannot "
          "be fitted.",
          l.lag));
    p.h.push_back(l.distance);
    p.y.push_back(l.gamma);
    p.w.push_back(w);
  }
  if (p.h.size() < 3)
    throw SettingsError(fmt::format(
        "Fitting a model needs at least three lags with a semivariogram value at a mean distance above 0; "
        "this semivariogram has {}.",
        p.h.size()));
  // With a free nugget, equal values are matched exactly by contribution 0 at every range, so the
  // range would be arbitrary.
  if (std::all_of(p.y.begin(), p.y.end(), [&](double v) { return v == p.y.front(); }))
    throw SettingsError(
        "The lags all have the same semivariogram value: there is no structure to fit a model to.");
  if (std::all_of(p.h.begin(), p.h.end(), [&](double v) { return v == p.h.front(); }))
    throw SettingsError("The lags all lie at the same mean distance: the range cannot be fitted.");
  return p;
}

namespace {

Points prepare(const std::vector<FitLag>& lags, const FitSettings& s) { return fitPoints(lags, s); }

struct Linear {
  double nugget = 0.0;
  double contribution = 0.0;
  double sse = 0.0;
};

// The same sum as weightedSse, term for term, so that the search minimises what is reported.
double sseOf(const Points& p, const std::vector<double>& f, double nugget, double contribution) {
  double s = 0.0;
  for (std::size_t j = 0; j < f.size(); ++j) {
    const double r = p.y[j] - (nugget + contribution * f[j]);
    s += p.w[j] * r * r;
  }
  return s;
}

// Nugget and contribution at fixed shapes f: exact non-negative least squares in two unknowns
// (the unconstrained solution when it is feasible, else the better of the two faces), or the
// contribution alone with the nugget held.
Linear solveLinear(const Points& p, const std::vector<double>& f, const std::optional<double>& held) {
  const std::size_t n = f.size();
  // Keeps the candidate with the smaller error. best starts with a NaN error, so the first finite
  // candidate is taken whatever its error is.
  auto consider = [&](Linear& best, double nugget, double contribution) {
    if (!std::isfinite(nugget) || !std::isfinite(contribution)) return;
    nugget += 0.0;  // no -0
    contribution += 0.0;
    const double sse = sseOf(p, f, nugget, contribution);
    if (sse < best.sse || std::isnan(best.sse)) best = {nugget, contribution, sse};
  };
  Linear best{0.0, 0.0, std::nan("")};

  double swff = 0.0;
  for (std::size_t j = 0; j < n; ++j) swff += p.w[j] * f[j] * f[j];
  if (held) {
    double num = 0.0;
    for (std::size_t j = 0; j < n; ++j) num += p.w[j] * f[j] * (p.y[j] - *held);
    // Least squares in one unknown, clamped at 0: with shapes 0.5 and 1, values 2 and 3, weights
    // of 1 and the nugget held at 1, it is 2.5 / 1.25 = 2.
    consider(best, *held, swff > 0.0 ? std::max(0.0, num / swff) : 0.0);
    if (std::isnan(best.sse)) consider(best, *held, 0.0);
    return best;
  }

  double sw = 0.0, swf = 0.0, swy = 0.0, swfy = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    sw += p.w[j];
    swf += p.w[j] * f[j];
    swy += p.w[j] * p.y[j];
    swfy += p.w[j] * f[j] * p.y[j];
  }
  const double fbar = swf / sw, ybar = swy / sw;
  double sff = 0.0, sfy = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    sff += p.w[j] * (f[j] - fbar) * (f[j] - fbar);
    sfy += p.w[j] * (f[j] - fbar) * (p.y[j] - ybar);
  }
  // When sff is 0 the shapes do not vary and the slope is undefined, which leaves the two faces
  // below. For shapes 0.5 and 1 with values 2 and 3 at weight 1, c = 0.25 / 0.125 = 2 and the
  // nugget is 2.5 - 2 x 0.75 = 1.
  if (sff > 0.0) {
    const double c = sfy / sff, nug = ybar - c * fbar;
    if (c >= 0.0 && nug >= 0.0) consider(best, nug, c);
  }
  consider(best, std::max(0.0, ybar), 0.0);
  consider(best, 0.0, swff > 0.0 ? std::max(0.0, swfy / swff) : 0.0);
  return best;
}

// The smallest error reachable at a given range, in the callable form brentMinimum takes. It keeps
// references to the points and the held nugget, so both must outlive it, and each call overwrites
// the one shape buffer.
class Profile {
 public:
  Profile(const Points& p, ModelKind kind, const std::optional<double>& held)
      : p_(p), kind_(kind), held_(held), f_(p.h.size()) {}
  Linear at(double range) {
    for (std::size_t j = 0; j < f_.size(); ++j) f_[j] = modelShape(kind_, p_.h[j], range);
    return solveLinear(p_, f_, held_);
  }
  double operator()(double range) { return at(range).sse; }

 private:
  const Points& p_;
  ModelKind kind_;
  const std::optional<double>& held_;
  std::vector<double> f_;
};

// Ranges scanned: evenly over (0, rmax], geometrically from a hundredth of the smallest lag
// distance (where every shape is nearly 1), and every lag distance (the spherical model's kinks).
std::vector<double> rangeGrid(const Points& p, double rmax) {
  constexpr int kEven = 1000, kGeometric = 300;
  std::vector<double> g;
  for (int k = 1; k <= kEven; ++k) g.push_back(rmax * k / kEven);
  const double lo = std::min(*std::min_element(p.h.begin(), p.h.end()), rmax) / 100.0;
  for (int k = 0; k < kGeometric; ++k) g.push_back(lo * std::pow(rmax / lo, double(k) / (kGeometric - 1)));
  for (double h : p.h) g.push_back(h);
  // Rounding in pow can push the last geometric point past rmax, and lag distances may exceed it.
  // rmax itself is added back afterwards so that the scan always reaches the upper limit.
  std::erase_if(g, [&](double r) { return !(r > 0.0 && r <= rmax); });
  g.push_back(rmax);
  std::sort(g.begin(), g.end());
  g.erase(std::unique(g.begin(), g.end()), g.end());
  return g;
}

}  // namespace

double weightedSse(const std::vector<FitLag>& lags, ModelKind kind, double nugget, double contribution,
                   double range) {
  double s = 0.0;
  for (const FitLag& l : lags) {
    if (!enters(l)) continue;
    const double r = l.gamma - modelValue(kind, l.distance, nugget, contribution, range);
    s += weightOf(l) * r * r;
  }
  return s;
}

ModelFit fitModel(const std::vector<FitLag>& lags, ModelKind kind, const FitSettings& settings) {
  const Points p = prepare(lags, settings);
  const double rmax = 2.0 * settings.distmax;
  Profile profile(p, kind, settings.nugget);

  const std::vector<double> grid = rangeGrid(p, rmax);
  std::vector<double> values(grid.size());
  for (std::size_t k = 0; k < grid.size(); ++k) values[k] = profile(grid[k]);

  double bestRange = grid.front(), bestSse = values.front();
  const std::size_t last = grid.size() - 1;
  for (std::size_t k = 0; k <= last; ++k) {
    // Strict on the left but not on the right, so a flat stretch is refined once, from its left
    // end: of 5, 3, 3, 4 only the first 3 qualifies.
    const bool localMinimum =
        (k == 0 || values[k] < values[k - 1]) && (k == last || values[k] <= values[k + 1]);
    if (!localMinimum) continue;
    const double lo = k == 0 ? grid[0] / 2 : grid[k - 1], hi = k == last ? rmax : grid[k + 1];
    const double r = brentMinimum(profile, lo, hi, grid[k], values[k]);
    const double sse = profile(r);
    // Minima are visited in ascending range, so on equal errors the earlier one stays.
    if (sse < bestSse || std::isnan(bestSse)) {
      bestSse = sse;
      bestRange = r;
    }
  }

  const Linear lin = profile.at(bestRange);
  ModelFit fit{kind, lin.nugget, lin.contribution, bestRange, 0.0};
  fit.wsse = weightedSse(lags, kind, fit.nugget, fit.contribution, fit.range);
  // Squares of very large values overflow to infinity, which would make the comparison in
  // fitBestModel meaningless.
  if (!std::isfinite(fit.wsse))
    throw SettingsError("The semivariogram values are too large to fit a model to them.");
  return fit;
}

ModelFit fitBestModel(const std::vector<FitLag>& lags, const FitSettings& settings) {
  ModelFit best = fitModel(lags, ModelKind::Spherical, settings);
  for (ModelKind kind : {ModelKind::Exponential, ModelKind::Gaussian}) {
    const ModelFit f = fitModel(lags, kind, settings);
    if (f.wsse < best.wsse) best = f;
  }
  return best;
}

}  // namespace tarvolin
