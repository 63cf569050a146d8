// The ordinary-kriging solver: independent reference results, the invariants of the method,
// the anisotropy contract and the refusals of meaningless systems.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "estimate/settings.h"
#include "kriging/kriging.h"
#include "model/vgmodel.h"
#include "platform/errors.h"
#include "platform/table.h"
#include "support/case_names.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using test_support::randomConfig;
using test_support::relClose;

const std::string kExamples = TARVOLIN_EXAMPLES;

KrigingConfig juraConfig(ModelKind model) {
  const PointSet p = readPointSet(kExamples + "/jura_pred.csv");
  KrigingConfig c;
  c.x = p.x;
  c.y = p.y;
  c.z = p.z;
  c.model = model;
  c.nugget = 12;
  c.sill = 12 + 71;
  c.range = 1.4;
  return c;
}

struct ReferenceCase {
  ModelKind model;
  const char* file;
};

// Test names from the model: "Spherical", or "Spherical_nugget2_range4".
std::string modelName(ModelKind k) { return std::string(modelDisplayName(k)); }

class Reference : public ::testing::TestWithParam<ReferenceCase> {};

// Independent results (gstat, global neighbourhood) at 20 points, one of them on a sample.
TEST_P(Reference, PointsAndGridMatchWithin1e8) {
  const Table ref = readTable(kExamples + "/reference/" + GetParam().file);
  const OrdinaryKriging ok(juraConfig(GetParam().model));
  const std::vector<double>&xs = ref.column(1), &ys = ref.column(2), &est = ref.column(3),
        &var = ref.column(4);
  const std::vector<KrigingPoint> got = ok.estimatePoints(xs, ys);
  ASSERT_EQ(got.size(), 20u);
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_LT(relClose(got[k].estimate, est[k]), 1e-8) << "point " << k + 1;
    EXPECT_LT(relClose(got[k].variance, var[k]), 1e-8) << "point " << k + 1;
  }
  // Points 1 to 12 form a grid x = 1..4, y = 1, 2.5, 4: row = y, column = x.
  const KrigingGrid g = ok.estimateGrid({1, 2, 3, 4}, {1, 2.5, 4});
  ASSERT_EQ(g.rows, 3u);
  ASSERT_EQ(g.cols, 4u);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_LT(relClose(g.estimate[k], est[k]), 1e-8) << "node " << k;
    EXPECT_LT(relClose(g.variance[k], var[k]), 1e-8) << "node " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Reference,
                         ::testing::Values(ReferenceCase{ModelKind::Spherical, "ok_points_sph_iso.csv"},
                                           ReferenceCase{ModelKind::Exponential, "ok_points_exp_iso.csv"},
                                           ReferenceCase{ModelKind::Gaussian, "ok_points_gau_iso.csv"}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& param) {
                           return modelName(param.param.model);
                         });

struct ModelCase {
  ModelKind model;
  double nugget;
  double range;
};

class Invariants : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Invariants, ExactAtSamplesWithOrWithoutNugget) {
  const KrigingConfig c = randomConfig(40, 7, GetParam().model, GetParam().nugget, GetParam().range);
  const OrdinaryKriging ok(c);
  const std::vector<KrigingPoint> at = ok.estimatePoints(c.x, c.y);
  for (std::size_t i = 0; i < c.z.size(); ++i) {
    EXPECT_EQ(at[i].estimate, c.z[i]) << i;
    EXPECT_EQ(at[i].variance, 0.0) << i;
  }
  // Just beside a sample: without nugget the kriging runs on to the sample's value; with one
  // it jumps there (the nugget's discontinuity), and the variance is no longer 0.
  const KrigingPoint near = ok.estimatePoint(c.x[0] + 1e-6, c.y[0]);
  if (c.nugget == 0) {
    EXPECT_LT(relClose(near.estimate, c.z[0]), 1e-3);
  } else {
    EXPECT_GT(near.variance, 0.0);
  }
}

// Weights sum to 1, reproduce the estimate, and the variance is sum w_i gamma(i, t) + mu with
// mu from the kriging equations themselves: an independent check of the solver's route.
TEST_P(Invariants, WeightsSolveTheSystem) {
  const KrigingConfig c = randomConfig(40, 11, GetParam().model, GetParam().nugget, GetParam().range);
  const OrdinaryKriging ok(c);
  const ModelKind kind = c.model;
  const auto gamma = [&](double h) {
    return h == 0 ? 0.0 : modelValue(kind, h, c.nugget, c.sill - c.nugget, c.range);
  };
  for (const auto& [x, y] : {std::pair{0.3, 9.1}, std::pair{5.0, 5.0}, std::pair{12.0, -3.0}}) {
    const std::vector<double> w = ok.weights(x, y);
    double sum = 0, est = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      sum += w[i];
      est += w[i] * c.z[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-10);
    const KrigingPoint p = ok.estimatePoint(x, y);
    EXPECT_LT(relClose(p.estimate, est), 1e-9);
    // Row 0 of the system: sum_j w_j gamma(0, j) + mu = gamma(0, t).
    double row0 = 0, wg = 0;
    for (std::size_t j = 0; j < w.size(); ++j) {
      row0 += w[j] * gamma(std::hypot(c.x[0] - c.x[j], c.y[0] - c.y[j]));
      wg += w[j] * gamma(std::hypot(c.x[j] - x, c.y[j] - y));
    }
    const double mu = gamma(std::hypot(c.x[0] - x, c.y[0] - y)) - row0;
    EXPECT_LT(relClose(p.variance, wg + mu), 1e-9);
  }
}

// Rotating the samples, the targets and the anisotropy angle together changes nothing.
TEST_P(Invariants, RotationWithTheAngleLeavesEstimatesUnchanged) {
  KrigingConfig c = randomConfig(50, 3, GetParam().model, GetParam().nugget, GetParam().range);
  c.anisotropyScaling = 0.5;
  c.anisotropyAngle = -30;
  const double phi = 40 * std::numbers::pi / 180;
  const auto rot = [&](double x, double y) {
    return std::pair{x * std::cos(phi) - y * std::sin(phi), x * std::sin(phi) + y * std::cos(phi)};
  };
  KrigingConfig r = c;
  for (std::size_t i = 0; i < c.z.size(); ++i) std::tie(r.x[i], r.y[i]) = rot(c.x[i], c.y[i]);
  r.anisotropyAngle = c.anisotropyAngle + 40;
  const OrdinaryKriging a(c), b(r);
  for (const auto& [x, y] : {std::pair{1.0, 2.0}, std::pair{7.5, 3.3}, std::pair{-2.0, 11.0}}) {
    const auto [rx, ry] = rot(x, y);
    const KrigingPoint p = a.estimatePoint(x, y), q = b.estimatePoint(rx, ry);
    EXPECT_LT(relClose(q.estimate, p.estimate), 1e-9);
    EXPECT_LT(relClose(q.variance, p.variance), 1e-9);
  }
}

// The anisotropy transform is the documented one: the same as isotropic kriging of the
// coordinates x' = x cos t + y sin t, y' = f (-x sin t + y cos t).
TEST_P(Invariants, AnisotropyIsTheDocumentedTransform) {
  KrigingConfig c = randomConfig(50, 5, GetParam().model, GetParam().nugget, GetParam().range);
  c.anisotropyScaling = 0.4;
  c.anisotropyAngle = -55;
  const double t = c.anisotropyAngle * std::numbers::pi / 180, f = c.anisotropyScaling;
  const auto tr = [&](double x, double y) {
    return std::pair{x * std::cos(t) + y * std::sin(t), f * (-x * std::sin(t) + y * std::cos(t))};
  };
  KrigingConfig iso = c;
  iso.anisotropyScaling = 1;
  iso.anisotropyAngle = 0;
  for (std::size_t i = 0; i < c.z.size(); ++i) std::tie(iso.x[i], iso.y[i]) = tr(c.x[i], c.y[i]);
  const OrdinaryKriging a(c), b(iso);
  for (const auto& [x, y] : {std::pair{4.0, 4.0}, std::pair{9.0, 0.5}}) {
    const auto [tx, ty] = tr(x, y);
    const KrigingPoint p = a.estimatePoint(x, y), q = b.estimatePoint(tx, ty);
    EXPECT_LT(relClose(p.estimate, q.estimate), 1e-9);
    EXPECT_LT(relClose(p.variance, q.variance), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, Invariants,
    ::testing::Values(ModelCase{ModelKind::Spherical, 0, 4}, ModelCase{ModelKind::Spherical, 2, 4},
                      ModelCase{ModelKind::Exponential, 0, 4}, ModelCase{ModelKind::Exponential, 2, 6},
                      ModelCase{ModelKind::Gaussian, 0, 1.5}, ModelCase{ModelKind::Gaussian, 2, 4}),
    [](const ::testing::TestParamInfo<ModelCase>& param) {
      const ModelCase& m = param.param;
      return testing::caseName(fmt::format("{} nugget {} range {}", modelName(m.model), m.nugget, m.range));
    });

// With one sample the variance is 2 gamma(h') at the target: along azimuth alpha with angle
// -alpha and factor f the model sees f times the distance; across it, the distance itself.
TEST(KrigingAnisotropy, AzimuthWithNegatedAngleGetsRangeOverFactor) {
  KrigingConfig c;
  c.x = {0};
  c.y = {0};
  c.z = {5};
  c.model = ModelKind::Spherical;
  c.sill = 10;
  c.range = 4;
  c.anisotropyScaling = 0.5;
  const double alpha = 30, a = alpha * std::numbers::pi / 180;
  c.anisotropyAngle = -alpha;
  const OrdinaryKriging ok(c);
  const double gAlong = modelValue(ModelKind::Spherical, 1.0, 0, 10, 4);
  const double gAcross = modelValue(ModelKind::Spherical, 2.0, 0, 10, 4);
  EXPECT_NEAR(ok.estimatePoint(2 * std::sin(a), 2 * std::cos(a)).variance, 2 * gAlong, 1e-12);
  EXPECT_NEAR(ok.estimatePoint(2 * std::cos(a), -2 * std::sin(a)).variance, 2 * gAcross, 1e-12);
}

// The program passes minus the azimuth, so an azimuth of 0 arrives as -0.0: still isotropic,
// bit for bit; factor 1 with any angle only rotates, which changes no distance.
TEST(KrigingAnisotropy, FactorOneIsIsotropic) {
  KrigingConfig c = juraConfig(ModelKind::Exponential);
  const OrdinaryKriging iso(c);
  c.anisotropyAngle = -0.0;
  const OrdinaryKriging negZero(c);
  c.anisotropyAngle = 73;
  const OrdinaryKriging turned(c);
  const std::vector<double> xs = {0.7, 1.9, 3.3, 4.6}, ys = {5.1, 2.2, 0.9};
  const KrigingGrid a = iso.estimateGrid(xs, ys), b = negZero.estimateGrid(xs, ys),
                    t = turned.estimateGrid(xs, ys);
  EXPECT_EQ(a.estimate, b.estimate);
  EXPECT_EQ(a.variance, b.variance);
  for (std::size_t k = 0; k < a.estimate.size(); ++k) {
    EXPECT_LT(relClose(t.estimate[k], a.estimate[k]), 1e-9);
    EXPECT_LT(relClose(t.variance[k], a.variance[k]), 1e-9);
  }
}

// A grid larger than one block of targets, computed on several threads, equals point by point.
TEST(KrigingGrid, ManyBlocksEqualSinglePoints) {
  const OrdinaryKriging ok(juraConfig(ModelKind::Spherical));
  std::vector<double> xs, ys;
  for (int k = 0; k < 40; ++k) xs.push_back(0.5 + 0.11 * k);
  for (int k = 0; k < 30; ++k) ys.push_back(5.6 - 0.17 * k);
  const KrigingGrid g = ok.estimateGrid(xs, ys);
  for (std::size_t r : {0u, 13u, 29u})
    for (std::size_t col : {0u, 21u, 39u}) {
      const KrigingPoint p = ok.estimatePoint(xs[col], ys[r]);
      EXPECT_DOUBLE_EQ(g.estimate[r * 40 + col], p.estimate);
      EXPECT_DOUBLE_EQ(g.variance[r * 40 + col], p.variance);
    }
  EXPECT_TRUE(ok.estimateGrid({}, {1.0}).estimate.empty());
}

// Two samples at one place with a nugget: the nugget separates them, the system is solvable,
// and a target at their place is a third point there: its own nugget is not predictable.
TEST(KrigingDuplicates, AcceptedWithNugget) {
  KrigingConfig c = randomConfig(20, 9, ModelKind::Spherical, 1.0, 4);
  c.x.push_back(c.x[4]);
  c.y.push_back(c.y[4]);
  c.z.push_back(c.z[4] + 2);
  const OrdinaryKriging ok(c);
  const KrigingPoint p = ok.estimatePoint(c.x[4], c.y[4]);
  EXPECT_TRUE(std::isfinite(p.estimate));
  EXPECT_GE(p.variance, c.nugget);
  const std::vector<double> w = ok.weights(c.x[4], c.y[4]);
  EXPECT_NEAR(w[4], w.back(), 1e-12);  // the two twins share alike
}

struct RefusalCase {
  const char* what;
  void (*change)(KrigingConfig&);
  const char* message;  // a part of the message
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, SettingsErrorNamingTheCause) {
  KrigingConfig c = randomConfig(30, 1, ModelKind::Spherical, 0, 4);
  GetParam().change(c);
  try {
    OrdinaryKriging ok(c);
    FAIL() << "accepted: " << GetParam().what;
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"no samples", [](KrigingConfig& c) { c.x = c.y = c.z = {}; }, "no samples"},
        RefusalCase{"range 0", [](KrigingConfig& c) { c.range = 0; }, "range must be greater than 0"},
        RefusalCase{"range nan", [](KrigingConfig& c) { c.range = kNaN; }, "range is not a finite number"},
        RefusalCase{"sill inf", [](KrigingConfig& c) { c.sill = INFINITY; }, "sill is not a finite number"},
        RefusalCase{"sample nan", [](KrigingConfig& c) { c.z[3] = kNaN; }, "Sample 0003 "},
        RefusalCase{"factor beyond computable distances",
                    [](KrigingConfig& c) { c.anisotropyScaling = 1e300; },
                    "The anisotropy factor 1e+300 and azimuth 0 take the samples too far apart"},
        RefusalCase{"angle beyond computable turns", [](KrigingConfig& c) { c.anisotropyAngle = -1e308; },
                    "azimuth 1e+308 take the samples too far apart"},
        RefusalCase{"flat model", [](KrigingConfig& c) { c.sill = 0; }, "flat at 0"},
        RefusalCase{"negative nugget", [](KrigingConfig& c) { c.nugget = -1; },
                    "nugget effect must not be negative"},
        RefusalCase{"sill below nugget", [](KrigingConfig& c) { c.nugget = 20; },
                    "contribution must not be negative"},
        RefusalCase{"factor 0", [](KrigingConfig& c) { c.anisotropyScaling = 0; }, "anisotropy factor"},
        RefusalCase{"duplicate without nugget",
                    [](KrigingConfig& c) {
                      c.x = {1, 2, 3, 2};
                      c.y = {1, 5, 2, 5};
                      c.z = {1, 2, 3, 4};
                    },
                    "Duplicate sample locations at (2, 5)"},
        RefusalCase{"gaussian without nugget",
                    [](KrigingConfig& c) {
                      c = juraConfig(ModelKind::Gaussian);
                      c.nugget = 0;
                    },
                    "gaussian model without nugget"}),
    testing::NamedByWhat());

TEST(KrigingTargets, NonFiniteTargetIsRefused) {
  const OrdinaryKriging ok(randomConfig(10, 2, ModelKind::Exponential, 0, 3));
  EXPECT_THROW(ok.estimatePoint(kNaN, 1.0), SettingsError);
  EXPECT_THROW(ok.estimateGrid({1.0}, {INFINITY}), SettingsError);
  EXPECT_THROW(ok.estimatePoints({1.0, 2.0}, {1.0}), SettingsError);
}

}  // namespace
}  // namespace tarvolin
