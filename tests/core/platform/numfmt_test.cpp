/*
 * Checks how numbers are turned into text, how typed text is read back as numbers, and how a
 * slider rounds what it holds and shows. The text tests are mostly tables of a value and its exact
 * expected form, chosen at the points where the form changes. A slider keeps a value on its steps
 * and within its ends, while reading it rounds further, to the decimals shown. That reading is a
 * Number whose whole flag makes shortest leave out the ".0". The slider checks run in sequence on
 * one object, so their order matters.
 */
#include "platform/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "platform/scale.h"

using namespace tarvolin;

namespace {
const double kInf = std::numeric_limits<double>::infinity();
// Negating it sets the sign bit, which gives the tests a NaN that plain C formatting may print as
// "-nan".
const double kNan = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(NumberText, ShortestDecimalForm) {
  // The digits are the fewest that read back as the same double, so 0.1 + 0.2 needs 17 of them.
  // Plain form runs from 0.0001 to just below 1e16, with ".0" added to integral values; outside
  // that the exponent form is used. Zero keeps its minus sign, NaN does not.
  const std::pair<double, const char*> cases[] = {{0.0, "0.0"},
                                                  {-0.0, "-0.0"},
                                                  {12.5, "12.5"},
                                                  {1e-05, "1e-05"},
                                                  {0.0001, "0.0001"},
                                                  {0.00012345, "0.00012345"},
                                                  {1e16, "1e+16"},
                                                  {9999999999999998.0, "9999999999999998.0"},
                                                  {123456789012345678.0, "1.2345678901234568e+17"},
                                                  {0.1 + 0.2, "0.30000000000000004"},
                                                  {-2.5e-7, "-2.5e-07"},
                                                  {5e-324, "5e-324"},
                                                  {1.7976931348623157e308, "1.7976931348623157e+308"},
                                                  {100.0, "100.0"},
                                                  {1e15, "1000000000000000.0"},
                                                  {kInf, "inf"},
                                                  {-kInf, "-inf"},
                                                  {kNan, "nan"},
                                                  {-kNan, "nan"}};
  for (auto [v, text] : cases) EXPECT_EQ(shortest(v), text) << v;
  EXPECT_EQ(shortest(Number{35.0, true}), "35");
  EXPECT_EQ(shortest(Number{35.0, false}), "35.0");
}

TEST(NumberText, GeneralFormOfTheReport) {
  // Two significant digits, right-aligned in 8 columns. The form is chosen after rounding: 9.96
  // becomes 10 and takes an exponent, while 9.9996e-05 becomes 0.0001 and stays plain. 12.5 is an
  // exact tie and goes to the even digit, 1.2e+01; 1.05 is stored slightly above the tie and gives
  // 1.1.
  const std::pair<double, const char*> cases[] = {
      {12.5, " 1.2e+01"},   {5.0, "     5.0"},        {0.5, "     0.5"},       {0.05, "    0.05"},
      {9.96, "   1e+01"},   {10.0, "   1e+01"},       {1.234e-05, " 1.2e-05"}, {0.0, "     0.0"},
      {-0.0, "    -0.0"},   {-12.5, "-1.2e+01"},      {99.5, "   1e+02"},      {0.95, "    0.95"},
      {0.0001, "  0.0001"}, {9.9996e-05, "  0.0001"}, {1e100, "  1e+100"},     {-3.14159, "    -3.1"},
      {kInf, "     inf"},   {kNan, "     nan"},       {123456.0, " 1.2e+05"},  {0.99999, "     1.0"},
      {1.05, "     1.1"}};
  for (auto [v, text] : cases) EXPECT_EQ(general(v, 8, 2), text) << v;
}

TEST(NumberText, FixedPrintsNanWithoutSign) {
  const double negativeNan = -kNan;
  EXPECT_EQ(fixed(negativeNan, 2), "nan");
  EXPECT_EQ(fixed(0.0 / std::fabs(negativeNan - negativeNan), 2, 8), "     nan");
  EXPECT_EQ(fixed(-kInf, 2), "-inf");
  EXPECT_EQ(fixed(12.5, 4, 10), "   12.5000");
}

TEST(NumberText, ReadersAcceptWhatAUserTypes) {
  double v = 0;
  for (const char* ok :
       {"12.5", " 12.5 ", "+3", "-0.5", ".5", "5.", "1e-3", "1E3", "inf", "-Infinity", "nan"})
    EXPECT_TRUE(parseReal(ok, v)) << ok;
  // The whole text must be a decimal number: a valid start as in "12.5abc" is not enough, and
  // neither a decimal comma nor the hexadecimal form that strtod takes is accepted.
  for (const char* bad : {"", " ", "abc", "1,5", "0x10", "12.5abc", "--1", "+"})
    EXPECT_FALSE(parseReal(bad, v)) << bad;
  long long w = 0;
  EXPECT_TRUE(parseWhole(" 8 ", w));
  EXPECT_EQ(w, 8);
  // A whole number must be written as one: "8.0" and "8e0" are refused although their value is
  // integral.
  for (const char* bad : {"8.0", "8e0", "", "eight", "++8"}) EXPECT_FALSE(parseWhole(bad, w)) << bad;
  EXPECT_THROW(toReal("abc", "Cutoff Value"), NumberError);
}

TEST(SliderValue, ShownDecimalsFollowDigitsAndEnds) {
  struct Case {
    double from, to, step;
    int digits;
    int decimals;
  };
  // With digits set, the decimals are the digits less those before the point in the end of larger
  // magnitude, but not below 0: 239.49 with 4 digits gives 4 - 3 = 1. The step does not limit
  // them, as the first row shows.
  const Case cases[] = {
      {2.0, 7.0710678, 1, 4, 3},   // increment slider of a 100 x 100 square
      {2.0, 239.49, 1, 4, 1},      // upper end from 100 up to below 1000
      {2.0, 1200.0, 1, 4, 0},      // from 1000 up: whole numbers
      {0, 90, 1.0, 3, 1},          // angle tolerance
      {0, 180, 1, 4, 1},           // direction
      {4, 100, 1, 0, 0},           // number of lags: no digits set, whole steps
      {250, 0, 0.001, 3, 0},       // nugget from 250 down: 12.3 reads as 12
      {0, 0, 0.01, 2, 1},          // both ends 0: magnitude 1
      {67.5, 0, 0.01, 0, 2},       // no digits: the step's decimals
      {0.02, 0.3337, 0.01, 4, 4},  // small extents
  };
  for (const Case& c : cases)
    EXPECT_EQ(makeSlider(c.from, c.to, c.step, c.digits, 0).decimals(), c.decimals) << c.to;
}

TEST(SliderValue, SetRoundsToStepThenClampsAndReadRoundsToShownDecimals) {
  Slider incr = makeSlider(2.0, 100 * std::sqrt(2.0) / 20, 1, 4, 100 * std::sqrt(2.0) / 40);
  EXPECT_EQ(incr.value, 4.0);  // 3.54 on whole steps
  EXPECT_FALSE(incr.read().whole);
  // Rounding comes before clamping because the upper end, 7.0710678, is not on a step: clamping
  // first and then rounding would give 7.
  incr.set(100);
  EXPECT_EQ(incr.text(), "7.071");
  EXPECT_EQ(incr.real(), 7.071);
  incr.set(2.5);  // an exact half goes up
  EXPECT_EQ(incr.value, 3.0);
  incr.set(-1);
  EXPECT_EQ(incr.value, 2.0);

  // This slider runs downward, so the clamp has to work with the larger end given first.
  Slider nugget = makeSlider(250, 0, 0.001, 3, 12.3);
  EXPECT_EQ(nugget.read().value, 12.0);
  EXPECT_TRUE(nugget.read().whole);
  EXPECT_EQ(shortest(nugget.read()), "12");

  Slider lags = makeSlider(4, 100, 1, 0, 10);
  EXPECT_EQ(shortest(lags.read()), "10");

  // More steps than a 32-bit position could count.
  Slider big = makeSlider(2e7, 0, 0.001, 3, 0);
  // The range holds 2e7 / 0.001 = 2e10 steps, and the value goes to the nearest one, .9876 to
  // .988.
  big.set(12345678.9876);
  EXPECT_EQ(big.value, 12345678.988);
  // NaN can be neither rounded to a step nor clamped, so set leaves the value as it was.
  big.set(kNan);
  EXPECT_EQ(big.value, 12345678.988);
}
