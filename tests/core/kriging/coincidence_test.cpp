// Which places count as one: relative to the extent of the samples, so that the results of
// the global solver, leave-one-out and the neighbourhood kriging do not depend on the unit of
// the coordinates.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "estimate/settings.h"
#include "kriging/kriging.h"
#include "kriging/neighbourhood.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using test_support::relClose;

// The Jura samples (km) with a nugget and anisotropy, coordinates and range times `scale`.
KrigingConfig juraScaled(double scale) {
  const PointSet p = readPointSet(std::string(TARVOLIN_EXAMPLES) + "/jura_pred.csv");
  KrigingConfig c;
  for (std::size_t i = 0; i < p.z.size(); ++i) {
    c.x.push_back(p.x[i] * scale);
    c.y.push_back(p.y[i] * scale);
  }
  c.z = p.z;
  c.model = ModelKind::Exponential;
  c.nugget = 12;
  c.sill = 83;
  c.range = 1.4 * scale;
  c.anisotropyScaling = 0.7;
  c.anisotropyAngle = -35;
  return c;
}

// Targets in km: a few nodes, sample 5's place, and 0.05 km east of it; times `scale`.
std::pair<std::vector<double>, std::vector<double>> targetsScaled(const KrigingConfig& km, double scale) {
  std::vector<double> xs = {1.1, 2.7, 4.3, km.x[4], km.x[4] + 0.05}, ys = {1.2, 3.9, 5.0, km.y[4], km.y[4]};
  for (double& x : xs) x *= scale;
  for (double& y : ys) y *= scale;
  return {xs, ys};
}

// Whether sample i's k-th and (k+1)-th nearest other samples in the anisotropy frame are
// clearly apart: elsewhere the choice of neighbours is arbitrary and may differ with rounding.
bool clearNeighbourhood(const KrigingConfig& c, std::size_t i, std::size_t k) {
  const double t = c.anisotropyAngle * std::numbers::pi / 180, f = c.anisotropyScaling;
  std::vector<double> h;
  for (std::size_t j = 0; j < c.z.size(); ++j) {
    const double dx = c.x[j] - c.x[i], dy = c.y[j] - c.y[i];
    if (j != i)
      h.push_back(
          std::hypot(dx * std::cos(t) + dy * std::sin(t), f * (-dx * std::sin(t) + dy * std::cos(t))));
  }
  std::sort(h.begin(), h.end());
  return h[k] - h[k - 1] > 1e-6 * h[k];
}

class Scale : public ::testing::TestWithParam<double> {};

TEST_P(Scale, SameEstimatesAndVariancesAsInKilometres) {
  const double scale = GetParam();
  const KrigingConfig km = juraScaled(1), c = juraScaled(scale);
  const auto [xs, ys] = targetsScaled(km, 1);
  const auto [uxs, uys] = targetsScaled(km, scale);
  const auto compare = [&](const std::vector<KrigingPoint>& got, const std::vector<KrigingPoint>& want,
                           const char* what) {
    for (std::size_t t = 0; t < want.size(); ++t) {
      EXPECT_LT(relClose(got[t].estimate, want[t].estimate), 1e-9) << what << " target " << t;
      EXPECT_LT(relClose(got[t].variance, want[t].variance, km.sill), 1e-9) << what << " target " << t;
    }
  };
  compare(OrdinaryKriging(c).estimatePoints(uxs, uys), OrdinaryKriging(km).estimatePoints(xs, ys), "global");
  compare(NeighbourhoodKriging(c, 16).estimatePoints(uxs, uys),
          NeighbourhoodKriging(km, 16).estimatePoints(xs, ys), "neighbourhood");
  LeaveOneOut loo(c), looKm(km);
  for (std::size_t i : {0u, 4u, 200u}) EXPECT_LT(relClose(loo.predict(i), looKm.predict(i)), 1e-9) << i;
  const std::vector<KrigingPoint> nloo = NeighbourhoodKriging(c, 16).leaveOneOutAll(),
                                  nlooKm = NeighbourhoodKriging(km, 16).leaveOneOutAll();
  std::size_t clear = 0;
  for (std::size_t i = 0; i < c.z.size(); ++i) {
    if (!clearNeighbourhood(km, i, 16)) continue;
    ++clear;
    EXPECT_LT(relClose(nloo[i].estimate, nlooKm[i].estimate), 1e-9) << "leave-one-out " << i;
    EXPECT_LT(relClose(nloo[i].variance, nlooKm[i].variance, km.sill), 1e-9) << "leave-one-out " << i;
  }
  EXPECT_GT(clear, 200u);
}

INSTANTIATE_TEST_SUITE_P(Scales, Scale, ::testing::Values(1e-9, 1e9),
                         [](const ::testing::TestParamInfo<double>& p) {
                           return std::string(p.param < 1 ? "Times1eMinus9" : "Times1e9");
                         });

// Coordinates times 1e-9: a point 5e-11 from a sample stands for 0.05 km, not the sample's
// place (a sample with no other within 0.2 km, so that no twin hides the difference).
TEST(Coincidence, NearPointAtSmallScaleIsNotOnTheSample) {
  const KrigingConfig c = juraScaled(1e-9), km = juraScaled(1);
  std::size_t alone = c.z.size();
  for (std::size_t i = 0; i < c.z.size() && alone == c.z.size(); ++i) {
    bool apart = true;
    for (std::size_t j = 0; j < c.z.size(); ++j)
      if (j != i && std::hypot(km.x[j] - km.x[i], km.y[j] - km.y[i]) < 0.2) apart = false;
    if (apart) alone = i;
  }
  ASSERT_LT(alone, c.z.size());
  const double x = c.x[alone] + 5e-11, y = c.y[alone];
  const double kmx = km.x[alone] + 0.05, kmy = km.y[alone];
  const std::pair<KrigingPoint, KrigingPoint> cases[] = {
      {OrdinaryKriging(c).estimatePoint(x, y), OrdinaryKriging(km).estimatePoint(kmx, kmy)},
      {NeighbourhoodKriging(c, 16).estimatePoint(x, y),
       NeighbourhoodKriging(km, 16).estimatePoint(kmx, kmy)}};
  for (const auto& [got, want] : cases) {
    EXPECT_NE(got.estimate, c.z[alone]);
    EXPECT_LT(relClose(got.estimate, want.estimate), 1e-9);
    EXPECT_LT(relClose(got.variance, want.variance), 1e-9);
  }
}

// Samples that all share one place have no extent to measure from: then 1e-10 is one place.
TEST(Coincidence, FixedDistanceWithoutExtent) {
  KrigingConfig c;
  c.x = {3};
  c.y = {3};
  c.z = {7};
  c.model = ModelKind::Spherical;
  c.nugget = 1;
  c.sill = 5;
  c.range = 2;
  const OrdinaryKriging ok(c);
  EXPECT_EQ(ok.estimatePoint(3 + 5e-11, 3).variance, 0.0);
  EXPECT_GT(ok.estimatePoint(3 + 2e-10, 3).variance, 0.0);
  EXPECT_EQ(NeighbourhoodKriging(c, 1).estimatePoint(3 + 5e-11, 3).variance, 0.0);
}

}  // namespace
}  // namespace tarvolin
