// The attribute transforms: normal scores with ties, one value, the back-transform held at the
// ends, the exceedance thresholds beyond the samples, the logarithm's refusals, the normal
// distribution functions and the exact conditional mean against a numerical integral.
#include "model/attrtransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/errors.h"

namespace tarvolin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(AttributeTransform, NormalScoresWithTiesAndOneValue) {
  struct ScoreCase {
    std::vector<double> values;
    std::vector<double> distinct, scores;
  };
  const double q1 = normalQuantile(0.125), q2 = normalQuantile(0.375);
  for (const ScoreCase& c : {
           // Four values: scores Phi^-1(0.125), Phi^-1(0.375), their opposites.
           ScoreCase{{3, 1, 4, 2}, {1, 2, 3, 4}, {q1, q2, -q2, -q1}},
           // Ties share the mean of their scores; NaN values are not used.
           ScoreCase{{5, 5, 7, NAN, 9}, {5, 7, 9}, {(q1 + q2) / 2, -q2, -q1}},
           ScoreCase{{5, 5, 5, 5}, {5}, {0.0}},
           ScoreCase{{42}, {42}, {0.0}},
       }) {
    const AttributeTransform t = AttributeTransform::build(TransformKind::NormalScore, c.values, {});
    ASSERT_EQ(t.values(), c.distinct);
    for (std::size_t k = 0; k < c.scores.size(); ++k) EXPECT_NEAR(t.scores()[k], c.scores[k], 1e-15);
    for (std::size_t k = 0; k < c.distinct.size(); ++k) {
      EXPECT_NEAR(t.forward(c.distinct[k]), c.scores[k], 1e-15);
      EXPECT_NEAR(t.backward(t.scores()[k]), c.distinct[k], 1e-12);
    }
    // B holds the lowest and highest values beyond the ends.
    EXPECT_EQ(t.backward(-50), c.distinct.front());
    EXPECT_EQ(t.backward(50), c.distinct.back());
    // Exceeding: certain below the lowest value, impossible at and above the highest.
    EXPECT_EQ(t.exceedanceThreshold(c.distinct.front() - 1), -kInf);
    EXPECT_EQ(t.exceedanceThreshold(c.distinct.back()), kInf);
    EXPECT_EQ(t.exceedanceThreshold(c.distinct.back() + 1), kInf);
  }
  EXPECT_THROW(AttributeTransform::build(TransformKind::NormalScore, {NAN}, {}), SettingsError);
}

TEST(AttributeTransform, LogarithmRefusesValuesNotAboveZero) {
  for (double bad : {0.0, -1.5}) {
    try {
      AttributeTransform::build(TransformKind::Log, {2.0, 3.0, bad, -7.0},
                                [](std::size_t i) { return "f.csv: line " + std::to_string(i + 2); });
      ADD_FAILURE() << bad;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find("f.csv: line 4: the value"), std::string::npos) << e.what();
    }
  }
  const AttributeTransform t = AttributeTransform::build(TransformKind::Log, {2.0, NAN, 8.0}, {});
  EXPECT_DOUBLE_EQ(t.forward(8.0), std::log(8.0));
  EXPECT_DOUBLE_EQ(t.backward(std::log(8.0)), 8.0);
  EXPECT_EQ(t.exceedanceThreshold(0.0), -kInf);
  EXPECT_EQ(t.exceedanceThreshold(-3.0), -kInf);
  EXPECT_TRUE(std::isnan(t.forward(NAN)));
}

TEST(AttributeTransform, NormalFunctionsAndNames) {
  for (double p : {1e-300, 1e-12, 0.001, 0.02425, 0.1, 0.5, 0.77, 0.975, 1 - 1e-9}) {
    const double x = normalQuantile(p);
    EXPECT_NEAR(normalCdf(x) / p, 1.0, 1e-13) << p;
  }
  EXPECT_EQ(normalQuantile(0.5), 0.0);
  EXPECT_EQ(normalQuantile(0), -kInf);
  EXPECT_EQ(normalQuantile(1), kInf);
  EXPECT_TRUE(std::isnan(normalQuantile(1.5)));
  EXPECT_NEAR(normalQuantile(0.975), 1.959963984540054, 1e-15);
  for (TransformKind k : {TransformKind::None, TransformKind::Log, TransformKind::NormalScore})
    EXPECT_EQ(transformFromDisplayName(transformDisplayName(k)), k);
  EXPECT_EQ(transformFromOptionText("nscore"), TransformKind::NormalScore);
  EXPECT_EQ(transformFromOptionText("Log"), std::nullopt);
}

TEST(AttributeTransform, ConditionalMeanEqualsTheIntegral) {
  const AttributeTransform t =
      AttributeTransform::build(TransformKind::NormalScore, {1, 4, 4, 9, 16, 25, 30, 31, 50, 100}, {});
  for (const auto& [mean, variance] :
       {std::pair{0.0, 1.0}, {1.3, 0.2}, {-2.5, 0.05}, {0.4, 4.0}, {9.0, 1.0}}) {
    // Simpson's rule on a fine grid over +-12 standard deviations, B being piecewise linear.
    const double sd = std::sqrt(variance), lo = mean - 12 * sd, hi = mean + 12 * sd;
    const int steps = 200000;
    const double h = (hi - lo) / steps;
    double sum = 0;
    for (int k = 0; k <= steps; ++k) {
      const double y = lo + k * h;
      const double w = k == 0 || k == steps ? 1 : k % 2 ? 4 : 2;
      sum += w * t.backward(y) * normalDensity((y - mean) / sd) / sd;
    }
    EXPECT_NEAR(t.conditionalMean(mean, variance), sum * h / 3, 1e-7 * 100) << mean << " " << variance;
  }
  EXPECT_EQ(t.conditionalMean(0.3, 0.0), t.backward(0.3));
}

}  // namespace
}  // namespace tarvolin
