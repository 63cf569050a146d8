#include "structure/chart.h"

#include <gtest/gtest.h>

using namespace tarvolin;

namespace {

using At = std::optional<std::pair<double, double>>;

ChartInputs inputs(const std::string& model, ModelParams p) {
  ChartInputs in;
  in.variance = 1.1;
  in.xmaxvexp = 40;
  in.ymaxvexp = 1.3;
  in.distmax = 141;
  in.model = model;
  in.sliders = p;
  // The sliders a rebuild for these extents makes: nugget 0 to 1.3, contribution 0 to 1.56,
  // range 0 to 40.
  in.spans = {0, 1.3, 0, 1.56, 0, 40};
  return in;
}

}  // namespace

TEST(Chart, TakingHandlesByTheirBands) {
  const ModelParams p{0.2, 0.6, 20};
  struct Case {
    double x, y;
    ChartHandle taken;
  };
  const Case cases[] = {
      {20.5, 0.8, ChartHandle::Range},  // range band wins where it meets the sill band
      {10, 0.81, ChartHandle::Sill},    // sill at 0.8, band 3% of the contribution: 0.018
      {10, 0.819, ChartHandle::None},   // beyond the band
      {10, 0.21, ChartHandle::Nugget}, {10, 0.5, ChartHandle::None},
      {20.6, 0.5, ChartHandle::None},  // 1.03 x range is outside
  };
  for (const Case& c : cases) {
    ChartDrag d;
    chartPress(d, At{{c.x, c.y}}, p);
    EXPECT_EQ(d.btpressed, c.taken != ChartHandle::None) << c.x << "," << c.y;
    if (d.btpressed) {
      EXPECT_EQ(d.picked, c.taken);
    }
  }
  ChartDrag flat;
  chartPress(flat, At{{10, 0.2}}, {0.2, 0.0, 20});  // contribution 0: empty horizontal bands
  EXPECT_FALSE(flat.btpressed);
  chartPress(flat, At{{20, 0.2}}, {0.2, 0.0, 20});
  EXPECT_EQ(flat.picked, ChartHandle::Range);

  // Take and release are two presses; the second releases wherever it is, even outside.
  chartPress(flat, std::nullopt, p);
  EXPECT_FALSE(flat.btpressed);
  chartPress(flat, std::nullopt, p);
  EXPECT_FALSE(flat.btpressed);
}

TEST(Chart, DraggingTheSillSetsTheContribution) {
  const ModelParams p{0.2, 0.5, 20};
  ChartDrag d;
  chartPress(d, At{{10, 0.7}}, p);
  ASSERT_EQ(d.picked, ChartHandle::Sill);
  EXPECT_FALSE(chartMotion(d, std::nullopt, p));  // outside the plot area: ignored
  const auto move = chartMotion(d, At{{12, 1.0}}, p);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->slider, ChartHandle::Sill);
  EXPECT_DOUBLE_EQ(move->value, 0.8);
  const ChartContent c = chartContent({}, inputs("Spherical", p), d);
  EXPECT_EQ(c.sillLine.y[0], 1.0);
  EXPECT_EQ(c.rangeLine.y[1], 1.1 * (0.2 + 0.5));  // the range line keeps the sliders' height
  EXPECT_DOUBLE_EQ(c.curves[0].y.back(), 1.0);
}

// A held line never goes where its slider cannot follow: the chart shows what a drop leaves in
// the slider, and what a save and the kriging use.
TEST(Chart, HeldLinesStayWithinTheirSlidersEnds) {
  const ModelParams p{0.2, 0.5, 20};
  struct Case {
    const char* what;
    std::pair<double, double> take, to;
    double sill, nugget, range;  // as drawn
  } cases[] = {
      {"range beyond the slider's end", {20, 0.1}, {115, 0.1}, 0.7, 0.2, 40},
      {"sill beyond the slider's end", {10, 0.7}, {10, 50}, 0.2 + 1.56, 0.2, 20},
      {"sill below the nugget", {10, 0.7}, {10, 0.1}, 0.2, 0.2, 20},
      {"nugget below 0", {10, 0.2}, {10, -3}, 0.7, 0.0, 20},
  };
  for (const Case& k : cases) {
    ChartDrag d;
    ASSERT_EQ(chartPress(d, At{k.take}, p), PressResult::Took) << k.what;
    chartMotion(d, At{k.to}, p);
    const ChartContent c = chartContent({}, inputs("Spherical", p), d);
    EXPECT_DOUBLE_EQ(c.sillLine.y[0], k.sill) << k.what;
    EXPECT_DOUBLE_EQ(c.nuggetLine.y[0], k.nugget) << k.what;
    EXPECT_DOUBLE_EQ(c.rangeLine.x[0], k.range) << k.what;
    EXPECT_EQ(chartPress(d, At{k.to}, p), PressResult::Dropped) << k.what;
  }
}

TEST(Chart, ContentPointsCurvesAndAxes) {
  const std::vector<LagLine> lines = {{1, 8, 5, 0.4}, {2, 11, 10, 0.7}, {3, 3, 0, {}}, {4, 500, 30, 1.2}};
  const ChartDrag none;
  const ChartContent sph = chartContent(lines, inputs("Spherical", {0.1, 1.0, 20}), none);
  EXPECT_EQ(sph.pointX, (std::vector<double>{10, 30}));  // 8 pairs: listed, not drawn
  ASSERT_EQ(sph.curves.size(), 1u);
  EXPECT_EQ(sph.curves[0].colour, "red");
  EXPECT_EQ(sph.curves[0].x.size(), 80u);
  EXPECT_EQ(sph.curves[0].x.front(), 0.5);  // starts at xmaxvexp/80, not at 0
  EXPECT_EQ(sph.curves[0].y.back(), 1.1);
  EXPECT_TRUE(sph.decorated);
  EXPECT_DOUBLE_EQ(sph.ylim, 1.1 * 1.3);
  EXPECT_EQ(sph.variance.y[0], 1.1);
  EXPECT_EQ(sph.nuggetLine.x[1], 141);

  EXPECT_EQ(chartContent(lines, inputs("All", {0.1, 1.0, 20}), none).curves.size(), 3u);
  EXPECT_EQ(chartContent(lines, inputs("Cubic", {0.1, 1.0, 20}), none).curves.size(), 0u);
  const ChartContent zero = chartContent(lines, inputs("All", {0.1, 1.0, 0}), none);
  EXPECT_TRUE(zero.curves.empty());
  EXPECT_FALSE(zero.decorated);
}
