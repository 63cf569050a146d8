// The semivariogram map and the anisotropy ellipse's geometry and handles.
#include "structure/varmap.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/numfmt.h"
#include "support/scratch_dir.h"
#include "support/study_fixture.h"

namespace tarvolin {
namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct MapFixture : ::testing::Test {
  testing::ScratchDir dir;
  Study study;
  VariogramControls controls;
  void SetUp() override {
    loadStudy(study, dir.write("s.csv", testing::anisotropicSamplesCsv()));
    controls = initialVariogramControls(study.distmax, medianZ1(study));
    controls.tolang.set(22.5);
    computeVariogram(study, controls);
  }
};

// Eight samples 10 apart on a west-east line, values alternating 0, 1: every pair points
// east (azimuth 90). At 10 apart there are 7 pairs differing by 1 (0.5), at 20 apart 6 pairs
// differing by 0 (0.0), at 30 apart only 5 (blank). With range 250 the cells are 10 apart and
// only the centre row's cells 10 and 20 east and west have values.
TEST(SemivarMap, HandWorkedLineOfSamples) {
  testing::ScratchDir dir;
  Study study;
  loadStudy(study,
            dir.write("line.csv", "x,y,z\n0,0,0\n10,0,1\n20,0,0\n30,0,1\n40,0,0\n50,0,1\n60,0,0\n70,0,1\n"));
  VariogramControls c = initialVariogramControls(study.distmax, medianZ1(study));
  c.tolang.set(22.5);
  computeVariogram(study, c);
  const SemivarMapResult m = computeSemivarMap(study, c, 250);
  EXPECT_EQ(m.lim_fig5, 255.0);  // the image spans -255 to 255: 51 cells 10 wide, centred on multiples of 10
  ASSERT_EQ(m.semivar.size, 51);
  for (int r = 0; r < 51; ++r)
    for (int col = 0; col < 51; ++col) {
      double want = NAN;
      if (r == 25 && (col == 24 || col == 26)) want = 0.5;
      if (r == 25 && (col == 23 || col == 27)) want = 0.0;
      EXPECT_TRUE(same(m.semivar.at(r, col), want)) << r << " " << col << ": " << m.semivar.at(r, col);
    }
}

TEST_F(MapFixture, IsPointSymmetricWithABlankCentre) {
  const SemivarMap m = computeSemivarMap(study, controls, 250).semivar;
  EXPECT_TRUE(std::isnan(m.at(25, 25)));
  int blank = 0, valued = 0;
  for (int r = 0; r < 51; ++r)
    for (int c = 0; c < 51; ++c) {
      EXPECT_TRUE(same(m.at(r, c), m.at(50 - r, 50 - c))) << r << " " << c;
      (std::isnan(m.at(r, c)) ? blank : valued)++;
    }
  EXPECT_GT(blank, 1);  // cells with 5 or fewer pairs, besides the centre
  EXPECT_GT(valued, 100);
}

TEST_F(MapFixture, ARangeOfZeroOrBelowIsRefused) {
  for (double range : {0.0, -12.5, static_cast<double>(NAN)}) {
    try {
      computeSemivarMap(study, controls, range);
      ADD_FAILURE() << range;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find("The Range must be greater than 0"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(MapFixture, RowsAreReportedAndAnAbandonedMapChangesNothing) {
  controls.tol.set(controls.tol.highest());  // above half the increment: a run clamps it
  const VariogramControls before = controls;
  struct Stop : std::runtime_error {
    Stop() : std::runtime_error("stop") {}
  };
  EXPECT_THROW(computeSemivarMap(study, controls, 250,
                                 [](int lin) {
                                   if (lin == 3) throw Stop();
                                 }),
               Stop);
  EXPECT_EQ(controls.tol.value, before.tol.value);

  std::vector<int> rows;
  computeSemivarMap(study, controls, 250, [&](int lin) { rows.push_back(lin); });
  ASSERT_EQ(rows.size(), 26u);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], i);
  EXPECT_LT(controls.tol.real(), before.tol.real());
  EXPECT_EQ(controls.tol.real(), halfIncrementTolerance(controls.incr.real(), controls.tol.step));
}

TEST(Ellipse, StartsNorthWithItsAnnotations) {
  EllipseState s;
  const EllipseDrawing d = startEllipse(s, 255);
  EXPECT_EQ(d.angleText, "α: 0.0");
  EXPECT_EQ(d.factorText, "af: 0.43");
  EXPECT_EQ(s.xclong, 0.0);
  EXPECT_DOUBLE_EQ(s.yclong, 178.5);
  ASSERT_EQ(d.curve.size(), 100u);
  EXPECT_NEAR(d.longPoint.x, 0.0, 1e-9);
  EXPECT_NEAR(d.longPoint.y, 178.5, 1e-9);
  EXPECT_NEAR(d.curve[99].x, d.curve[0].x, 1e-9);  // closed
  EXPECT_NEAR(d.curve[99].y, d.curve[0].y, 1e-9);
  // The short handle, sample 74, lies just south of the east axis, and is stored.
  EXPECT_NEAR(d.shortPoint.x, 76.5, 0.01);
  EXPECT_LT(d.shortPoint.y, -1.0);
  EXPECT_EQ(s.xcshort, d.shortPoint.x);
  EXPECT_EQ(s.ycshort, d.shortPoint.y);
}

TEST(Ellipse, PressTakesWithinAThirtiethOfTheImageAndTheNextPressReleases) {
  // lim_fig5 255: the boxes are 8.5 either way, strictly.
  struct Case {
    std::optional<MapPoint> at;
    EllipseHandle taken;
  } cases[] = {
      {std::nullopt, EllipseHandle::None},
      {MapPoint{8.5, 178.5}, EllipseHandle::None},
      {MapPoint{0, 170.0}, EllipseHandle::None},
      {MapPoint{8.49, 170.01}, EllipseHandle::Long},
      {MapPoint{-8.49, 186.99}, EllipseHandle::Long},
      {MapPoint{76.5, -5}, EllipseHandle::Short},
  };
  for (const Case& c : cases) {
    EllipseState s;
    startEllipse(s, 255);
    ellipsePress(s, 255, c.at);
    EXPECT_EQ(s.btpressed_ell, c.taken != EllipseHandle::None);
    if (c.taken != EllipseHandle::None) {
      EXPECT_EQ(s.picked_ell, c.taken);
      ellipsePress(s, 255, MapPoint{0, 178.5});  // release, even over a handle
      EXPECT_FALSE(s.btpressed_ell);
    }
  }
}

TEST(Ellipse, ShortHandleIsTakenAgainWhereThePointerLastWas) {
  EllipseState s;
  startEllipse(s, 255);
  ellipsePress(s, 255, MapPoint{76.5, -3});
  ASSERT_EQ(s.picked_ell, EllipseHandle::Short);
  const std::optional<EllipseDrawing> d = ellipseMotion(s, MapPoint{40, -120});
  ASSERT_TRUE(d);
  EXPECT_EQ(s.xcshort, 40.0);
  EXPECT_EQ(s.ycshort, -120.0);
  ellipsePress(s, 255, std::nullopt);   // release
  ellipsePress(s, 255, d->shortPoint);  // the drawn marker, far from the pointer
  EXPECT_FALSE(s.btpressed_ell);
  ellipsePress(s, 255, MapPoint{42, -118});
  EXPECT_TRUE(s.btpressed_ell);
  EXPECT_EQ(s.picked_ell, EllipseHandle::Short);

  // Dragged beyond the long axis, the short handle lengthens it; the stored long handle stays.
  const std::optional<EllipseDrawing> longer = ellipseMotion(s, MapPoint{300, 0});
  ASSERT_TRUE(longer);
  EXPECT_NEAR(std::hypot(longer->longPoint.x, longer->longPoint.y), 300, 1e-9);
  EXPECT_EQ(longer->factorText, "af: 1.00");
  EXPECT_EQ(s.yclong, 255 * 0.7);
  ellipsePress(s, 255, std::nullopt);
  ellipsePress(s, 255, longer->longPoint);
  EXPECT_FALSE(s.btpressed_ell);
  ellipsePress(s, 255, MapPoint{0, 178.5});
  EXPECT_EQ(s.picked_ell, EllipseHandle::Long);
}

TEST(Ellipse, LongHandleRedrawsOnlyInTheEasternHalfButAlwaysMoves) {
  EllipseState s;
  startEllipse(s, 255);
  EXPECT_FALSE(ellipseMotion(s, MapPoint{50, 50})) << "nothing held";
  ellipsePress(s, 255, MapPoint{0, 178.5});
  const double shortX = s.xcshort, shortY = s.ycshort;

  EXPECT_FALSE(ellipseMotion(s, std::nullopt));
  EXPECT_FALSE(ellipseMotion(s, MapPoint{-100, 50}));
  EXPECT_EQ(s.xclong, -100.0);
  EXPECT_EQ(s.yclong, 50.0);
  EXPECT_EQ(s.xcshort, shortX);
  EXPECT_EQ(s.ycshort, shortY);

  const std::optional<EllipseDrawing> d = ellipseMotion(s, MapPoint{100, 100});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->angleText, "α: 45.0");
  EXPECT_EQ(s.xcshort, d->shortPoint.x);  // the short handle is back on sample 74
  EXPECT_TRUE(ellipseMotion(s, MapPoint{0, -100})) << "-pi/2 is in the eastern half";

  // A long axis shorter than the short handle's distance takes the short one down with it.
  const std::optional<EllipseDrawing> small = ellipseMotion(s, MapPoint{5, 0});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->factorText, "af: 1.00");
  EXPECT_EQ(small->angleText, "α: 90.0");
}

}  // namespace
}  // namespace tarvolin
