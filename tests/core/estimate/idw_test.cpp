// Inverse-distance weighting: the estimate at a node, the grid, the neighbour search against
// the plain sort of every distance, and the batch command's file.
#include "estimate/idw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <sstream>

#include "platform/errors.h"
#include "platform/numfmt.h"
#include "support/reference.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row is x, y, z. Row i lands at index i of all three vectors, and that is the index a
// Neighbour refers to.
PointSet points(std::initializer_list<std::array<double, 3>> rows) {
  PointSet s;
  for (const auto& r : rows) {
    s.x.push_back(r[0]);
    s.y.push_back(r[1]);
    s.z.push_back(r[2]);
  }
  return s;
}

// Cells of side 1 from (0, 0) to (cols, rows): centres at half-units.
GridGeometry unitGrid(int cols, int rows) {
  return gridGeometry({"0", std::to_string(cols), "0", std::to_string(rows), "1", "1"});
}

// The grid keeps its estimates rounded to 32 bits but stored as doubles, so an expected value
// needs the same rounding before it can be compared exactly.
double asFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

TEST(IdwEstimate, HandWorkedCases) {
  const PointSet s = points({{0, 0, 10}, {0, 0, 40}, {0, 0, 7}});
  // Neighbours are pairs of sample index and distance, and the estimate relies on the listed
  // distances, not on the coordinates, which are all (0, 0) here. The weighted case gives 20 /
  // 1.25 = 16. Squaring 1e200 overflows to infinity, so its weight is 0 and there is nothing to
  // divide by; squaring 1e-170 underflows to 0, so that neighbour counts as an exact hit and its
  // 40 is taken unweighted.
  struct Case {
    const char* what;
    std::vector<Neighbour> nb;
    double expected;
  } cases[] = {
      {"no neighbour", {}, kNaN},
      {"weighted by 1/d^2", {{0, 1.0}, {1, 2.0}}, (10 + 40 / 4.0) / (1 + 1 / 4.0)},
      {"exact hit takes the nearest's z", {{2, 0.0}, {0, 1.0}}, 7},
      {"weights that vanish give none", {{0, 1e200}, {1, 1e201}}, kNaN},
      {"a squared distance below the smallest double is a hit", {{1, 1e-170}, {0, 1.0}}, 40},
  };
  for (const Case& c : cases) {
    const double got = idwEstimate(s, c.nb);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << c.what;
    else
      EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(IdwGrid, NodeOnASampleTakesItsValueRoundedTo32Bits) {
  // Cell centres (0.5, 1.5) in the north row, (0.5, 0.5) in the south row.
  const PointSet s = points({{0.5, 0.5, 123456.789}, {1.5, 1.5, 2.0}, {1.5, 1.5, 3.0}});
  const Grid g = idwGrid(s, unitGrid(2, 2), {8, 100});
  EXPECT_EQ(g.at(1, 0), asFloat(123456.789));
  EXPECT_NE(g.at(1, 0), 123456.789);
  const double shared = g.at(0, 1);  // two samples share this node: one of their values, not the mean
  EXPECT_TRUE(shared == 2.0 || shared == 3.0) << shared;
  // The nearest 32-bit value is 123456.7890625, which prints as 123456.7891 and not 123456.7890.
  EXPECT_NE(fixed(g.at(1, 0), 4, 10), fixed(123456.789, 4, 10));  // the 32-bit rounding shows
}

TEST(IdwGrid, RadiusAndNeighbourLimit) {
  // One node at (0.5, 0.5); samples at distances 3, 5 (exactly: dx 3, dy 4), 6 and 10.
  const PointSet s = points({{3.5, 0.5, 1}, {3.5, 4.5, 2}, {0.5, 6.5, 4}, {10.5, 0.5, 8}});
  const GridGeometry one = unitGrid(1, 1);
  auto estimate = [&](long long k, double r) { return idwGrid(s, one, {k, r}).at(0, 0); };
  // Takes pairs of value and distance and works out the expected 1/d^2 mean independently of the
  // code under test. For {1, 3} and {2, 5} it is (1/9 + 2/25) / (1/9 + 1/25) = 43/34, about 1.265.
  auto mean = [](std::vector<std::pair<double, double>> zd) {
    double a = 0, b = 0;
    for (auto [z, d] : zd) a += z / (d * d), b += 1 / (d * d);
    return asFloat(a / b);
  };
  EXPECT_EQ(estimate(8, 5), mean({{1, 3}, {2, 5}})) << "a sample at exactly the radius stays";
  EXPECT_EQ(estimate(8, 4.999), asFloat(1));
  EXPECT_EQ(estimate(2, 100), mean({{1, 3}, {2, 5}})) << "the k nearest, then the radius";
  // The third nearest sample is at 6, beyond 5.5, so only two of the three allowed remain.
  EXPECT_EQ(estimate(3, 5.5), mean({{1, 3}, {2, 5}})) << "min(k, samples within r)";
  EXPECT_EQ(estimate(1, 100), 1.0);
  EXPECT_TRUE(std::isnan(estimate(1, 2.9))) << "the nearest lies beyond the radius";
  EXPECT_TRUE(std::isnan(estimate(0, 100))) << "k = 0 keeps none";
  EXPECT_TRUE(std::isnan(estimate(8, -1)));
  // A limit far above the four samples, and too large for 32 bits, must simply take all of them.
  EXPECT_EQ(estimate(1000000000000LL, kInf), mean({{1, 3}, {2, 5}, {4, 6}, {8, 10}}));
}

TEST(IdwGrid, SamplesWithoutAPlaceAreLeftOut) {
  const PointSet with = points({{0.2, 0.3, 5}, {kNaN, 0.5, 100}, {0.5, kInf, 100}, {2.0, 1.0, 9}});
  const PointSet without = points({{0.2, 0.3, 5}, {2.0, 1.0, 9}});
  const GridGeometry g = unitGrid(3, 2);
  // Comparing whole vectors works only because radius 10 reaches a sample from every cell: a
  // single missing cell would be NaN, which never equals itself.
  EXPECT_EQ(idwGrid(with, g, {8, 10}).values, idwGrid(without, g, {8, 10}).values);
  // The reference must drop the same samples, since the later tests use it as the yardstick.
  EXPECT_EQ(reference::idwGridPlain(with, g, {8, 10}).values, idwGrid(without, g, {8, 10}).values);
}

TEST(IdwGrid, AnEstimateBeyond32BitRangeStopsTheGrid) {
  // The node lies on the sample, so the estimate is 1e39 itself, above the largest 32-bit float of
  // about 3.4e38.
  EXPECT_THROW(idwGrid(points({{0.5, 0.5, 1e39}}), unitGrid(1, 1), {8, 1}), SettingsError);
}

// The tree must choose what sorting every distance chooses. Where distances tie the order is
// free, so a node's answer is accepted when its distances are exactly the plain rule's and each
// listed sample is distinct and lies at its listed distance.
::testing::AssertionResult sameNeighbours(const PointSet& s, const NearestSamples& tree, double x, double y,
                                          std::size_t k, double r) {
  std::vector<Neighbour> fast, plain;
  tree.find(x, y, k, r, fast);
  reference::nearestSamplesPlain(s, x, y, k, r, plain);
  // Starts a failure message naming the node and settings; each caller adds what went wrong.
  const auto where = [&] {
    return ::testing::AssertionFailure() << "node " << x << " " << y << " k " << k << " r " << r;
  };
  // The sizes must agree first, because the loop indexes both lists by the length of the fast one.
  if (fast.size() != plain.size())
    return where() << ": " << fast.size() << " neighbours, not " << plain.size();
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < fast.size(); ++i) {
    // Position by position, so both lists must come nearest first.
    if (fast[i].distance != plain[i].distance) return where() << ": distance #" << i << " differs";
    if (fast[i].distance != sampleDistance(s, fast[i].index, x, y))
      return where() << ": sample #" << i << " misplaced";
    // Without this check, a list that names one of two tied samples twice would pass, since its
    // distances would still be right.
    if (!seen.insert(fast[i].index).second) return where() << ": sample #" << i << " repeated";
  }
  return ::testing::AssertionSuccess();
}

TEST(NearestSamples, MatchesSortingEveryDistanceWithTiesAndSamplesOnTheRadius) {
  // Samples on half-unit positions, many sharing one, and nodes on half units too: whole
  // offsets give exact ties, exact hits and samples at exactly the radius (5 is 3-4-5).
  std::mt19937 rng(7);
  // Positions run from 0.5 to 24.5 in steps of 1, so 300 samples share 625 places and some
  // coincide.
  std::uniform_int_distribution<int> pos(0, 24);
  std::uniform_real_distribution<double> z(0, 100);
  PointSet s;
  for (int i = 0; i < 300; ++i) {
    s.x.push_back(pos(rng) + 0.5);
    s.y.push_back(pos(rng) + 0.5);
    s.z.push_back(z(rng));
  }
  const NearestSamples tree(s);
  // The centres run from -2.5 to 27.5, so some nodes lie outside the samples' extent. The limits
  // tried include 0 and 400, more than the 300 samples, and the radii include a negative one and
  // 0, which leaves only exact hits.
  const GridGeometry g = gridGeometry({"-3", "28", "-3", "28", "1", "1"});
  for (std::size_t k : {0, 1, 3, 8, 13, 100, 400})
    for (double r : {-1.0, 0.0, 2.5, 5.0, kInf})
      for (long long l = 0; l < g.nlins; ++l)
        for (long long c = 0; c < g.ncols; ++c)
          ASSERT_TRUE(sameNeighbours(s, tree, g.centreX(c), g.centreY(l), k, r));

  // The grid is the estimate of those neighbours, row 0 north.
  const IdwParams p{8, 5.0};
  const Grid grid = idwGrid(s, g, p);
  std::vector<Neighbour> nb;
  for (long long l = 0; l < g.nlins; ++l)
    for (long long c = 0; c < g.ncols; ++c) {
      // One vector serves every node, so find has to replace what the previous call left in it.
      // The expected value comes from the tree and not from the plain sort because tied samples
      // may be chosen differently by the two, and the estimate depends on that choice.
      tree.find(g.centreX(c), g.centreY(l), 8, 5.0, nb);
      const double want = asFloat(idwEstimate(s, nb));
      const double got = grid.at(static_cast<std::size_t>(l), static_cast<std::size_t>(c));
      EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << l << " " << c;
    }
}

TEST(NearestSamples, GridEqualsThePlainRuleOnScatteredSamples) {
  std::mt19937 rng(11);
  // Continuous coordinates make ties practically impossible, so unlike on the lattice above the
  // estimates can be compared directly with the plain rule's.
  std::uniform_real_distribution<double> coord(0, 1000), z(-50, 50);
  PointSet s;
  for (int i = 0; i < 1000; ++i) {
    s.x.push_back(coord(rng));
    s.y.push_back(coord(rng));
    s.z.push_back(z(rng));
  }
  const GridGeometry g = gridGeometry({"-50", "1050", "-50", "1050", "25", "25"});
  // The four settings range from an endless radius, where no cell is missing, to a radius of 0.5
  // among samples roughly 30 apart, where nearly every cell is.
  for (IdwParams p : {IdwParams{8, 60}, IdwParams{1, 30}, IdwParams{25, kInf}, IdwParams{3, 0.5}}) {
    const Grid fast = idwGrid(s, g, p), plain = reference::idwGridPlain(s, g, p);
    ASSERT_EQ(fast.values.size(), plain.values.size());
    for (std::size_t i = 0; i < fast.values.size(); ++i)
      ASSERT_TRUE(fast.values[i] == plain.values[i] ||
                  (std::isnan(fast.values[i]) && std::isnan(plain.values[i])))
          << "k " << p.npts << " r " << p.radius << " cell " << i;
  }
}

TEST(IdwSettings, NeighbourLimitAndRadiusTexts) {
  EXPECT_EQ(readIdwParams("8", "12").npts, 8);
  EXPECT_EQ(readIdwParams(" 0 ", "12").npts, 0);
  EXPECT_EQ(readIdwParams("3", "12.5").radius, 12.5);
  // Text that is not a whole number gives a NumberError, even 8.0, while a number that reads well
  // but is out of range, such as -1, gives a SettingsError. The radius follows the same split: nan
  // can be read but is refused.
  EXPECT_THROW(readIdwParams("8.0", "12"), NumberError);
  EXPECT_THROW(readIdwParams("eight", "12"), NumberError);
  EXPECT_THROW(readIdwParams("", "12"), NumberError);
  EXPECT_THROW(readIdwParams("-1", "12"), SettingsError);
  EXPECT_THROW(readIdwParams("8", "abc"), NumberError);
  EXPECT_THROW(readIdwParams("8", "nan"), SettingsError);
  // A limit of exactly 1 has its own file name; 0 shares the general one.
  EXPECT_STREQ(idwFileName(1), "grid_nears.grx");
  EXPECT_STREQ(idwFileName(0), "grid_idw.grx");
  EXPECT_STREQ(idwFileName(8), "grid_idw.grx");
}

TEST(ComputeIdw, ThreeAndFourColumnFilesGiveTheSameGrid) {
  testing::ScratchDir dir;
  PredictionSettings s;
  // The texts are x from 0 to 4, y from 0 to 3 and both steps 0.5, which makes 8 x 6 = 48 cells.
  s.grid = {"0", "4", "0", "3", "0.5", "0.5"};
  s.radius = "2";
  s.samplePath = dir.write("three.csv", "x,y,z\n0.3,0.4,1\n2.2,1.9,5\n3.9,2.5,-2\n1,1,4\n");
  const IdwRun three = computeIdw(s);
  // The fourth column is 9 throughout, so an estimate that used it instead of the third would
  // differ from the first run.
  s.samplePath = dir.write("four.csv", "x,y,z,z2\n0.3,0.4,1,9\n2.2,1.9,5,9\n3.9,2.5,-2,9\n1,1,4,9\n");
  const IdwRun four = computeIdw(s);
  EXPECT_EQ(three.fileName, "grid_idw.grx");
  ASSERT_EQ(three.grid.values.size(), 48u);
  for (std::size_t i = 0; i < 48; ++i)
    EXPECT_TRUE(three.grid.values[i] == four.grid.values[i] ||
                (std::isnan(three.grid.values[i]) && std::isnan(four.grid.values[i])));
}

TEST(ComputeIdw, BadSettingsStopBeforeAnyEstimate) {
  testing::ScratchDir dir;
  PredictionSettings s;
  s.samplePath = dir.write("s.csv", "x,y,z\n0,0,1\n");
  // The x resolution of 0 is the first fault. Each later step mends the previous fault before
  // adding its own, so each error can be traced to one setting.
  s.grid = {"0", "4", "0", "3", "0", "0.5"};
  s.radius = "2";
  EXPECT_THROW(computeIdw(s), SettingsError);
  s.grid.resx = "0.5";
  s.npts = "8.0";
  EXPECT_THROW(computeIdw(s), NumberError);
  s.npts = "8";
  s.samplePath = "missing.csv";
  EXPECT_THROW(computeIdw(s), FileError);
}

}  // namespace
}  // namespace tarvolin
