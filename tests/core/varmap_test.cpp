// The semivariogram map and the anisotropy ellipse's geometry and handles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "batch/commands.h"
#include "platform/errors.h"
#include "platform/numfmt.h"
#include "scratch_dir.h"
#include "structure/varmap.h"

namespace tarvolin {
namespace {

// Checks the semivariogram map against separate evaluations, the ellipse by replaying presses and
// motions, and the map command by comparing its printed text with a map computed directly. A study
// is loaded first, its controls are derived from it, and the variogram is computed before the map.
// The ellipse tests need no study: EllipseState carries the handles and the held state from call
// to call, so the order of presses and motions decides each result.
constexpr double kPi = 3.14159265358979323846;

// Blank cells are NaN, which never equals itself, so two blanks need their own test. Other values
// must match exactly, with no tolerance.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// 80 samples over 1000 x 1000 with a trend along x, so that directions differ.
std::string anisotropicSamples() {
  // The fixed seed makes repeated calls return the same samples within a build, which lets the
  // fixture and the batch test share them.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(0, 1000), noise(-5, 5);
  std::string csv = "x,y,z\n";
  for (int i = 0; i < 80; ++i) {
    const double x = coord(rng), y = coord(rng);
    // The trend adds up to 50 across the width against noise of 5 either way, so east-west pairs
    // differ more than north-south ones.
    csv += fmt::format("{},{},{}\n", x, y, 0.05 * x + noise(rng));
  }
  return csv;
}

// GoogleTest builds a new fixture for each test, so a test that alters the controls doesn't affect
// the others.
struct MapFixture : ::testing::Test {
  testing::ScratchDir dir;
  Study study;
  VariogramControls controls;
  void SetUp() override {
    loadStudy(study, dir.write("s.csv", anisotropicSamples()));
    controls = initialVariogramControls(study.distmax, medianZ1(study));
    controls.tolang.set(22.5);
    computeVariogram(study, controls);
  }
};

TEST_F(MapFixture, EachCellIsTheSemivariogramAtItsSeparation) {
  const SemivarMapResult m = computeSemivarMap(study, controls, 250);
  EXPECT_EQ(m.lim_fig5, 255.0);  // the image spans -255 to 255: 51 cells 10 wide, centred on multiples of 10
  ASSERT_EQ(m.semivar.size, 51);
  EXPECT_TRUE(std::isnan(m.semivar.at(25, 25)));
  int blank = 0, valued = 0;
  for (int r = 0; r < 51; ++r)
    for (int c = 0; c < 51; ++c) {
      const double v = m.semivar.at(r, c);
      EXPECT_TRUE(same(v, m.semivar.at(50 - r, 50 - c))) << r << " " << c;
      (std::isnan(v) ? blank : valued)++;
      if (r < 25 || (r == 25 && c == 25)) continue;  // the northern half is the mirror
      // Column 25 and row 25 are the centre, and rows count southwards, hence the reversed sign
      // for north.
      const double dx = (c - 25) * 10.0, dy = (25 - r) * 10.0;  // east, north
      double az = std::atan2(dx, dy) * (180 / kPi);
      // A pair has no sense of direction, so opposite azimuths are the same. Row 26, column 24
      // gives dx = -10, dy = -10 and -135 degrees, which becomes 45.
      if (az < 0) az += 180;
      // A fresh copy for each cell keeps anything the evaluation changes in the controls from
      // reaching the next cell.
      VariogramControls copy = controls;
      const LagValue want = evalvarexp(study, copy, std::sqrt(dx * dx + dy * dy), az, study.lc);
      EXPECT_TRUE(same(v, want.gamma ? *want.gamma : NAN)) << r << " " << c;
    }
  EXPECT_GT(blank, 1);  // cells with 5 or fewer pairs, besides the centre
  // Without this, a map blank everywhere could pass the symmetry check.
  EXPECT_GT(valued, 100);
}

TEST_F(MapFixture, ARangeOfZeroOrBelowIsRefused) {
  // NaN needs its own case: it compares false with everything, so a plain "range <= 0" would let
  // it through.
  for (double range : {0.0, -12.5, static_cast<double>(NAN)}) {
    try {
      computeSemivarMap(study, controls, range);
      ADD_FAILURE() << range;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find("The Range must be greater than 0"), std::string::npos) << e.what();
    }
  }
}

TEST_F(MapFixture, RowsAreReportedAndAnAbandonedMapChangesNothing) {
  controls.tol.set(controls.tol.highest());  // above half the increment: a run clamps it
  const VariogramControls before = controls;
  // A type of its own shows that the callback's exception comes out unchanged, not replaced by
  // another error.
  struct Stop : std::runtime_error {
    Stop() : std::runtime_error("stop") {}
  };
  EXPECT_THROW(computeSemivarMap(study, controls, 250, [](int lin) {
    if (lin == 3) throw Stop();
  }),
               Stop);
  // The clamped tolerance must not reach the caller's controls when the run is abandoned at row 3.
  EXPECT_EQ(controls.tol.value, before.tol.value);

  std::vector<int> rows;
  computeSemivarMap(study, controls, 250, [&](int lin) { rows.push_back(lin); });
  // Rows 0 to 25 are reported, the northern half and the centre row; the other 25 follow by point
  // symmetry.
  ASSERT_EQ(rows.size(), 26u);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], i);
  EXPECT_LT(controls.tol.real(), before.tol.real());
  // A finished run does write the clamped tolerance back, as half the increment fitted to the
  // control's step.
  EXPECT_EQ(controls.tol.real(), halfIncrementTolerance(controls.incr.real(), controls.tol.step));
}

TEST(Ellipse, StartsNorthWithItsAnnotations) {
  EllipseState s;
  const EllipseDrawing d = startEllipse(s, 255);
  EXPECT_EQ(d.angleText, "α: 0.0");
  // The axes start at 0.7 and 0.3 of the limit, 178.5 and 76.5, and 76.5 / 178.5 = 0.43.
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
  // With 99 equal steps round the curve, sample 74 is at about 269.1 degrees, not 270, which puts
  // it some 2.8 south of the axis.
  EXPECT_LT(d.shortPoint.y, -1.0);
  EXPECT_EQ(s.xcshort, d.shortPoint.x);
  EXPECT_EQ(s.ycshort, d.shortPoint.y);
  // At 255 the texts sit a fixed 10 right of and 10 below their handles.
  EXPECT_EQ(d.angleTextAt.x, d.longPoint.x + 10);
  EXPECT_EQ(d.angleTextAt.y, d.longPoint.y - 10);
  EXPECT_EQ(d.factorTextAt.x, d.shortPoint.x + 10);
  EXPECT_EQ(d.factorTextAt.y, d.shortPoint.y - 10);

  // A map in kilometres: 10 units would put the texts out of view; they keep close instead.
  EllipseState km;
  const EllipseDrawing small = startEllipse(km, 1.53);
  // Here the offset is 1.53 / 15 = 0.102. At 255 the same fraction would be 17, more than the
  // fixed 10 used there.
  EXPECT_DOUBLE_EQ(small.angleTextAt.x - small.longPoint.x, 1.53 / 15);
  EXPECT_DOUBLE_EQ(small.longPoint.y - small.angleTextAt.y, 1.53 / 15);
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
    // A new state for each case, since a handle still held would turn the next press into a
    // release.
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
  // Stops the test here, because d is dereferenced further down.
  ASSERT_TRUE(d);
  // The stored handle follows the pointer while the drawn marker stays on the curve at sample 74,
  // so the two part during a drag.
  EXPECT_EQ(s.xcshort, 40.0);
  EXPECT_EQ(s.ycshort, -120.0);
  ellipsePress(s, 255, std::nullopt);  // release
  ellipsePress(s, 255, d->shortPoint);  // the drawn marker, far from the pointer
  EXPECT_FALSE(s.btpressed_ell);
  ellipsePress(s, 255, MapPoint{42, -118});
  EXPECT_TRUE(s.btpressed_ell);
  EXPECT_EQ(s.picked_ell, EllipseHandle::Short);

  // Dragged beyond the long axis, the short handle lengthens it; the stored long handle stays.
  const std::optional<EllipseDrawing> longer = ellipseMotion(s, MapPoint{300, 0});
  ASSERT_TRUE(longer);
  // The pointer is 300 from the centre, beyond the long axis of 178.5, so both axes become 300 and
  // the factor 1.00.
  EXPECT_NEAR(std::hypot(longer->longPoint.x, longer->longPoint.y), 300, 1e-9);
  EXPECT_EQ(longer->factorText, "af: 1.00");
  EXPECT_EQ(s.yclong, 255 * 0.7);
  ellipsePress(s, 255, std::nullopt);
  // The long marker is now drawn at 300 north, but presses are tested against the stored 178.5, so
  // this one takes nothing.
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
  // Kept to show that a motion without a redraw leaves the short handle where it was.
  const double shortX = s.xcshort, shortY = s.ycshort;

  EXPECT_FALSE(ellipseMotion(s, std::nullopt));
  EXPECT_FALSE(ellipseMotion(s, MapPoint{-100, 50}));
  // The handle is stored although nothing was redrawn, since the pointer was west of the centre.
  EXPECT_EQ(s.xclong, -100.0);
  EXPECT_EQ(s.yclong, 50.0);
  EXPECT_EQ(s.xcshort, shortX);
  EXPECT_EQ(s.ycshort, shortY);

  const std::optional<EllipseDrawing> d = ellipseMotion(s, MapPoint{100, 100});
  ASSERT_TRUE(d);
  // Equal east and north parts give azimuth 45, counted clockwise from north.
  EXPECT_EQ(d->angleText, "α: 45.0");
  EXPECT_EQ(s.xcshort, d->shortPoint.x);  // the short handle is back on sample 74
  EXPECT_TRUE(ellipseMotion(s, MapPoint{0, -100})) << "-pi/2 is in the eastern half";

  // A long axis shorter than the short handle's distance takes the short one down with it.
  const std::optional<EllipseDrawing> small = ellipseMotion(s, MapPoint{5, 0});
  ASSERT_TRUE(small);
  // The long axis is now 5, below the short one's 76.5, so both are 5 and the ellipse is a circle.
  EXPECT_EQ(small->factorText, "af: 1.00");
  EXPECT_EQ(small->angleText, "α: 90.0");
}

// Returns standard output on success and the error text otherwise, so one string serves both kinds
// of check. The status is written only if a pointer is given.
std::string runMap(const std::vector<std::string>& args, int* status = nullptr) {
  std::ostringstream out, err;
  const int st = batch::runBatch(args, out, err);
  if (status) *status = st;
  return st == 0 ? out.str() : err.str();
}

TEST(MapBatch, PrintsTheMapNorthRowFirst) {
  testing::ScratchDir dir;
  const std::string path = dir.write("s.csv", anisotropicSamples());
  const std::string text = runMap({"map", path, "--range", "250", "--angle-tolerance", "22.5"});

  Study study;
  loadStudy(study, path);
  VariogramControls c = initialVariogramControls(study.distmax, medianZ1(study));
  // Must match the --angle-tolerance passed to the command, or the two maps would differ.
  c.tolang.set(22.5);
  computeVariogram(study, c);
  const SemivarMap m = computeSemivarMap(study, c, 250).semivar;
  std::istringstream lines(text);
  std::string line;
  // Declared outside the loop so that the number of printed rows can be checked afterwards.
  int r = 0;
  for (; std::getline(lines, line); ++r) {
    std::istringstream fields(line);
    std::string f;
    int col = 0;
    for (; fields >> f; ++col) {
      // Ends the test before an overlong row could index past the map's last column.
      ASSERT_LT(col, 51);
      const double v = m.at(r, col);
      EXPECT_EQ(f, std::isnan(v) ? std::string("None") : shortest(v)) << r << " " << col;
    }
    EXPECT_EQ(col, 51);
    // Extraction with >> skips runs of blanks, so doubled separators have to be looked for in the
    // raw line.
    EXPECT_EQ(line.find("  "), std::string::npos);
  }
  EXPECT_EQ(r, 51);
  // The map command also leaves the experimental variogram's table in this file.
  EXPECT_NE(testing::ScratchDir::read("pts_varexp.dat").find("Lag No."), std::string::npos);

  // The Range slider (step 0.1) takes 250.04 as 250.0.
  EXPECT_EQ(runMap({"map", path, "--range", "250.04", "--angle-tolerance", "22.5"}), text);
  int status = 0;
  EXPECT_NE(runMap({"map", path, "--range", "0"}, &status).find("The Range must be greater than 0"),
            std::string::npos);
  EXPECT_EQ(status, 1);
  // Leaving out --range gives the usage text, not the range error, with the same status 1.
  EXPECT_NE(runMap({"map", path}, &status).find("usage"), std::string::npos);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace tarvolin
