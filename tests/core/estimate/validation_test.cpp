// Error statistics and result texts of validation and cross-validation; kriging nodes and the
// solver's configuration from the settings.
#include "estimate/validation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "estimate/krige.h"
#include "platform/errors.h"

namespace tarvolin {
namespace {

const std::string kExamples = TARVOLIN_EXAMPLES;

PointSet points(std::vector<double> x, std::vector<double> y, std::vector<double> z) {
  return PointSet{std::move(x), std::move(y), std::move(z)};
}

// e = {-0.5, 0.5, 1}: mean 1/3, sum e^2 = 1.5; z = {1, 2, 4} (mean 7/3), zp = {1.5, 1.5, 3} (mean 2).
TEST(ErrorStatistics, HandWorkedFiguresAndText) {
  // The error is sampled minus predicted: 1 - 1.5 = -0.5, 2 - 1.5 = 0.5 and 4 - 3 = 1.
  const PointSet p = points({0.5, 10.25, 3}, {1, 2, 3}, {1, 2, 4});
  const std::vector<double> zp = {1.5, 1.5, 3};
  const ErrorStatistics s = errorStatistics(p.z, zp);
  EXPECT_DOUBLE_EQ(s.minimum, -0.5);
  EXPECT_DOUBLE_EQ(s.maximum, 1.0);
  EXPECT_DOUBLE_EQ(s.mean, 1.0 / 3);
  EXPECT_DOUBLE_EQ(s.variance, 1.5 / 2 - 1.0 / 9);  // squared sum over n - 1, mean over n
  EXPECT_DOUBLE_EQ(s.stdev, std::sqrt(1.5 / 2 - 1.0 / 9));
  // The divisor is the mean plus 0.00001, so the expected figure must carry the offset too; at two
  // decimals it still prints as 2.40.
  EXPECT_DOUBLE_EQ(s.coeffVariation, std::sqrt(1.5 / 2 - 1.0 / 9) / (1.0 / 3 + 0.00001));
  // Here the squared sum is taken over n, 1.5 / 3 = 0.5, while the variance above takes it over n
  // - 1.
  EXPECT_DOUBLE_EQ(s.rms, std::sqrt(0.5));
  // Cross products 2.5 over n - 1; deviations 42/9 and 1.5 over n.
  EXPECT_DOUBLE_EQ(s.correlation, (2.5 / 2) / (std::sqrt(42.0 / 27) * std::sqrt(0.5)));
  // The three Z figures of a row are five wide, so -0.50 fills its field and 0.50 gets a leading
  // space; the locations have no width. The correlation alone has four decimals, and no line break
  // follows it.
  EXPECT_EQ(errorStatisticsText(p, zp),
            "\nError Statistics\n"
            "  Minimun: -0.50\n"
            "  Maximun: 1.00\n"
            "  Mean: 0.33\n"
            "  Variance: 0.64\n"
            "  Standard Deviation: 0.80\n"
            "  Coeff. Variation: 2.40\n"
            "  RMS: 0.71\n"
            "\n"
            "Sample  X location Y location Z Sampled Z Predicted DeltaZ\n"
            "0000 0.50 1.00  1.00  1.50 -0.50\n"
            "0001 10.25 2.00  2.00  1.50  0.50\n"
            "0002 3.00 3.00  4.00  3.00  1.00\n"
            "\n"
            "  Z and Zp Correlation: 1.4174");
}

TEST(ErrorStatistics, MeanExactlyZeroDividesByTheOffset) {
  // The errors are 1 and -1: they cancel in the mean, while their squares give 2 / (2 - 1) - 0 = 2
  // for the variance.
  const ErrorStatistics s = errorStatistics({3, 5}, {2, 6});
  EXPECT_EQ(s.mean, 0.0);
  EXPECT_DOUBLE_EQ(s.stdev, std::sqrt(2.0));
  // With a mean of 0 only the offset is left as divisor, which gives a large but finite figure of
  // about 141421.
  EXPECT_EQ(s.coeffVariation, s.stdev / 0.00001);
}

TEST(ErrorStatistics, OnePointGivesNonFiniteFiguresAsText) {
  const PointSet p = points({1}, {2}, {10});
  // The single error is 2. The variance is 4 / 0 - 4, infinite, and passes that on to the two
  // figures derived from it; the correlation has 0 / 0 in its cross products. The RMS divides by n
  // = 1 and stays finite.
  const ErrorStatistics s = errorStatistics(p.z, {8});
  EXPECT_TRUE(std::isinf(s.stdev));
  EXPECT_TRUE(std::isinf(s.variance));
  EXPECT_TRUE(std::isinf(s.coeffVariation));
  EXPECT_TRUE(std::isnan(s.correlation));
  EXPECT_DOUBLE_EQ(s.rms, 2.0);
  const std::string text = errorStatisticsText(p, {8});
  EXPECT_NE(text.find("  Standard Deviation: inf\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Coeff. Variation: inf\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n  Z and Zp Correlation: nan")) << text;
  // An exact prediction: 0/0 in the standard deviation.
  EXPECT_NE(errorStatisticsText(p, {10}).find("  Standard Deviation: nan\n"), std::string::npos);
  // Without points the mean itself is 0 / 0; the call returns NaN and does not throw.
  EXPECT_TRUE(std::isnan(errorStatistics({}, {}).mean));
}

// Sill 71, range 1.4, nugget 0. The zero nugget makes kriging reproduce a sample at its own place,
// which the tests of zero error and zero variance rely on.
const FittedModel kNoNugget{"Spherical", ModelKind::Spherical, 71, 1.4, 0};

// Reads the file anew on each call, so a test may cut down its own set without touching another's.
PointSet jura() { return readPointSet(kExamples + "/jura_pred.csv"); }

TEST(Validation, PointOnAnEstimationSampleWithoutNuggetHasNoError) {
  const PointSet c = jura();
  // Points 0 and 2 repeat samples 4 and 100 with their values. The middle one lies at a free
  // place, and its prediction is not checked.
  const PointSet v = points({c.x[4], 2.5, c.x[100]}, {c.y[4], 2.5, c.y[100]}, {c.z[4], 20, c.z[100]});
  const std::vector<double> zp = validationPredictions(c, kNoNugget, Anisotropy{}, v);
  EXPECT_NEAR(zp[0], c.z[4], 1e-9 * c.z[4]);
  EXPECT_NEAR(zp[2], c.z[100], 1e-9 * c.z[100]);
  const std::string text = errorStatisticsText(v, zp);
  // The two spaces before 0.00 are the separator and the padding of a five-wide field, so an error
  // printed as -0.00 would not match.
  EXPECT_NE(
      text.find(fmt::format("0000 {:.2f} {:.2f} {:5.2f} {:5.2f}  0.00\n", c.x[4], c.y[4], c.z[4], c.z[4])),
      std::string::npos)
      << text;
}

TEST(Validation, EmptyOrIncompleteValidationFileIsRefused) {
  const PointSet c = jura();
  EXPECT_THROW(validationPredictions(c, kNoNugget, Anisotropy{}, PointSet{}), SettingsError);
  // One NaN among the Z values refuses the whole set, although the first point is complete; the
  // point is not skipped.
  EXPECT_THROW(validationPredictions(c, kNoNugget, Anisotropy{},
                                     points({1, 2}, {1, 2}, {3, std::numeric_limits<double>::quiet_NaN()})),
               SettingsError);
}

TEST(Validation, HeaderIsTenLines) {
  // 2.345 has to print as 2.35 below, so the figures are rounded to two decimals, not cut.
  const PointSet s = points({0, 1}, {0, 1}, {2.345, 7}), v = points({0.5}, {0.5}, {4});
  EXPECT_EQ(
      validationHeaderText("a.csv", s, "b.csv", v),
      "Sample File: a.csv\n\n  Number of Estimation Samples:    2\n  Z Minimun: 2.35\n  Z Maximum: 7.00\n"
      "Validation File: b.csv\n\n  Number of Validation Samples:    1\n  Z Minimun: 4.00\n  Z Maximum: "
      "4.00\n");
  // Cross-validation has one file, so its header is a single block and says "Samples" without
  // "Estimation". Only the start is compared; the figures that follow are left to the statistics
  // tests.
  EXPECT_TRUE(
      crossValidationText("a.csv", s, {7, 2.345})
          .starts_with("Sample File: a.csv\n\n  Number of Samples:    2\n  Z Minimun: 2.35\n  Z Maximum: "
                       "7.00\n\nError Statistics\n"));
}

// The anisotropy is asked for before every sample and applies from there on.
TEST(CrossValidation, AnisotropyReadBeforeEachSample) {
  // The three columns are cut to the same length, since entry i of each belongs to sample i.
  PointSet s = jura();
  s.x.resize(30);
  s.y.resize(30);
  s.z.resize(30);
  KrigingConfig c = krigingConfig(s, kNoNugget, Anisotropy{});
  std::vector<std::size_t> asked;
  // The callback gets the index of the sample about to be predicted. Samples 0 to 9 use the
  // default anisotropy, 10 to 29 a scaling of 0.5 and an angle of -60.
  const std::vector<double> zp = crossValidationPredictions(s, kNoNugget, Anisotropy{}, [&](std::size_t i) {
    asked.push_back(i);
    return i < 10 ? Anisotropy{} : Anisotropy{0.5, -60};
  });
  ASSERT_EQ(asked.size(), 30u);
  EXPECT_EQ(asked.back(), 29u);
  EXPECT_NEAR(zp[3], leaveOneOutSeparate(c, 3), 1e-9 * std::abs(zp[3]));
  // The separate solver knows nothing of the callback, so its configuration is switched by hand
  // before a sample past the change is compared.
  c.anisotropyScaling = 0.5;
  c.anisotropyAngle = -60;
  EXPECT_NEAR(zp[20], leaveOneOutSeparate(c, 20), 1e-9 * std::abs(zp[20]));
}

// Each validation point's variance is that of the kriging at the point; on an estimation sample
// without nugget the prediction is exact, with variance 0.
TEST(Validation, VariancesAreThoseOfTheKrigingAtEachPoint) {
  const PointSet c = jura();
  const PointSet v = points({c.x[4], 2.5, 3.1}, {c.y[4], 2.5, 1.7}, {c.z[4], 20, 9});
  const Anisotropy a{0.6, -30};
  const PointPredictions p = validationKriging(c, kNoNugget, a, v);
  // Compared without tolerance: both functions must give the same numbers bit for bit.
  EXPECT_EQ(p.predicted, validationPredictions(c, kNoNugget, a, v));
  ASSERT_EQ(p.variance.size(), 3u);
  const OrdinaryKriging ok(krigingConfig(c, kNoNugget, a));
  EXPECT_EQ(p.variance[0], 0.0);
  // Starts at 1 because point 0 has variance 0, where the check for a positive value would fail
  // and a relative tolerance would have no width.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_GT(p.variance[i], 0) << i;
    const double separate = ok.estimatePoint(v.x[i], v.y[i]).variance;
    EXPECT_NEAR(p.variance[i], separate, 1e-9 * separate) << i;
  }
}

// The leave-one-out variances against separate systems of the other samples, with the
// anisotropy changing midway.
TEST(CrossValidation, VariancesAgreeWithSeparateSystems) {
  PointSet s = jura();
  s.x.resize(40);
  s.y.resize(40);
  s.z.resize(40);
  // The nugget of 9 differs from the other cases here: it keeps the variances clear of 0, so the
  // relative tolerance below has a meaning.
  const FittedModel nugget{"Exponential", ModelKind::Exponential, 80, 1.2, 9};
  const PointPredictions p = crossValidationKriging(s, nugget, Anisotropy{}, [](std::size_t i) {
    return i < 20 ? Anisotropy{} : Anisotropy{0.5, -60};
  });
  ASSERT_EQ(p.variance.size(), 40u);
  KrigingConfig c = krigingConfig(s, nugget, Anisotropy{});
  // 19 and 20 are the last sample before the change and the first after it, so a switch one sample
  // early or late would show.
  for (std::size_t i : {0u, 7u, 19u, 20u, 39u}) {
    // The configuration changes once and stays changed for 39, so the indices must ascend and 20
    // must be among them.
    if (i == 20) {
      c.anisotropyScaling = 0.5;
      c.anisotropyAngle = -60;
    }
    const KrigingPoint separate = leaveOneOutSeparatePoint(c, i);
    EXPECT_NEAR(p.predicted[i], separate.estimate, 1e-9 * std::abs(separate.estimate)) << i;
    EXPECT_NEAR(p.variance[i], separate.variance, 1e-9 * separate.variance) << i;
  }
  EXPECT_EQ(p.predicted, crossValidationPredictions(s, nugget, Anisotropy{}, [](std::size_t i) {
              return i < 20 ? Anisotropy{} : Anisotropy{0.5, -60};
            }));
}

TEST(PredictionsCsv, OneLinePerPointInTheShortestForm) {
  const PointSet p = points({0.5, 10.25, 3}, {1, 2, 3}, {1, 2, 4});
  const PointPredictions zp{{1.5, 1.5, 3}, {0.1, 2, 1e-5}};
  // Whole numbers keep a ".0" and small ones take an exponent, as 1e-05. The error column is again
  // z minus predicted, 1 - 1.5 = -0.5.
  EXPECT_EQ(predictionsCsvText(p, zp),
            "sample,x,y,z,predicted,error,variance\n"
            "0,0.5,1.0,1.0,1.5,-0.5,0.1\n"
            "1,10.25,2.0,2.0,1.5,0.5,2.0\n"
            "2,3.0,3.0,4.0,3.0,1.0,1e-05\n");
  // Three points with one prediction are refused, as the rows pair the two by index.
  EXPECT_THROW(predictionsCsvText(p, PointPredictions{{1.5}, {0.1}}), Error);
}

TEST(KrigingNodes, EdgesCeilCountedAgainstRoundedFileCounts) {
  // Both extents are 25, and 25 / 0.12 = 208.33: the file count rounds to 208, the nodes are
  // counted up to 209.
  const GridTexts t{"0", "25", "-1", "24", "0.12", "0.12"};
  const GridGeometry g = gridGeometry(t);
  const KrigingNodes n = krigingNodes(g);
  EXPECT_EQ(g.ncols, 208);
  ASSERT_EQ(n.xs.size(), 209u);
  ASSERT_EQ(n.ys.size(), 209u);
  EXPECT_EQ(n.xs[0], 0.0);
  // Each coordinate is the start plus index times step. Adding the step repeatedly could round
  // differently and fail this exact comparison. Rows start at the north edge, 24, and go down.
  EXPECT_EQ(n.xs[208], 0.0 + 208 * 0.12);
  EXPECT_EQ(n.ys[0], 24.0);
  EXPECT_EQ(n.ys[5], 24.0 - 5 * 0.12);
  // A whole quotient gives exactly that many nodes: the east edge itself is not a node.
  EXPECT_EQ(krigingNodes(gridGeometry({"0", "4", "0", "2", "1", "1"})).xs.size(), 4u);
}

TEST(KrigingNodes, MeaninglessResolutionsAndHugeGridsAreRefused) {
  GridGeometry g = gridGeometry({"0", "10", "0", "10", "1", "1"});
  for (double r :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // Each bad value is tried on one axis at a time with the other left at 1, so both axes need
    // their own check.
    GridGeometry b = g;
    b.resx = r;
    EXPECT_THROW(krigingNodes(b), SettingsError) << r;
    b = g;
    b.resy = r;
    EXPECT_THROW(krigingNodes(b), SettingsError) << r;
  }
  // A valid resolution, but 10 / 1e-7 makes 1e8 nodes along each axis, 1e16 in all.
  g.resx = g.resy = 1e-7;
  EXPECT_THROW(krigingNodes(g), SettingsError);
}

TEST(KrigingConfiguration, FromModelAndEntries) {
  const PointSet s = points({1, 2}, {3, 4}, {5, 6});
  const KrigingConfig c = krigingConfig(s, FittedModel{"Gaussian", ModelKind::Gaussian, 83, 1.4, 12},
                                        anisotropyFromEntries("0.5", "30"));
  EXPECT_EQ(c.model, ModelKind::Gaussian);
  EXPECT_EQ(c.sill, 83);
  EXPECT_EQ(c.range, 1.4);
  EXPECT_EQ(c.nugget, 12);
  EXPECT_EQ(c.anisotropyScaling, 0.5);
  // An entered angle of 30 is held as -30; the Anisotropy values written out in the tests above
  // already have the held sign.
  EXPECT_EQ(c.anisotropyAngle, -30);
  EXPECT_EQ(c.z, s.z);
  EXPECT_THROW(anisotropyFromEntries("abc", "0"), NumberError);
  // A name that stands for no model is refused with the name as the file gives it, lower-cased.
  try {
    krigingConfig(s, FittedModel{"All", std::nullopt, 83, 1.4, 12}, Anisotropy{});
    // Without this the test would pass when nothing is thrown, as the check sits in the handler.
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("Unknown semivariogram model 'all'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tarvolin
