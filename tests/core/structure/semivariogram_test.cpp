/*
 * Runs the experimental semivariogram from samples to printed report on data small enough to count
 * by hand. A study holds the samples, their pair differences and the variance; indictransf chooses
 * the value column and brings these into line with it. evalvarexp then evaluates one lag from the
 * pairs inside a distance and direction window, and computeVariogram does so for a whole run. The
 * lags are written as text, parsed back and given to the report, which also reads the study and
 * the controls as the run left them.
 */
#include "structure/semivariogram.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "model/modelsliders.h"
#include "platform/errors.h"
#include "platform/scale.h"
#include "structure/lagfile.h"
#include "structure/report.h"
#include "structure/transform.h"
#include "support/reference.h"
#include "support/study_fixture.h"

using namespace tarvolin;
using tarvolin::testing::studyFromText;

namespace {

// Samples along the x axis at the given positions, z = index.
Study onLine(const std::vector<double>& xs) {
  // With z equal to the index, neighbours in the list differ by 1 whatever their distance, so
  // expected semivariances are easy to work out.
  std::string csv = "x,y,z\n";
  for (std::size_t k = 0; k < xs.size(); ++k) csv += fmt::format("{},0,{}\n", xs[k], k);
  return studyFromText(csv);
}

// Evaluates a single lag of distance h. The increment is twice the tolerance because evalvarexp
// cuts the tolerance to half the increment; the fine steps let values such as 0.25 through
// unrounded. The default angle tolerance of 90 admits every direction.
LagValue lag(Study& s, double h, double tol, double ang = 0, double tolang = 90, long pairs = kEveryPair) {
  VariogramControls c = initialVariogramControls(100 * std::sqrt(2.0), 0);
  c.pairsPerLag = pairs;
  c.incr = makeSlider(0.001, 99, 0.001, 6, 2 * tol);
  c.tol = makeSlider(0, 99, 0.001, 6, tol);
  c.tolang.set(tolang);
  return evalvarexp(s, c, h, ang, kZ1);
}

}  // namespace

TEST(Transform, IndicatorsVarianceAndSwitchingBack) {
  Study s = studyFromText("x,y,z\n0,0,3.2\n1,0,0.4\n2,0,5\n3,0,-2.7\n");
  indictransf(s, kTypeIndicatorContinuous, "3.2");
  EXPECT_EQ(s.lc, kIndicatorContinuous);
  EXPECT_EQ(s.listsamp[0][kIndicatorContinuous], 1.0);  // equal to the cutoff counts
  EXPECT_EQ(s.listsamp[2][kIndicatorContinuous], 0.0);
  // A difference is the second sample's indicator minus the first's, here 0 - 1.
  EXPECT_EQ(s.listdistang.at(1, s.listsamp).diff1, -1.0);
  // The mean is 0.75 and the variance 0.75 * 0.25, which divides by n; n - 1 would give 0.25.
  EXPECT_DOUBLE_EQ(s.variance, 0.1875);  // three of four samples at or below 3.2

  // Cutoff and value are both truncated before they are compared: 3.9 and 3.2 both become 3, while
  // 0.4 becomes 0.
  indictransf(s, kTypeIndicatorCategorical, "3.9");
  EXPECT_EQ(s.listsamp[0][kIndicatorCategorical], 1.0);
  EXPECT_EQ(s.listsamp[1][kIndicatorCategorical], 0.0);
  indictransf(s, kTypeIndicatorCategorical, "-0.5");
  EXPECT_EQ(s.listsamp[1][kIndicatorCategorical], 1.0);  // 0.4 and -0.5 both truncate to 0
  EXPECT_EQ(s.listsamp[3][kIndicatorCategorical], 0.0);  // -2.7 truncates to -2

  // The traditional type does not parse the cutoff, so text that is no number does not throw.
  indictransf(s, kTypeTraditional, "not read");
  EXPECT_EQ(s.lc, kZ1);
  EXPECT_EQ(s.listdistang.at(0, s.listsamp).diff1, 0.4 - 3.2);
  EXPECT_EQ(s.listsamp[1][kIndicatorCategorical], 1.0);  // kept, no longer used
  EXPECT_DOUBLE_EQ(s.variance, calcvariance(s.listsamp, kZ1));

  // Puts lc and the differences on the indicator column, so that the failing call below shows
  // which of the two it had already changed.
  indictransf(s, kTypeIndicatorContinuous, "3.2");
  EXPECT_THROW(indictransf(s, kTypeIndicatorContinuous, "abc"), NumberError);
  EXPECT_EQ(s.lc, kZ1);                                          // set first, then the cutoff failed
  EXPECT_EQ(s.listdistang.diff1Column(), kIndicatorContinuous);  // differences untouched

  // No samples give 0 and not a division by zero.
  EXPECT_EQ(calcvariance({}, kZ1), 0.0);
  EXPECT_NEAR(calcvariance(studyFromText("x,y,z\n0,0,7.1\n1,1,7.1\n5,5,7.1\n").listsamp, kZ1), 0.0, 1e-12);
  EXPECT_EQ(runColumnSelector("Crossed"), kZ2);
  EXPECT_EQ(runColumnSelector(kTypeTraditionalCrossed), kZ1);
}

TEST(Evaluation, CountsWindowsAndValueRule) {
  // Pairs at distances 1..: 7 samples on a line one unit apart give 6 pairs at distance 1.
  Study s = onLine({0, 1, 2, 3, 4, 5, 6});
  LagValue six = lag(s, 1, 0.5);
  EXPECT_EQ(six.count, 6);
  ASSERT_TRUE(six.gamma);
  // Half the mean squared difference: six pairs that each differ by 1 give 6 / (2 * 6).
  EXPECT_EQ(*six.gamma, 0.5);
  EXPECT_EQ(six.meanDistance, 1.0);
  LagValue five = lag(s, 2, 0);  // exactly five pairs at distance 2, at both window ends
  EXPECT_EQ(five.count, 5);
  // Five pairs are too few for a value and six are enough. The count is still reported, but the
  // mean distance is left at 0.
  EXPECT_FALSE(five.gamma);
  EXPECT_EQ(five.meanDistance, 0.0);
  // 6 pairs at distance 1 plus 5 at distance 2.
  EXPECT_EQ(lag(s, 1.5, 0.5).count, 11);   // distances 1 and 2 both on the window's ends
  EXPECT_EQ(lag(s, 0.25, 0.25).count, 0);  // coincident and closer pairs never enter

  // Directions: along x every azimuth is 90.
  EXPECT_EQ(lag(s, 1, 0.5, 0, 10).count, 0);
  // The window is 70 to 90 and the next one 90 to 110: both ends belong to it. At 101 it starts at
  // 91 and misses.
  EXPECT_EQ(lag(s, 1, 0.5, 80, 10).count, 6);
  EXPECT_EQ(lag(s, 1, 0.5, 100, 10).count, 6);
  EXPECT_EQ(lag(s, 1, 0.5, 101, 10).count, 0);
  Study north = studyFromText("x,y,z\n0,0,0\n0.01,10,1\n-0.01,20,2\n");  // azimuths near 0 and 180
  EXPECT_EQ(lag(north, 10, 1, 0, 10).count, 2);
  // Azimuths wrap at 180: the window 165 to 185 also covers 0 to 5, so the pair just east of north
  // counts along with the one just west of it.
  EXPECT_EQ(lag(north, 10, 1, 175, 10).count, 2);
  EXPECT_EQ(lag(north, 10, 1, 90, 10).count, 0);
}

TEST(Evaluation, CapsAtThousandPairsInTableOrder) {
  std::vector<double> xs(60);
  for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = static_cast<double>(k % 2);  // 1770 pairs, 900 at 1
  Study s = onLine(xs);
  // The window runs from 0 to 2, so all 60 * 59 / 2 = 1770 pairs qualify and only the cap limits
  // the count.
  EXPECT_EQ(lag(s, 1, 1, 0, 90, kMaxPairsPerLag).count, 1000);  // distances 0 and 1 all qualify: capped
  std::vector<PairRecord> recs = reference::pairRecords(s.listdistang, s.listsamp);
  LagQuery q{1, 0, 1, 90, 2};
  const LagValue plain = reference::evaluatePlain(recs, q, false);
  // z grows with the index, so the value depends on which thousand pairs were kept; agreement with
  // the plain evaluation checks the choice as well as the number.
  EXPECT_EQ(lag(s, 1, 1, 0, 90, kMaxPairsPerLag).gamma, plain.gamma);
  EXPECT_EQ(lag(s, 1, 1).count, 1770);  // every pair by default
}

TEST(Evaluation, ToleranceClampsToHalfTheIncrement) {
  Study s = onLine({0, 10, 20, 30, 40, 50, 60, 70});
  VariogramControls c = initialVariogramControls(1000, 0);  // increment up to 50
  c.incr.set(25);
  c.tol.set(20);
  evalvarexp(s, c, 25, 0, kZ1);
  // evalvarexp changes the controls it is given: half of 25 is 12.5, rounded down to a whole step.
  EXPECT_EQ(c.tol.real(), 12.0);
  c.incr.set(4);
  c.tol.set(2);  // half of an even increment is allowed
  evalvarexp(s, c, 4, 0, kZ1);
  EXPECT_EQ(c.tol.real(), 2.0);
}

TEST(Controls, InitialValuesAndTheDistanceUnit) {
  // The diagonal of a 100 by 100 square. The highest increment is a twentieth of the largest
  // distance, 141.42 / 20 = 7.07, and the start value is near half of that.
  const VariogramControls square = initialVariogramControls(100 * std::sqrt(2.0), 12.5);
  EXPECT_EQ(square.incr.real(), 4.0);
  EXPECT_NEAR(square.incr.highest(), 7.0710678, 1e-6);
  EXPECT_EQ(square.tol.real(), 2.0);
  EXPECT_EQ(square.cutoff, "12.5");
  // Compared as text to pin the kind of number too: a whole one prints without a decimal point, a
  // real one with it.
  EXPECT_EQ(shortest(square.nlags.read()), "10");
  EXPECT_EQ(shortest(square.tolang.read()), "90.0");
  EXPECT_EQ(shortest(square.bwang.read()), "1000000");

  EXPECT_EQ(distanceUnit(6.67), 0.01);
  const VariogramControls jura = initialVariogramControls(6.6747, 20);
  // 6.6747 / 20 is about 0.33, so whole-unit steps would leave no increment to choose. In
  // hundredths it starts at 0.17, and half of that, 0.085, goes down to 0.08.
  EXPECT_EQ(jura.incr.real(), 0.17);
  EXPECT_EQ(jura.tol.real(), 0.08);
  EXPECT_EQ(jura.incr.text(), "0.1700");
  EXPECT_EQ(distanceUnit(0), 1.0);
  // 40 is the first distance here with a unit of 1; just below it the unit drops to a tenth. A
  // distance of 0 also gets 1, so the step is never zero.
  EXPECT_EQ(distanceUnit(40), 1.0);
  EXPECT_EQ(distanceUnit(39.9), 0.1);
  // The Range slider's step is a tenth of the unit: Jura's ranges run in thousandths.
  EXPECT_EQ(rangeStep(40), 0.1);
  EXPECT_EQ(rangeStep(6.6747), 0.001);
  const Slider range = modelSlidersFromExtents(1.7, 40, 6.6747).range;
  EXPECT_EQ(range.step, 0.001);
  EXPECT_EQ(range.decimals(), 3);
  // Half the increment goes down to a whole unit: 0.08 is one already and must stay, while 7.071 /
  // 2 = 3.54 becomes 3.
  EXPECT_EQ(halfIncrementTolerance(0.16, 0.01), 0.08);
  EXPECT_EQ(halfIncrementTolerance(7.071, 1), 3.0);
}

TEST(Run, RefusesRunsWithoutDistance) {
  // No sample, one sample, and two samples at the same place: in each case the largest distance is
  // 0.
  for (const char* csv : {"x,y,z\n", "x,y,z\n1,1,1\n", "x,y,z\n1,1,1\n1,1,2\n"}) {
    Study s = studyFromText(csv);
    VariogramControls c = initialVariogramControls(s.distmax, 0);
    EXPECT_THROW(computeVariogram(s, c), SettingsError) << csv;
  }
  Study s = onLine({0, 10, 20});
  VariogramControls c = initialVariogramControls(s.distmax, 0);
  // The study is usable this time, so the increment of 0, which this slider's range allows, is the
  // reason for the refusal.
  c.incr = makeSlider(-5, 5, 1, 4, 0);
  EXPECT_THROW(computeVariogram(s, c), SettingsError);
}

TEST(LagFile, TextReadingRulesAndExtents) {
  std::vector<LagValue> lags(3);
  lags[0] = {12, 10.5, 0.25};
  lags[1] = {0, 0.0, std::nullopt};
  lags[2] = {4, 0.0, std::nullopt};
  const std::string text = lagFileText(lags);
  // The header holds a UTF-8 letter, and a lag without a value is written as the word None, which
  // the parser turns back into an empty optional.
  EXPECT_EQ(text, "Lag No. Dist\xC3\xA2ncia Semivariograma\n1 12 10.5 0.25\n2 0 0.0 None\n3 4 0.0 None\n");
  std::string crlf, cr;
  for (char ch : text) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  for (const std::string& t : {text, crlf, cr}) {
    const std::vector<LagLine> lines = parseLagFile(t, "pts_varexp.dat");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].gamma, 0.25);
    EXPECT_FALSE(lines[2].gamma);
    EXPECT_EQ(lines[2].count, 4);
  }
  // The blank line stops the reading, so lag 2 is not returned. A line with too few fields is an
  // error instead, as the three-field case below shows.
  EXPECT_EQ(parseLagFile("h\n1 7 2.0 3.0\n\n2 7 4.0 5.0\n", "f").size(), 1u);  // a short line ends it
  EXPECT_EQ(parseLagFile("h\r1 7 2.0 3.0\r\r2 7 4.0 5.0\r", "f").size(), 1u);
  EXPECT_THROW(parseLagFile("h\n1 7 2.0\n", "f"), FileError);
  EXPECT_THROW(parseLagFile("h\n1 x 2.0 3.0\n", "f"), NumberError);

  struct Case {
    std::vector<LagLine> lines;
    double xmax, ymax;
  };
  // xmax is taken over lags that have pairs, ymax over lags that have a value. The first case
  // takes 2.5 from lag 2 and 9 from lag 3; the second has pairs but no values, so only ymax is
  // missing; the third has neither.
  const Case cases[] = {
      {{{1, 3, 0.0, {}}, {2, 8, 2.5, 4.0}, {3, 7, 2.0, 9.0}}, 2.5, 9.0},
      {{{1, 3, 0.0, {}}, {2, 1, 0.0, {}}}, 0.0, kNoExtent},
      {{{1, 0, 0.0, {}}, {2, 0, 0.0, {}}}, kNoExtent, kNoExtent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lagExtents(c.lines).xmax, c.xmax);
    EXPECT_EQ(lagExtents(c.lines).ymax, c.ymax);
  }
}

TEST(Report, TextOfAnIndicatorRun) {
  Study s = studyFromText("x,y,z\n0,0,10\n100,0,20\n0,100,30\n100,100,40\n50,50,15\n");
  VariogramControls c = initialVariogramControls(s.distmax, 20);
  c.type = kTypeIndicatorContinuous;
  c.cutoff = "12.5";
  c.nlags.set(4);
  // Must come before the report: it applies the indicator transform to the study, and the report
  // prints the variance found there.
  const VariogramRun run = computeVariogram(s, c);
  const std::vector<LagLine> lines = parseLagFile(lagFileText(run.lags), "f");
  // One sample of five lies at or below 12.5, so the variance is 0.2 * 0.8 = 0.160, while Zmin,
  // Zmax and Zmean still describe the raw values. The cutoff prints with two digits, 12.5 becoming
  // 1.2e+01. The closest samples are 70.7 apart, far beyond four lags of 4, so each lag is empty.
  EXPECT_EQ(varexpReportText(s, c, lines),
            "Sampling Information:\n"
            "Zmin:    10.00 Zmax:    40.00 Zmean:    23.00\n"
            "DistMax:    141.42 and Variance:    0.160\n"
            "\n"
            "Experimental Semivariogram Information:\n"
            "Semivariogram Type: Indicator Continuous\n"
            "Cutoff Value:  1.2e+01\n"
            "Number of Lags: 4\n"
            "Distance Increment:     4.00\n"
            "Distance Tolerance:     2.00\n"
            "Angle Increment:     0.00\n"
            "Angle Tolerance:    90.00\n"
            "\n"
            "Lag NPair Distance Semivariogram\n"
            "   1      0       0.00        None\n"
            "   2      0       0.00        None\n"
            "   3      0       0.00        None\n"
            "   4      0       0.00        None\n");
}
