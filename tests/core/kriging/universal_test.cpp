// Universal kriging (a trend in the coordinates) and kriging with external drifts: the global
// solver against the bordered system solved directly in the unscaled coordinates, the
// neighbourhood with every sample against the global solver, leave-one-out from one
// factorisation against separate systems, coordinates far from the origin, and the refusals.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kriging/kriging.h"
#include "kriging/neighbourhood.h"
#include "platform/errors.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using test_support::relClose;

// A smooth external drift of the place.
double driftOf(double x, double y) { return std::sin(x / 30.0) + 0.02 * y * y / 100.0 + 0.3 * x / 100.0; }

// One case of the parameterised tests. With TrendKind::None and external set, the drift functions
// are the constant and the external drift.
struct Setup {
  TrendKind trend;
  bool external;
};

// Values and sample drifts are worked out from the unshifted coordinates and the shift comes last,
// so configs with the same n but different offsets hold the same z and drift. The test far from
// the origin relies on that order.
KrigingConfig config(Setup s, std::size_t n = 60, double offset = 0) {
  KrigingConfig c = test_support::randomSamples(n, 7 + static_cast<unsigned>(n), 100.0);
  // The added trend has a product term, which a linear trend cannot fully absorb. At (50, 50) it
  // adds 20 - 10 + 7.5 = 17.5.
  for (std::size_t i = 0; i < n; ++i) c.z[i] += 0.4 * c.x[i] - 0.2 * c.y[i] + 0.003 * c.x[i] * c.y[i];
  c.model = ModelKind::Exponential;
  c.nugget = 1;
  c.sill = 11;
  c.range = 30;
  c.trend = s.trend;
  if (s.external) {
    std::vector<double> d;
    for (std::size_t i = 0; i < n; ++i) d.push_back(driftOf(c.x[i], c.y[i]));
    c.drift = {d};
    // Takes the offset off again, so that a target at x + 5e6 gets the drift it had at x. The
    // offset is captured by value because the function outlives this call.
    c.driftAt = [offset](double x, double y, double* out) { out[0] = driftOf(x - offset, y - offset); };
  }
  for (double& x : c.x) x += offset;
  for (double& y : c.y) y += offset;
  return c;
}

// The drift functions unscaled: 1, x, y (, x^2, xy, y^2), then the external drift.
std::vector<double> unscaled(const KrigingConfig& c, double x, double y, double e) {
  // The constant is present under TrendKind::None too. Linear with a drift gives 4 functions,
  // quadratic 6, quadratic with a drift 7. Sample rows and targets both take their order from
  // here, which is what lets the border of the system match its right-hand side.
  std::vector<double> f{1.0};
  if (c.trend != TrendKind::None) {
    f.push_back(x);
    f.push_back(y);
  }
  if (c.trend == TrendKind::Quadratic) {
    f.push_back(x * x);
    f.push_back(x * y);
    f.push_back(y * y);
  }
  if (!c.drift.empty()) f.push_back(e);
  return f;
}

// The semivariogram form [G F; F^T 0] [w; m] = [g0; f0] solved directly.
KrigingPoint direct(const KrigingConfig& c, double x0, double y0) {
  const VariogramModel vm = configModel(c);
  const std::size_t n = c.z.size();
  double e0 = 0;
  // config() sets no driftAt without an external drift, so it must not be called then; e0 stays 0
  // and unscaled() ignores it.
  if (!c.drift.empty()) c.driftAt(x0, y0, &e0);
  const std::vector<double> f0 = unscaled(c, x0, y0, e0);
  const std::size_t p = f0.size();
  // The zeros supply the p x p corner block and also the diagonal of G, which the loop below
  // skips: a semivariogram is 0 at distance 0 whatever the nugget.
  Eigen::MatrixXd a =
      Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n + p), static_cast<Eigen::Index>(n + p));
  Eigen::VectorXd b(static_cast<Eigen::Index>(n + p));
  for (std::size_t i = 0; i < n; ++i) {
    const auto I = static_cast<Eigen::Index>(i);
    for (std::size_t j = 0; j < n; ++j)
      if (i != j) a(I, static_cast<Eigen::Index>(j)) = vm.value(std::hypot(c.x[i] - c.x[j], c.y[i] - c.y[j]));
    const std::vector<double> f = unscaled(c, c.x[i], c.y[i], c.drift.empty() ? 0.0 : c.drift[0][i]);
    for (std::size_t l = 0; l < p; ++l)
      a(I, static_cast<Eigen::Index>(n + l)) = a(static_cast<Eigen::Index>(n + l), I) = f[l];
    b[I] = vm.value(std::hypot(c.x[i] - x0, c.y[i] - y0));
  }
  for (std::size_t l = 0; l < p; ++l) b[static_cast<Eigen::Index>(n + l)] = f0[l];
  // The zero corner block makes the matrix indefinite, which rules out a Cholesky solve, and
  // squared coordinates bring entries near 1e4 beside the ones of the constant. Full pivoting
  // copes with both.
  const Eigen::VectorXd s = a.fullPivLu().solve(b);
  KrigingPoint out;
  for (std::size_t i = 0; i < n; ++i) {
    out.estimate += s[static_cast<Eigen::Index>(i)] * c.z[i];
    out.variance += s[static_cast<Eigen::Index>(i)] * b[static_cast<Eigen::Index>(i)];
  }
  // The sum of m_l f_l(x0), not a single multiplier; with the constant alone it would reduce to
  // the one multiplier of ordinary kriging. Added to the sum of w_i g0_i it completes the kriging
  // variance.
  for (std::size_t l = 0; l < p; ++l) out.lagrange += s[static_cast<Eigen::Index>(n + l)] * f0[l];
  out.variance += out.lagrange;
  return out;
}

const std::vector<std::pair<double, double>> kTargets = {{3, 4}, {50.5, 49.5}, {97, 12}, {20, 88}, {66, 71}};

class Drifts : public ::testing::TestWithParam<Setup> {};

TEST_P(Drifts, GlobalEqualsTheDirectSystem) {
  const KrigingConfig c = config(GetParam());
  const OrdinaryKriging uk(c);
  for (const auto& [x, y] : kTargets) {
    const KrigingPoint got = uk.estimatePoint(x, y), want = direct(c, x, y);
    EXPECT_LT(relClose(got.estimate, want.estimate), 1e-9) << x << " " << y;
    EXPECT_LT(relClose(got.variance, want.variance), 1e-9) << x << " " << y;
    EXPECT_LT(relClose(got.lagrange, want.lagrange), 1e-8) << x << " " << y;
    // The weights reproduce every drift function at the target.
    const std::vector<double> w = uk.weights(x, y);
    double e0 = 0;
    if (!c.drift.empty()) c.driftAt(x, y, &e0);
    const std::vector<double> f0 = unscaled(c, x, y, e0);
    // The unbiasedness conditions, checked in unscaled units: for l = 0 the weights must sum to 1,
    // for l = 1 under a linear trend the weighted sample x must give the target's x.
    for (std::size_t l = 0; l < f0.size(); ++l) {
      double sum = 0;
      for (std::size_t i = 0; i < w.size(); ++i)
        sum += w[i] * unscaled(c, c.x[i], c.y[i], c.drift.empty() ? 0.0 : c.drift[0][i])[l];
      EXPECT_LT(relClose(sum, f0[l]), 1e-9) << l;
    }
  }
  // On a sample: its value with variance 0.
  const KrigingPoint on = uk.estimatePoint(c.x[5], c.y[5]);
  // Exact comparisons on purpose: weights from a solved system would return the sample's value and
  // a zero variance only up to rounding.
  EXPECT_EQ(on.estimate, c.z[5]);
  EXPECT_EQ(on.variance, 0);
}

// At 5e6 a squared coordinate is 2.5e13 beside a constant of 1, so unscaled drift functions would
// lose most of their digits. Doubles near 5e6 are about 1e-9 apart, so the shifted distances
// themselves change slightly and the tolerance is 1e-7 here.
TEST_P(Drifts, FarFromTheOriginAsNear) {
  // A national grid in metres: the same samples 5e6 away give the same results.
  const KrigingConfig near = config(GetParam()), far = config(GetParam(), 60, 5e6);
  const OrdinaryKriging a(near), b(far);
  for (const auto& [x, y] : kTargets) {
    const KrigingPoint p = a.estimatePoint(x, y), q = b.estimatePoint(x + 5e6, y + 5e6);
    EXPECT_LT(relClose(q.estimate, p.estimate), 1e-7);
    EXPECT_LT(relClose(q.variance, p.variance), 1e-7);
    // The floor of 1 keeps a multiplier near 0 from demanding an impossible relative match: 0.01
    // may differ by 1e-7, 5 by 5e-7.
    EXPECT_LT(std::abs(q.lagrange - p.lagrange), 1e-7 * std::max(1.0, std::abs(p.lagrange)));
  }
}

TEST_P(Drifts, NeighbourhoodOfEverySampleEqualsGlobal) {
  const KrigingConfig c = config(GetParam());
  const OrdinaryKriging uk(c);
  // 1000 exceeds the 60 samples, so each target's neighbourhood holds them all.
  const NeighbourhoodKriging nk(c, 1000);
  for (const auto& [x, y] : kTargets) {
    const KrigingPoint g = uk.estimatePoint(x, y), l = nk.estimatePoint(x, y);
    EXPECT_LT(relClose(l.estimate, g.estimate), 1e-9);
    EXPECT_LT(relClose(l.variance, g.variance), 1e-9);
    EXPECT_LT(relClose(l.lagrange, g.lagrange), 1e-7);
  }
  // Leave-one-out: from one factorisation, from separate systems and from the neighbourhood.
  LeaveOneOut loo(c);
  const std::vector<KrigingPoint> local = nk.leaveOneOutAll();
  for (std::size_t i = 0; i < c.z.size(); ++i) {
    const KrigingPoint fast = loo.predictPoint(i), separate = leaveOneOutSeparatePoint(c, i);
    EXPECT_LT(relClose(fast.estimate, separate.estimate), 1e-9) << i;
    EXPECT_LT(relClose(fast.variance, separate.variance), 1e-9) << i;
    EXPECT_LT(relClose(fast.lagrange, separate.lagrange), 1e-7) << i;
    EXPECT_LT(relClose(local[i].estimate, separate.estimate), 1e-9) << i;
    EXPECT_LT(relClose(local[i].variance, separate.variance), 1e-9) << i;
  }
}

TEST_P(Drifts, NearestSamplesAgainstTheirOwnSystem) {
  // K nearest: the system of exactly those samples.
  const KrigingConfig c = config(GetParam());
  const NeighbourhoodKriging nk(c, 12);
  for (const auto& [x, y] : kTargets) {
    // A full sort by distance finds the neighbours independently of the search inside
    // NeighbourhoodKriging.
    std::vector<std::size_t> order(c.z.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::hypot(c.x[a] - x, c.y[a] - y) < std::hypot(c.x[b] - x, c.y[b] - y);
    });
    // The copy keeps the model, trend and driftAt. The drift columns are emptied one by one rather
    // than removed, because direct() tells from c.drift being non-empty that there is an external
    // drift.
    KrigingConfig sub = c;
    sub.x.clear();
    sub.y.clear();
    sub.z.clear();
    for (auto& d : sub.drift) d.clear();
    for (std::size_t k = 0; k < 12; ++k) {
      sub.x.push_back(c.x[order[k]]);
      sub.y.push_back(c.y[order[k]]);
      sub.z.push_back(c.z[order[k]]);
      for (std::size_t l = 0; l < c.drift.size(); ++l) sub.drift[l].push_back(c.drift[l][order[k]]);
    }
    const KrigingPoint got = nk.estimatePoint(x, y), want = direct(sub, x, y);
    EXPECT_LT(relClose(got.estimate, want.estimate), 1e-8);
    EXPECT_LT(relClose(got.variance, want.variance), 1e-8);
  }
}

// The name suffix separates the two linear cases, since gtest needs unique parameter names.
INSTANTIATE_TEST_SUITE_P(All, Drifts,
                         ::testing::Values(Setup{TrendKind::Linear, false},
                                           Setup{TrendKind::Quadratic, false}, Setup{TrendKind::None, true},
                                           Setup{TrendKind::Linear, true}),
                         [](const auto& info) {
                           return std::string(trendDisplayName(info.param.trend)) +
                                  (info.param.external ? "Drift" : "");
                         });

// A plain TEST: the parameterised tests above run under All/Drifts, so sharing the name Drifts
// does not mix the two kinds.
TEST(Drifts, ANodeWithoutDriftHasNoEstimate) {
  KrigingConfig c = config({TrendKind::None, true});
  // The drift is missing at x = 95 but present at x = 10. A gap at a node must blank that node
  // alone, unlike a gap at a sample, which is refused.
  c.driftAt = [](double x, double y, double* out) { out[0] = x > 90 ? std::nan("") : driftOf(x, y); };
  const OrdinaryKriging uk(c);
  const KrigingGrid g = uk.estimateGrid({10, 95}, {10});
  EXPECT_TRUE(std::isfinite(g.estimate[0]));
  EXPECT_TRUE(std::isnan(g.estimate[1]));
  EXPECT_TRUE(std::isnan(g.variance[1]));
  const KrigingGrid h = NeighbourhoodKriging(c, 16).estimateGrid({10, 95}, {10});
  EXPECT_TRUE(std::isfinite(h.estimate[0]));
  EXPECT_TRUE(std::isnan(h.estimate[1]));
}

// Returns the message so callers can look for a part of it. Other exception types pass through and
// fail the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const SettingsError& e) {
    return e.what();
  }
  return "no refusal";
}

TEST(Drifts, Refusals) {
  const KrigingConfig linear = config({TrendKind::Linear, false});
  // K no larger than the drift functions.
  EXPECT_NE(refusal([&] { NeighbourhoodKriging(linear, 3); })
                .find("Kriging with a linear trend estimates 3 drift coefficients (the constant included) "
                      "in each target's system: 3 neighbours are too few, take more than 3"),
            std::string::npos);
  // Six quadratic functions and one drift make 7, so 7 neighbours are refused and 8 are the
  // smallest number accepted.
  KrigingConfig quadratic = config({TrendKind::Quadratic, true});
  EXPECT_NE(
      refusal([&] { NeighbourhoodKriging(quadratic, 7); }).find("a quadratic trend and an external drift"),
      std::string::npos);
  EXPECT_EQ(refusal([&] { NeighbourhoodKriging(quadratic, 8); }), "no refusal");
  // A known mean.
  KrigingConfig mean = linear;
  mean.knownMean = 3.0;
  EXPECT_NE(refusal([&] {
              OrdinaryKriging{mean};
            }).find("Simple kriging with a known mean cannot krige with a linear trend"),
            std::string::npos);
  // Samples on one line cannot tell a linear trend's functions apart.
  KrigingConfig line = linear;
  // With y = 2x + 1 the y column is a combination of the x column and the constant, so the three
  // functions have rank 2.
  for (std::size_t i = 0; i < line.z.size(); ++i) line.y[i] = 2 * line.x[i] + 1;
  EXPECT_NE(refusal([&] { OrdinaryKriging{line}; }).find("cannot be told apart"), std::string::npos);
  // Too few samples.
  KrigingConfig few = config({TrendKind::Quadratic, false}, 6);
  EXPECT_NE(refusal([&] { OrdinaryKriging{few}; }).find("needs more samples than that: there are 6"),
            std::string::npos);
  // Seven samples exceed the 6 quadratic functions, but leaving one out leaves 6, which is no
  // longer more than the functions.
  EXPECT_NE(refusal([&] {
              LeaveOneOut{config({TrendKind::Quadratic, false}, 7)};
            }).find("7 samples are too few"),
            std::string::npos);
  // A drift value that is not finite at a sample.
  KrigingConfig blank = config({TrendKind::None, true});
  // The message counts drifts from 1, so drift[0] is reported as drift 1, while index 4 appears as
  // sample 0004.
  blank.drift[0][4] = std::nan("");
  EXPECT_NE(
      refusal([&] { OrdinaryKriging{blank}; }).find("External drift 1 has no finite value at sample 0004"),
      std::string::npos);
}

}  // namespace
}  // namespace tarvolin
