#include "model/modelsliders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/case_names.h"

using namespace tarvolin;

namespace {

struct Held {
  double value;      // held by the slider
  std::string text;  // as shown
  double top;        // the larger end afterwards
};

struct FittedCase {
  std::string what;
  double xmaxvexp, ymaxvexp, distmax;
  ModelFit fit;
  Held nugget, contribution, range;
};

class SetFitted : public ::testing::TestWithParam<FittedCase> {};

}  // namespace

// The sliders after a semivariogram run, set to a fit: the value rounded to the slider's step
// (then shown with the slider's decimals), an end beyond which it lies moved to it.
TEST_P(SetFitted, RoundsToTheStepAndMovesAnEndBeyondWhichTheValueLies) {
  const FittedCase& c = GetParam();
  ModelSliderSet s = modelSlidersFromExtents(c.xmaxvexp, c.ymaxvexp, c.distmax);
  setFitted(s, c.fit);
  const std::pair<const Slider*, const Held*> all[] = {
      {&s.nugget, &c.nugget}, {&s.contribution, &c.contribution}, {&s.range, &c.range}};
  for (const auto& [slider, held] : all) {
    SCOPED_TRACE(held->text);
    EXPECT_DOUBLE_EQ(slider->value, held->value);
    EXPECT_EQ(slider->text(), held->text);
    EXPECT_DOUBLE_EQ(slider->highest(), held->top);
    EXPECT_EQ(slider->lowest(), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ModelSliders, SetFitted,
    ::testing::Values(
        // Jura's default run: 1 decimal shown for nugget and contribution, 3 for the range.
        FittedCase{"within the ends",
                   1.7107153133727073,
                   78.34132159999997,
                   6.6746187906126888,
                   {ModelKind::Spherical, 10.193857025696303, 66.12232290128634, 1.224511198010843, 0.0},
                   {10.194, "10.2", 78.34132159999997},
                   {66.122, "66.1", 1.2 * 78.34132159999997},
                   {1.225, "1.225", 1.7107153133727073}},
        // A range slider up to 0.5 shows 4 decimals on a step of 0.001: the step rounds first.
        FittedCase{"the step before the shown decimals and an exact half up",
                   0.5,
                   2.0,
                   6.6746187906126888,
                   {ModelKind::Gaussian, 0.0125, 1.0, 0.12345, 0.0},
                   {0.013, "0.01", 2.0},
                   {1.0, "1.00", 2.4},
                   {0.123, "0.1230", 0.5}},
        // Beyond the top ends: the ends move, and the nugget and contribution lose their decimal.
        FittedCase{"beyond the ends",
                   1.7107153133727073,
                   78.34132159999997,
                   6.6746187906126888,
                   {ModelKind::Exponential, 123.4564, 100.0004, 3.14159, 0.0},
                   {123.456, "123", 123.456},
                   {100.0, "100", 100.0},
                   {3.142, "3.142", 3.142}}),
    tarvolin::testing::NamedByWhat());

// The window's sliders hold the values the program puts there exactly: a fit as its saved file
// has it, an edit as typed, and both across ends that move out; a move by the slider's own
// rules (the mouse, the keys) goes back to its steps and shown decimals.
TEST(ModelSliders, HeldValuesStayExactAcrossNewEndsUntilMoved) {
  // Jura's default run, fitted: nugget 10.19 reads 10.2, contribution 66.12 reads 66.1.
  ModelSliderSet s = modelSlidersFromExtents(1.7107153133727073, 78.34132159999997, 6.6746187906126888);
  holdFitted(s, {ModelKind::Spherical, 10.193857025696303, 66.12232290128634, 1.224511198010843, 0.0});
  EXPECT_EQ(s.contribution.read().value, 66.1);
  // The extents grow past 100: the contribution's end moves out and would show no decimal.
  EXPECT_TRUE(widenUpperEnds(s, modelSlidersFromExtents(2.5, 110.0, 6.6746187906126888)));
  EXPECT_EQ(s.contribution.highest(), 132.0);
  EXPECT_EQ(s.contribution.read().value, 66.1);
  EXPECT_FALSE(s.contribution.read().whole);
  EXPECT_EQ(s.contribution.text(), "66.1");
  EXPECT_EQ(s.nugget.text(), "10.2");
  EXPECT_EQ(s.range.read().value, 1.225);

  // A slider moved by hand and then given new ends keeps the value it showed.
  Slider moved = makeSlider(99.0, 0.0, 0.001, 3, 39.237);
  EXPECT_EQ(moved.real(), 39.2);
  ModelSliderSet m{moved, moved, moved};
  widenUpperEnds(m, {makeSlider(132, 0, 0.001, 3, 0), moved, moved});
  EXPECT_EQ(m.nugget.real(), 39.2);

  // An edit beyond an end moves it; the value reads exactly, whole only where the slider
  // shows no decimals and the value has none.
  holdModel(s, 0.0123, 500.0, 7.25);
  EXPECT_EQ(s.nugget.text(), "0.0123");
  EXPECT_EQ(s.contribution.highest(), 500.0);
  EXPECT_TRUE(s.contribution.read().whole);
  EXPECT_EQ(s.range.highest(), 7.25);
  s.nugget.hold(std::nan(""));
  EXPECT_EQ(s.nugget.real(), 0.0123);
  s.nugget.set(10.0004);  // the mouse: the step and the shown decimals again
  EXPECT_FALSE(s.nugget.exact);
  EXPECT_EQ(s.nugget.real(), 10.0);
}
