// Ordinary kriging from the K nearest samples: independent results (gstat, nmax = K), the
// global solver where K covers every sample, the conventions at samples and duplicates,
// nearest in the anisotropy frame, leave-one-out, and the refusals.
#include "kriging/neighbourhood.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "estimate/settings.h"
#include "kriging/kriging.h"
#include "platform/errors.h"
#include "platform/table.h"
#include "support/case_names.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using test_support::randomConfig;
using test_support::relClose;

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kTestData = TARVOLIN_TEST_DATA;

// jura_pred.csv (Ni) or meuse.csv (zinc) with the models of the reference files.
KrigingConfig exampleConfig(const std::string& set, ModelKind model) {
  const PointSet p = readPointSet(kExamples + "/" + (set == "jura" ? "jura_pred" : "meuse") + ".csv");
  KrigingConfig c;
  c.x = p.x;
  c.y = p.y;
  c.z = p.z;
  c.model = model;
  if (set == "jura") {
    c.nugget = 12;
    c.sill = 12 + 71;
    c.range = 1.4;
  } else {
    c.nugget = 10000;
    c.sill = 10000 + 120000;
    c.range = 900;
  }
  return c;
}

KrigingConfig without(const KrigingConfig& c, std::size_t i) {
  KrigingConfig r = c;
  const auto at = static_cast<std::ptrdiff_t>(i);
  r.x.erase(r.x.begin() + at);
  r.y.erase(r.y.begin() + at);
  r.z.erase(r.z.begin() + at);
  return r;
}

struct GstatCase {
  const char* set;
  ModelKind model;
  int k;
};

std::string modelFileName(ModelKind m) {
  switch (m) {
    case ModelKind::Spherical:
      return "spherical";
    case ModelKind::Exponential:
      return "exponential";
    case ModelKind::Gaussian:
      return "gaussian";
    default:
      break;
  }
  return "";
}

class Gstat : public ::testing::TestWithParam<GstatCase> {};

// gstat's krige(..., nmax = K) at grid nodes and at and beside samples (targets where the
// K-th and (K+1)-th nearest samples are equally far are left out of the files).
TEST_P(Gstat, EstimatesAndVariancesWithin1e8) {
  const GstatCase& g = GetParam();
  const Table ref =
      readTable(fmt::format("{}/nmax/{}_{}_k{}.csv", kTestData, g.set, modelFileName(g.model), g.k));
  const KrigingConfig c = exampleConfig(g.set, g.model);
  const NeighbourhoodKriging nk(c, g.k);
  const std::vector<double>&xs = ref.column(1), &ys = ref.column(2), &est = ref.column(3),
        &var = ref.column(4);
  ASSERT_GT(xs.size(), 200u);
  const std::vector<KrigingPoint> got = nk.estimatePoints(xs, ys);
  std::size_t onSamples = 0;
  for (std::size_t t = 0; t < got.size(); ++t) {
    EXPECT_LT(relClose(got[t].estimate, est[t]), 1e-8) << "target " << t + 1;
    // The variance relative to the sill: at a sample both are 0 up to gstat's rounding.
    EXPECT_LT(relClose(got[t].variance, var[t], c.sill), 1e-8) << "target " << t + 1;
    if (got[t].variance == 0) ++onSamples;
  }
  EXPECT_GE(onSamples, 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Gstat,
    ::testing::Values(
        GstatCase{"jura", ModelKind::Spherical, 16}, GstatCase{"jura", ModelKind::Exponential, 16},
        GstatCase{"jura", ModelKind::Gaussian, 16}, GstatCase{"jura", ModelKind::Spherical, 64},
        GstatCase{"jura", ModelKind::Exponential, 64}, GstatCase{"jura", ModelKind::Gaussian, 64},
        GstatCase{"meuse", ModelKind::Spherical, 16}, GstatCase{"meuse", ModelKind::Exponential, 16},
        GstatCase{"meuse", ModelKind::Gaussian, 16}, GstatCase{"meuse", ModelKind::Spherical, 64},
        GstatCase{"meuse", ModelKind::Exponential, 64}, GstatCase{"meuse", ModelKind::Gaussian, 64}),
    [](const ::testing::TestParamInfo<GstatCase>& p) {
      return testing::caseName(
          fmt::format("{} {} K{}", p.param.set, modelFileName(p.param.model), p.param.k));
    });

struct ModelCase {
  const char* what;
  ModelKind model;
  double nugget, range, factor, angle;
};

class EveryNeighbour : public ::testing::TestWithParam<ModelCase> {};

KrigingConfig modelConfig(const ModelCase& m, std::size_t n, unsigned seed) {
  KrigingConfig c = randomConfig(n, seed, m.model, m.nugget, m.range);
  c.anisotropyScaling = m.factor;
  c.anisotropyAngle = m.angle;
  return c;
}

// K at least n: every target sees every sample, as in the global solver.
TEST_P(EveryNeighbour, EqualsTheGlobalSolver) {
  const KrigingConfig c = modelConfig(GetParam(), 60, 17);
  const OrdinaryKriging global(c);
  std::vector<double> xs = {0.3, 5.0, 9.7, -2.0, 12.5, c.x[3], c.x[10] + 1e-3},
                      ys = {9.1, 5.0, 0.2, 4.0, 11.0, c.y[3], c.y[10]};
  const std::vector<KrigingPoint> want = global.estimatePoints(xs, ys);
  for (const std::int64_t k : {60, 1000}) {
    const NeighbourhoodKriging nk(c, k);
    EXPECT_EQ(nk.neighbours(), 60u);
    const std::vector<KrigingPoint> got = nk.estimatePoints(xs, ys);
    for (std::size_t t = 0; t < xs.size(); ++t) {
      EXPECT_LT(relClose(got[t].estimate, want[t].estimate), 1e-10) << "K " << k << " target " << t;
      EXPECT_LT(relClose(got[t].variance, want[t].variance, c.sill), 1e-10) << "K " << k << " target " << t;
    }
    EXPECT_EQ(got[5].estimate, c.z[3]);
    EXPECT_EQ(got[5].variance, 0.0);
  }
}

// K at least n - 1: each sample from all the others, as the global leave-one-out gives it.
TEST_P(EveryNeighbour, LeaveOneOutEqualsTheGlobalOne) {
  const KrigingConfig c = modelConfig(GetParam(), 50, 23);
  LeaveOneOut global(c);
  const std::vector<KrigingPoint> got = NeighbourhoodKriging(c, 49).leaveOneOutAll();
  for (std::size_t i = 0; i < c.z.size(); ++i)
    EXPECT_LT(relClose(got[i].estimate, global.predict(i)), 1e-9) << i;
  for (std::size_t i : {0u, 21u, 49u}) {
    const KrigingPoint rest = OrdinaryKriging(without(c, i)).estimatePoint(c.x[i], c.y[i]);
    EXPECT_LT(relClose(got[i].variance, rest.variance, c.sill), 1e-9) << i;
  }
}

// With anisotropy the nearest are those nearest in the frame: the same as isotropic
// neighbourhood kriging of the transformed coordinates x' = x cos t + y sin t,
// y' = f (-x sin t + y cos t).
TEST_P(EveryNeighbour, FewNeighboursFollowTheAnisotropyFrame) {
  const ModelCase& m = GetParam();
  const KrigingConfig c = modelConfig(m, 300, 29);
  const double t = m.angle * std::numbers::pi / 180;
  const auto tr = [&](double x, double y) {
    return std::pair{x * std::cos(t) + y * std::sin(t), m.factor * (-x * std::sin(t) + y * std::cos(t))};
  };
  KrigingConfig iso = c;
  iso.anisotropyScaling = 1;
  iso.anisotropyAngle = 0;
  for (std::size_t i = 0; i < c.z.size(); ++i) std::tie(iso.x[i], iso.y[i]) = tr(c.x[i], c.y[i]);
  const NeighbourhoodKriging a(c, 12), b(iso, 12);
  for (const auto& [x, y] : {std::pair{4.0, 4.0}, std::pair{9.0, 0.5}, std::pair{1.3, 7.7}}) {
    const auto [tx, ty] = tr(x, y);
    const KrigingPoint p = a.estimatePoint(x, y), q = b.estimatePoint(tx, ty);
    EXPECT_LT(relClose(p.estimate, q.estimate), 1e-9);
    EXPECT_LT(relClose(p.variance, q.variance, c.sill), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, EveryNeighbour,
    ::testing::Values(ModelCase{"spherical", ModelKind::Spherical, 0, 4, 1, 0},
                      ModelCase{"spherical nugget anisotropic", ModelKind::Spherical, 2, 4, 0.5, -30},
                      ModelCase{"exponential", ModelKind::Exponential, 0, 4, 1, 0},
                      ModelCase{"exponential nugget anisotropic", ModelKind::Exponential, 1, 6, 0.3, -120},
                      ModelCase{"gaussian nugget", ModelKind::Gaussian, 2, 3, 1, 0},
                      ModelCase{"gaussian nugget anisotropic", ModelKind::Gaussian, 1, 4, 0.7, 10}),
    testing::NamedByWhat());

// One neighbour takes the value of the sample nearest in the frame: here (0, 2), which the
// factor brings to 0.5 from the target, not (1, 0), nearer in x, y.
TEST(NeighbourhoodAnisotropy, NearestIsMeasuredInTheFrame) {
  KrigingConfig c;
  c.x = {1, 0, 5};
  c.y = {0, 2, 5};
  c.z = {10, 20, 30};
  c.model = ModelKind::Spherical;
  c.sill = 10;
  c.range = 4;
  c.anisotropyScaling = 0.25;
  EXPECT_EQ(NeighbourhoodKriging(c, 1).estimatePoint(0, 0).estimate, 20);
  c.anisotropyScaling = 1;
  EXPECT_EQ(NeighbourhoodKriging(c, 1).estimatePoint(0, 0).estimate, 10);
}

// At a sample's place: its value and variance 0 exactly, with or without a nugget; just
// beside it with a nugget the variance is no longer 0.
TEST(NeighbourhoodTargets, ExactAtSamples) {
  for (const double nugget : {0.0, 2.0}) {
    const KrigingConfig c = randomConfig(200, 7, ModelKind::Exponential, nugget, 4);
    const NeighbourhoodKriging nk(c, 8);
    const std::vector<KrigingPoint> at = nk.estimatePoints(c.x, c.y);
    for (std::size_t i = 0; i < c.z.size(); ++i) {
      EXPECT_EQ(at[i].estimate, c.z[i]) << i;
      EXPECT_EQ(at[i].variance, 0.0) << i;
    }
    EXPECT_GT(nk.estimatePoint(c.x[0] + 1e-6, c.y[0]).variance, 0.0);
  }
}

// A grid of many blocks (several threads, systems reused between neighbouring nodes) gives
// exactly what single points give, and the same again, for families with and without
// exponentials.
TEST(NeighbourhoodTargets, GridEqualsPoints) {
  for (const ModelKind kind : {ModelKind::Spherical, ModelKind::Exponential, ModelKind::Gaussian}) {
    SCOPED_TRACE(std::string(modelDisplayName(kind)));
    const KrigingConfig c = randomConfig(400, 3, kind, 1, 3);
    const NeighbourhoodKriging nk(c, 10);
    std::vector<double> xs, ys;
    for (int k = 0; k < 60; ++k) xs.push_back(-0.5 + 0.19 * k);
    for (int k = 0; k < 25; ++k) ys.push_back(10.4 - 0.43 * k);
    const KrigingGrid g = nk.estimateGrid(xs, ys), again = nk.estimateGrid(xs, ys);
    ASSERT_EQ(g.rows, 25u);
    ASSERT_EQ(g.cols, 60u);
    EXPECT_EQ(g.estimate, again.estimate);
    EXPECT_EQ(g.variance, again.variance);
    for (std::size_t r : {0u, 11u, 24u})
      for (std::size_t col : {0u, 31u, 59u}) {
        const KrigingPoint p = nk.estimatePoint(xs[col], ys[r]);
        EXPECT_EQ(g.estimate[r * 60 + col], p.estimate);
        EXPECT_EQ(g.variance[r * 60 + col], p.variance);
      }
    // Every node again one at a time, in reverse order (other systems before each).
    std::vector<double> px, py;
    for (std::size_t t = 60 * 25; t-- > 0;) {
      px.push_back(xs[t % 60]);
      py.push_back(ys[t / 60]);
    }
    const std::vector<KrigingPoint> back = nk.estimatePoints(px, py);
    for (std::size_t t = 0; t < back.size(); ++t) {
      const std::size_t node = 60 * 25 - 1 - t;
      ASSERT_EQ(back[t].estimate, g.estimate[node]) << node;
      ASSERT_EQ(back[t].variance, g.variance[node]) << node;
    }
    EXPECT_TRUE(nk.estimateGrid({}, {1.0}).estimate.empty());
  }
}

// Samples on a lattice and targets on and between its points: many samples equally far at the
// edge of a neighbourhood. Targets in any order and one at a time get the same samples and
// exactly the same results; so does each sample's leave-one-out.
TEST(NeighbourhoodTargets, EquallyFarSamplesDoNotDependOnTheOrder) {
  KrigingConfig c = randomConfig(400, 8, ModelKind::Exponential, 0.5, 3);
  for (std::size_t i = 0; i < 400; ++i) {
    c.x[i] = static_cast<double>(i % 20);
    c.y[i] = static_cast<double>(i / 20);
  }
  for (const int k : {4, 6, 9, 13}) {
    const NeighbourhoodKriging nk(c, k);
    std::vector<double> xs, ys;
    for (int j = 0; j < 39; ++j) xs.push_back(0.5 * j);
    for (int j = 0; j < 9; ++j) ys.push_back(3 + 0.5 * j);
    const KrigingGrid g = nk.estimateGrid(xs, ys);
    std::vector<double> px, py;
    for (std::size_t t = g.rows * g.cols; t-- > 0;) {
      const std::size_t shuffled = (t * 7919) % (g.rows * g.cols);
      px.push_back(xs[shuffled % g.cols]);
      py.push_back(ys[shuffled / g.cols]);
    }
    const std::vector<KrigingPoint> points = nk.estimatePoints(px, py);
    for (std::size_t t = 0; t < points.size(); ++t) {
      const std::size_t shuffled = ((g.rows * g.cols - 1 - t) * 7919) % (g.rows * g.cols);
      ASSERT_EQ(points[t].estimate, g.estimate[shuffled]) << k << " " << px[t] << " " << py[t];
      ASSERT_EQ(points[t].variance, g.variance[shuffled]) << k;
      if (t % 17 == 0) {
        const KrigingPoint one = nk.estimatePoint(px[t], py[t]);
        ASSERT_EQ(one.estimate, points[t].estimate) << k;
        ASSERT_EQ(one.variance, points[t].variance) << k;
      }
    }
    const std::vector<KrigingPoint> all = nk.leaveOneOutAll();
    for (std::size_t i = 0; i < 400; i += 13) {
      const KrigingPoint one = nk.leaveOneOut(i);
      ASSERT_EQ(all[i].estimate, one.estimate) << k << " " << i;
      ASSERT_EQ(all[i].variance, one.variance) << k << " " << i;
    }
  }
}

// Each sample from its K nearest others is what a neighbourhood kriging of the other samples
// gives at its place; all at once equals one at a time.
TEST(NeighbourhoodLeaveOneOut, EqualsKrigingTheOtherSamples) {
  KrigingConfig c = randomConfig(300, 41, ModelKind::Exponential, 1, 3);
  c.anisotropyScaling = 0.6;
  c.anisotropyAngle = 25;
  const NeighbourhoodKriging nk(c, 12);
  const std::vector<KrigingPoint> all = nk.leaveOneOutAll();
  ASSERT_EQ(all.size(), c.z.size());
  for (std::size_t i : {0u, 1u, 77u, 150u, 299u}) {
    const KrigingPoint want = NeighbourhoodKriging(without(c, i), 12).estimatePoint(c.x[i], c.y[i]);
    const KrigingPoint one = nk.leaveOneOut(i);
    EXPECT_LT(relClose(one.estimate, want.estimate), 1e-9) << i;
    EXPECT_LT(relClose(one.variance, want.variance, c.sill), 1e-9) << i;
    EXPECT_GT(one.variance, 0.0) << i;
    EXPECT_EQ(all[i].estimate, one.estimate) << i;
    EXPECT_EQ(all[i].variance, one.variance) << i;
  }
}

// Samples 3 and 7 share a place, far from sample 0 (a corner) among 300.
KrigingConfig withTwin(double nugget) {
  KrigingConfig c = randomConfig(300, 5, ModelKind::Spherical, nugget, 3);
  c.x[0] = c.y[0] = 0;
  c.x[3] = c.y[3] = 10;
  c.x[7] = c.x[3];
  c.y[7] = c.y[3];
  c.z[7] = c.z[3] + 2;
  return c;
}

// Without a nugget: estimation is refused as the global solver refuses it; leaving one twin
// out, the other stands at its place and gives its value exactly; a sample whose K nearest
// include both twins is refused, naming it; one far from them is predicted.
TEST(NeighbourhoodDuplicates, WithoutNugget) {
  const KrigingConfig c = withTwin(0);
  const NeighbourhoodKriging nk(c, 8);
  try {
    nk.estimatePoint(5, 5);
    FAIL() << "kriged with duplicates and no nugget";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("Duplicate sample locations at (10, 10)"), std::string::npos)
        << e.what();
  }
  const KrigingPoint twin = nk.leaveOneOut(3);
  EXPECT_EQ(twin.estimate, c.z[7]);
  EXPECT_EQ(twin.variance, 0.0);
  EXPECT_EQ(nk.leaveOneOut(7).estimate, c.z[3]);
  EXPECT_GT(nk.leaveOneOut(0).variance, 0.0);
  // The sample nearest to the twins has both among its 8 nearest others.
  std::size_t nearest = 0;
  double best = INFINITY;
  for (std::size_t i = 0; i < c.z.size(); ++i) {
    const double d = std::hypot(c.x[i] - 10, c.y[i] - 10);
    if (i != 3 && i != 7 && d < best) best = d, nearest = i;
  }
  try {
    nk.leaveOneOut(nearest);
    FAIL() << "predicted from a singular system";
  } catch (const SettingsError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find(fmt::format("Sample {:04d} at", nearest)), std::string::npos) << m;
    EXPECT_NE(m.find("Duplicate sample locations"), std::string::npos) << m;
  }
  EXPECT_THROW(nk.leaveOneOutAll(), SettingsError);
}

// With a nugget: solvable; a target at the twins' place is a third point there (variance at
// least the nugget), and K covering every sample equals the global solver.
TEST(NeighbourhoodDuplicates, WithNugget) {
  const KrigingConfig c = withTwin(1);
  const KrigingPoint p = NeighbourhoodKriging(c, 6).estimatePoint(10, 10);
  EXPECT_TRUE(std::isfinite(p.estimate));
  EXPECT_GE(p.variance, c.nugget);
  const KrigingPoint all = NeighbourhoodKriging(c, 300).estimatePoint(10, 10);
  const KrigingPoint global = OrdinaryKriging(c).estimatePoint(10, 10);
  EXPECT_LT(relClose(all.estimate, global.estimate), 1e-9);
  EXPECT_LT(relClose(all.variance, global.variance), 1e-9);
  const std::vector<KrigingPoint> loo = NeighbourhoodKriging(c, 6).leaveOneOutAll();
  EXPECT_EQ(loo[3].estimate, c.z[7]);  // the twin left stands at the place alone
  EXPECT_EQ(loo[3].variance, 0.0);
}

TEST(NeighbourhoodRefusals, BadSettingsAndTargets) {
  const KrigingConfig c = randomConfig(30, 1, ModelKind::Spherical, 0, 4);
  for (const std::int64_t k : {0, -1, -40}) {
    try {
      NeighbourhoodKriging nk(c, k);
      FAIL() << "accepted K " << k;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find("number of neighbours must be at least 1"), std::string::npos);
    }
  }
  KrigingConfig bad = c;
  bad.range = 0;
  EXPECT_THROW(NeighbourhoodKriging(bad, 8), SettingsError);
  bad = c;
  bad.z = {};
  EXPECT_THROW(NeighbourhoodKriging(bad, 8), SettingsError);

  const NeighbourhoodKriging nk(c, 8);
  EXPECT_THROW(nk.estimatePoint(std::nan(""), 1.0), SettingsError);
  EXPECT_THROW(nk.estimateGrid({1.0}, {INFINITY}), SettingsError);
  EXPECT_THROW(nk.estimatePoints({1.0, 2.0}, {1.0}), SettingsError);
  EXPECT_THROW(nk.leaveOneOut(30), Error);

  // So far away that squared distances overflow: every sample equally far, a finite answer
  // (the local mean, with at least the sill as variance) as the global solver gives one.
  const KrigingPoint far = nk.estimatePoint(1e200, -1e200);
  EXPECT_TRUE(std::isfinite(far.estimate));
  EXPECT_GE(far.variance, c.sill);

  KrigingConfig one = c;
  one.x.resize(1), one.y.resize(1), one.z.resize(1);
  EXPECT_THROW(NeighbourhoodKriging(one, 4).leaveOneOutAll(), SettingsError);
  EXPECT_DOUBLE_EQ(NeighbourhoodKriging(one, 4).estimatePoint(3, 3).estimate, one.z[0]);
}

// A gaussian model without nugget leaves the systems of close samples too ill-conditioned:
// refused as the global solver refuses it, naming the target.
TEST(NeighbourhoodRefusals, IllConditionedSystem) {
  KrigingConfig c = exampleConfig("jura", ModelKind::Gaussian);
  c.nugget = 0;
  c.sill = 71;
  try {
    NeighbourhoodKriging(c, 64).estimateGrid({1, 2, 3}, {1, 2, 3});
    FAIL() << "solved an ill-conditioned system";
  } catch (const SettingsError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Kriging at ("), std::string::npos) << m;
    EXPECT_NE(m.find("gaussian model without nugget"), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace tarvolin
