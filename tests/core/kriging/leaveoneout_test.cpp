// Leave-one-out from one factorisation against separate systems of n - 1 samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "kriging/kriging.h"
#include "platform/errors.h"
#include "support/case_names.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

KrigingConfig randomSamples(std::size_t n, unsigned seed) {
  return test_support::randomSamples(n, seed, 100.0);
}

double relDiff(double a, double b) { return std::abs(a - b) / std::max(std::abs(b), 1.0); }

struct Case {
  const char* what;
  ModelKind model;
  double nugget, contribution, range, factor, angle;
};

class FastEqualsSeparate : public ::testing::TestWithParam<Case> {};

TEST_P(FastEqualsSeparate, Within1e9) {
  const Case& k = GetParam();
  KrigingConfig c = randomSamples(120, 20240601);
  c.model = k.model;
  c.nugget = k.nugget;
  c.sill = k.nugget + k.contribution;
  c.range = k.range;
  c.anisotropyScaling = k.factor;
  c.anisotropyAngle = k.angle;
  LeaveOneOut loo(c);
  ASSERT_EQ(loo.size(), c.z.size());
  for (std::size_t i = 0; i < c.z.size(); ++i) {
    EXPECT_LT(relDiff(loo.predict(i), leaveOneOutSeparate(c, i)), 1e-9) << i;
    // The variance 1 / (K^-1)_ii of the full system against the separate system's.
    const KrigingPoint fast = loo.predictPoint(i), separate = leaveOneOutSeparatePoint(c, i);
    EXPECT_EQ(fast.estimate, loo.predict(i)) << i;
    EXPECT_GT(separate.variance, 0) << i;
    EXPECT_LT(relDiff(fast.variance, separate.variance), 1e-9) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, FastEqualsSeparate,
    ::testing::Values(Case{"spherical", ModelKind::Spherical, 0, 30, 40, 1, 0},
                      Case{"spherical nugget anisotropic", ModelKind::Spherical, 4, 30, 25, 0.5, -45},
                      Case{"exponential", ModelKind::Exponential, 0, 30, 60, 1, 0},
                      Case{"exponential nugget anisotropic", ModelKind::Exponential, 2, 30, 60, 0.3, -120},
                      Case{"gaussian nugget", ModelKind::Gaussian, 3, 30, 35, 1, 0},
                      Case{"gaussian nugget anisotropic", ModelKind::Gaussian, 1, 30, 20, 0.7, 10}),
    testing::NamedByWhat());

KrigingConfig withTwin(double nugget) {
  KrigingConfig c = randomSamples(40, 5);
  c.x[7] = c.x[3];
  c.y[7] = c.y[3];
  c.model = ModelKind::Spherical;
  c.nugget = nugget;
  c.sill = nugget + 30;
  c.range = 40;
  return c;
}

// Two samples at one place without nugget: each of the two is kriged from the rest (where its
// twin reproduces itself); every other sample leaves a singular system and is refused.
TEST(LeaveOneOutTwins, WithoutNuggetOnlyTheTwinsArePredicted) {
  const KrigingConfig c = withTwin(0);
  LeaveOneOut loo(c);
  EXPECT_NEAR(loo.predict(3), c.z[7], 1e-9 * std::abs(c.z[7]));
  EXPECT_NEAR(loo.predict(7), c.z[3], 1e-9 * std::abs(c.z[3]));
  EXPECT_EQ(loo.predictPoint(3).variance, 0.0);  // on its twin, from the separate system
  EXPECT_EQ(loo.predictPoint(7).variance, 0.0);
  try {
    loo.predict(0);
    FAIL() << "sample 0000 predicted from a singular system";
  } catch (const SettingsError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Sample 0000 at"), std::string::npos) << m;
    EXPECT_NE(m.find("Duplicate sample locations"), std::string::npos) << m;
  }
}

TEST(LeaveOneOutTwins, WithNuggetAllAgreeWithSeparateSystems) {
  const KrigingConfig c = withTwin(3);
  LeaveOneOut loo(c);
  for (std::size_t i = 0; i < c.z.size(); ++i) {
    EXPECT_LT(relDiff(loo.predict(i), leaveOneOutSeparate(c, i)), 1e-9) << i;
    EXPECT_LT(relDiff(loo.predictPoint(i).variance, leaveOneOutSeparatePoint(c, i).variance), 1e-9) << i;
  }
}

// The anisotropy entries are read anew for each sample: a change applies from the next call.
TEST(LeaveOneOutAnisotropy, ChangeBetweenCallsRefactorises) {
  KrigingConfig c = randomSamples(60, 9);
  c.model = ModelKind::Exponential;
  c.nugget = 1;
  c.sill = 31;
  c.range = 50;
  LeaveOneOut loo(c);
  EXPECT_LT(relDiff(loo.predict(0), leaveOneOutSeparate(c, 0)), 1e-9);
  loo.setAnisotropy(0.4, -30);
  c.anisotropyScaling = 0.4;
  c.anisotropyAngle = -30;
  for (std::size_t i : {1u, 2u, 59u})
    EXPECT_LT(relDiff(loo.predict(i), leaveOneOutSeparate(c, i)), 1e-9) << i;
  loo.setAnisotropy(0, 0);  // refused when used, not silently kept
  EXPECT_THROW(loo.predict(3), SettingsError);
}

TEST(LeaveOneOutLimits, TooFewSamplesAndBadIndex) {
  KrigingConfig c = randomSamples(1, 1);
  c.model = ModelKind::Spherical;
  c.sill = 10;
  c.range = 5;
  EXPECT_THROW(LeaveOneOut{c}, SettingsError);
  c = randomSamples(2, 1);
  c.model = ModelKind::Spherical;
  c.sill = 10;
  c.range = 5;
  LeaveOneOut two(c);
  EXPECT_DOUBLE_EQ(two.predict(0), c.z[1]);  // one sample left: its value
  EXPECT_THROW(two.predict(2), Error);
  EXPECT_THROW(leaveOneOutSeparate(c, 2), Error);
}

}  // namespace
}  // namespace tarvolin
