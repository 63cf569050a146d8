/*
 * Checks what the exploration views are drawn from: the histogram and its normal curve, the
 * statistics text, and the thinning of large sample sets. Expected figures are worked by hand from
 * small inputs. Input that cannot be binned must throw, while undefined statistics must appear in
 * the text as inf or nan.
 */
#include "explore/plots.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "explore/statistics.h"
#include "platform/errors.h"
#include "platform/table.h"

using namespace tarvolin;

TEST(Histogram, FortyValuesGiveTwentyBarsOfTwoAndAFlatNormalCurve) {
  std::vector<double> v;
  // Descending on purpose of the check: the bars must not depend on sorted input.
  for (int k = 40; k >= 1; --k) v.push_back(k);
  const Histogram h = histogramOf(v);
  EXPECT_EQ(h.counts, std::vector<long>(20, 2));  // the last bar includes 40
  EXPECT_DOUBLE_EQ(h.width, 39.0 / 20);
  EXPECT_DOUBLE_EQ(h.centres.front(), 1 + 39.0 / 40);
  const Curve c = gaussian_plot(v);
  ASSERT_EQ(c.x.size(), 406u);
  EXPECT_EQ(c.x.front(), 1.0);
  EXPECT_EQ(c.x.back(), 40.0);
  const double peak = *std::max_element(c.y.begin(), c.y.end()) * 40;  // scaled by n only
  // With n - 1 in the standard deviation, 11.69, the peak is 0.3989 / 11.69 * 40 = 1.365; with n
  // it would be 1.382, outside the tolerance.
  EXPECT_NEAR(peak, 1.37, 0.01);
}

TEST(Histogram, RefusesValuesWithoutSpread) {
  // Equal values would give bars of width 0.
  EXPECT_THROW(histogramOf({3, 3, 3}), SettingsError);
  EXPECT_THROW(histogramOf({}), SettingsError);
}

TEST(StatisticsText, WorkedCaseAndUndefinedFigures) {
  const std::string text =
      sampleStatisticsText(parseTable("x,y,z\n0,0,1\n1,0,2\n2,0,3\n3,0,4\n", "f"), "four.csv");
  for (const char* line :
       {"Sample File: four.csv\n\nAttribute Statistics (Z values)\n\n", "  Number of Samples:    4\n",
        "  Variance: 1.67\n", "  Standard Deviation: 1.29\n", "  Coeff. of Skewness: 0.00\n",
        "  Coeff. of Kurtosis: -1.20\n", "  Quantil(0.250): 1.7500\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Quantiles interpolate between sorted values: 1 + 0.95 * 3 = 3.85, and likewise 1.75 for 0.250.
  EXPECT_EQ(text.substr(text.size() - 25), "\n  Quantil(0.950): 3.8500");  // no line break at the end
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 31);

  // The mean is exactly 0 and no offset is added here, so the ratio is infinite.
  const std::string zeroMean = sampleStatisticsText(parseTable("x,y,z\n0,0,-1\n1,0,1\n", "f"), "f");
  EXPECT_NE(zeroMean.find("  Coeff. of Variation: inf\n"), std::string::npos);
  EXPECT_NE(zeroMean.find("  Coeff. of Skewness: nan\n"), std::string::npos);  // n = 2
  const std::string same = sampleStatisticsText(parseTable("x,y,z\n0,0,5\n1,0,5\n2,0,5\n3,0,5\n", "f"), "f");
  EXPECT_NE(same.find("  Coeff. of Skewness: nan\n"), std::string::npos);
}

// A view of many samples keeps every k-th, k the smallest step that leaves few enough.
TEST(Plots, ThinningTakesTheSmallestStepThatFits) {
  struct Case {
    std::size_t count, most, step;
  };
  // A limit of 0 counts as 1, so five samples take step 5; no samples still give step 1, which
  // keeps the division below valid.
  for (const Case& c : {Case{100000, 20000, 5}, Case{20000, 20000, 1}, Case{20001, 20000, 2},
                        Case{59999, 20000, 3}, Case{0, 20000, 1}, Case{5, 0, 5}}) {
    const std::size_t k = thinningStep(c.count, c.most);
    EXPECT_EQ(k, c.step) << c.count;
    // The quotient rounds up to the number kept: 59999 at step 3 leaves 20000.
    EXPECT_LE((c.count + k - 1) / k, std::max<std::size_t>(c.most, 1)) << c.count;
  }
  EXPECT_EQ(thinnedNote(20000, 100000), "20,000 of 100,000 samples shown");
  EXPECT_EQ(thinnedNote(999, 1000), "999 of 1,000 samples shown");
}
