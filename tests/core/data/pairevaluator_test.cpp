// The grid path of the pair evaluation against the pair table: the same counts, mean
// distances and gammas bit for bit, on sample sets chosen for their awkward geometry.
#include "data/pairevaluator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "support/case_names.h"
#include "support/reference.h"
#include "support/study_fixture.h"

using namespace tarvolin;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Equal counts, and mean distance and gamma equal bit for bit (NaN gammas included).
::testing::AssertionResult sameLag(const LagValue& a, const LagValue& b) {
  if (a.count == b.count && sameBits(a.meanDistance, b.meanDistance) &&
      a.gamma.has_value() == b.gamma.has_value() && (!a.gamma || sameBits(*a.gamma, *b.gamma)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "count " << a.count << " vs " << b.count << ", mean " << a.meanDistance << " vs "
         << b.meanDistance << ", gamma " << a.gamma.value_or(-1) << " vs " << b.gamma.value_or(-1);
}

SampleRecord sample(double x, double y, double z1, double z2) { return {x, y, z1, z2, 0.0, 0.0}; }

struct SampleSet {
  std::string what;
  SampleTable (*make)();
};

SampleTable uniform() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> c(0, 100), z(0, 50);
  SampleTable t;
  for (int k = 0; k < 2500; ++k) t.push_back(sample(c(rng), c(rng), z(rng), z(rng)));
  return t;
}

// Whole coordinates on a 41 x 41 lattice: many coincident samples, distances exactly on
// whole window ends and azimuths exactly 0, 45, 90 and 135.
SampleTable integerLattice() {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> c(0, 40);
  std::uniform_real_distribution<double> z(0, 50);
  SampleTable t;
  for (int k = 0; k < 2500; ++k) t.push_back(sample(c(rng), c(rng), z(rng), z(rng)));
  return t;
}

// Blank cells read as NaN: coordinates and values missing here and there, and two samples
// with an infinite coordinate.
SampleTable missingParts() {
  SampleTable t = integerLattice();
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::size_t> pick(0, t.size() - 1);
  for (int k = 0; k < 120; ++k) t[pick(rng)][kX] = kNaN;
  for (int k = 0; k < 120; ++k) t[pick(rng)][kY] = kNaN;
  for (int k = 0; k < 120; ++k) t[pick(rng)][kZ1] = kNaN;
  for (int k = 0; k < 60; ++k) t[pick(rng)][kZ2] = kNaN;
  t[pick(rng)][kX] = kInf;
  t[pick(rng)][kY] = -kInf;
  return t;
}

// Transects 10 apart and tight clusters of coincident samples: crowded cells.
SampleTable clustered() {
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> along(0, 200), z(0, 50);
  std::uniform_int_distribution<int> line(0, 8);
  SampleTable t;
  for (int k = 0; k < 2500; ++k) {
    if (k % 5 == 0)
      t.push_back(sample(50 + 30 * (k % 3), 120, z(rng), z(rng)));
    else
      t.push_back(sample(10.0 * line(rng), std::round(along(rng)), z(rng), z(rng)));
  }
  return t;
}

// Map coordinates in metres far from the origin: differences lose the low digits.
SampleTable projected() {
  std::mt19937 rng(15);
  std::uniform_real_distribution<double> c(0, 800), z(0, 50);
  SampleTable t;
  for (int k = 0; k < 2500; ++k) t.push_back(sample(612345.25 + c(rng), 5.1e6 + c(rng), z(rng), z(rng)));
  return t;
}

// Every sample on one west-east line: a grid one row high.
SampleTable collinear() {
  std::mt19937 rng(16);
  std::uniform_int_distribution<int> c(0, 3000);
  std::uniform_real_distribution<double> z(0, 50);
  SampleTable t;
  for (int k = 0; k < 2000; ++k) t.push_back(sample(c(rng), 3, z(rng), z(rng)));
  return t;
}

// The queries: random windows, whole-number windows on the lattice's ties, long narrow
// windows that never reach the cap, the map's cells, and windows reaching below distance 0.
std::vector<LagQuery> queries(double diag, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<LagQuery> out;
  const double angles[] = {0, 45, 90, 135, 180};
  const double tolerances[] = {90, 45, 22.5, 10, 2, 0.5, 0};
  for (int k = 0; k < 80; ++k) {
    const double h = diag * u(rng);
    out.push_back({h, 180 * u(rng), h * 0.5 * u(rng), tolerances[k % 7], 2 + k % 2});
  }
  for (int k = 0; k < 80; ++k) {
    const double h = std::round(diag * u(rng) / 2);
    const double tol = k % 4 == 0 ? 0.0 : std::round(h / (2 + k % 3)) + (k % 5 == 0 ? 0.5 : 0.0);
    out.push_back({h, angles[k % 5], tol, tolerances[(k / 5) % 7], 2});
  }
  for (int k = 0; k < 40; ++k)
    out.push_back({diag * (0.6 + 0.4 * u(rng)), 180 * u(rng), diag * 0.01 * u(rng), k % 2 ? 2.0 : 90.0, 2});
  const double incrtol = diag / 70;
  for (int lin = 0; lin <= 25; lin += 5)
    for (int col = 0; col <= 50; col += 7) {
      const PairGeometry g = pairGeometry(0, 0, (col - 25) * incrtol * 2, (lin - 25) * incrtol * 2);
      if (g.distance != 0) out.push_back({g.distance, g.azimuth, incrtol, 22.5, 2});
    }
  for (int k = 0; k < 10; ++k)
    out.push_back({diag * 0.01 * k, 90.0 * (k % 3), diag * 0.02, k % 2 ? 0.0 : 90.0, 2});
  return out;
}

struct PairPaths : ::testing::TestWithParam<SampleSet> {};

TEST_P(PairPaths, GridEqualsTableBitForBit) {
  SampleTable samples = GetParam().make();
  PairEvaluator table, grid;
  table.build(samples, PairPath::Table);
  grid.build(samples, PairPath::Grid);
  ASSERT_TRUE(table.usesTable());
  ASSERT_FALSE(grid.usesTable());
  ASSERT_EQ(grid.size(), table.size());

  double xmin = kInf, xmax = -kInf, ymin = kInf, ymax = -kInf;
  for (const SampleRecord& s : samples)
    if (std::isfinite(s[kX]) && std::isfinite(s[kY])) {
      xmin = std::min(xmin, s[kX]);
      xmax = std::max(xmax, s[kX]);
      ymin = std::min(ymin, s[kY]);
      ymax = std::max(ymax, s[kY]);
    }
  std::mt19937 rng(99);
  const std::vector<LagQuery> qs = queries(std::hypot(xmax - xmin, ymax - ymin), rng);
  int capped = 0, partial = 0;
  for (std::size_t k = 0; k < qs.size(); ++k) {
    if (k == qs.size() / 2) {
      // An indicator run: both read their differences from the rewritten column.
      for (SampleRecord& s : samples) s[kIndicatorContinuous] = s[kZ1] <= 25 ? 1.0 : 0.0;
      table.rewriteDifferences(kIndicatorContinuous);
      grid.rewriteDifferences(kIndicatorContinuous);
    }
    const LagValue want = table.evaluate(qs[k], samples);
    ASSERT_TRUE(sameLag(grid.evaluate(qs[k], samples), want))
        << "query " << k << ": h " << qs[k].h << " tol " << qs[k].tolerance << " angle " << qs[k].angle
        << " +- " << qs[k].angleTolerance;
    capped += want.count == kMaxPairsPerLag ? 1 : 0;
    partial += want.count > 0 && want.count < kMaxPairsPerLag ? 1 : 0;
  }
  // The set exercises both lags stopped by the cap and lags that scan every pair.
  EXPECT_GE(capped, 5);
  EXPECT_GE(partial, 5);
}

INSTANTIATE_TEST_SUITE_P(
    SampleSets, PairPaths,
    ::testing::Values(SampleSet{"uniform", uniform},
                      SampleSet{"integer lattice with coincident samples", integerLattice},
                      SampleSet{"missing coordinates and values", missingParts},
                      SampleSet{"transects and clusters", clustered},
                      SampleSet{"projected coordinates", projected}, SampleSet{"all on one line", collinear}),
    tarvolin::testing::NamedByWhat());

TEST(PairEvaluator, RecordsAndDifferencesAreTheTables) {
  SampleTable samples = missingParts();
  samples.resize(60);
  PairEvaluator table, grid;
  table.build(samples, PairPath::Table);
  grid.build(samples, PairPath::Grid);
  const std::vector<PairRecord> want = reference::pairRecords(table, samples);
  const std::vector<PairRecord> got = reference::pairRecords(grid, samples);
  ASSERT_EQ(got.size(), 60u * 59 / 2);
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].i, want[k].i);
    EXPECT_EQ(got[k].j, want[k].j);
    EXPECT_TRUE(sameBits(got[k].distance, want[k].distance)) << k;
    EXPECT_TRUE(sameBits(got[k].diff2, want[k].diff2)) << k;
  }
  // Windows that no pair can meet, and sets with no pair at all.
  for (const LagQuery& q : {LagQuery{5, 0, -1, 90, 2}, LagQuery{kNaN, 0, 1, 90, 2},
                            LagQuery{5, kNaN, 1, 10, 2}, LagQuery{-3, 0, 1, 90, 2}, LagQuery{5, 0, 1, -5, 2}})
    EXPECT_TRUE(sameLag(grid.evaluate(q, samples), table.evaluate(q, samples)));
  // An infinite window end takes the pairs with an infinite coordinate too.
  const LagQuery endless{5, 0, kInf, 90, 2};
  EXPECT_TRUE(sameLag(grid.evaluate(endless, samples), table.evaluate(endless, samples)));
  grid.rewriteDifferences(kIndicatorCategorical);
  EXPECT_EQ(grid.diff1Column(), kIndicatorCategorical);
  EXPECT_EQ(grid.diff2Column(), kIndicatorCategorical);
  grid.build(samples, PairPath::Grid);
  EXPECT_EQ(grid.diff1Column(), kZ1);  // a new study starts from the attribute again
  PairEvaluator none;
  none.build({}, PairPath::Grid);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.evaluate({5, 0, 5, 90, 2}, {}).count, 0);
  none.build({sample(kNaN, 1, 1, 1), sample(2, kNaN, 1, 1)}, PairPath::Grid);
  EXPECT_EQ(none.evaluate({5, 0, 5, 90, 2}, {sample(kNaN, 1, 1, 1), sample(2, kNaN, 1, 1)}).count, 0);
}

// Above the table's size the study loads, in memory linear in the samples, where the table
// (more than 2^32 pairs) would be refused.
TEST(PairEvaluator, LargeSetsUseLinearMemory) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> c(0, 1000), z(0, 50);
  SampleTable samples;
  for (int k = 0; k < 100000; ++k) samples.push_back(sample(c(rng), c(rng), z(rng), z(rng)));
  PairEvaluator e;
  e.build(samples);
  EXPECT_FALSE(e.usesTable());
  EXPECT_EQ(e.size(), std::size_t{100000} * 99999 / 2);
  EXPECT_LT(e.bytesUsed(), std::size_t{100000} * 100);
  for (const LagQuery& q : {LagQuery{35, 0, 17, 90, 2}, LagQuery{350, 30, 17, 10, 3},
                            LagQuery{7.5, 0, 2.5, 90, 2}, LagQuery{40, 45, 5, 5, 3}})
    EXPECT_TRUE(
        sameLag(e.evaluate(q, samples), reference::evaluateWalk(samples, q, q.lcol == 3 ? kZ2 : kZ1)));
  EXPECT_EQ(e.at(e.size() - 1, samples).i, 99998u);
  EXPECT_EQ(e.at(e.size() - 1, samples).j, 99999u);
  EXPECT_EQ(e.at(99999, samples).i, 1u);
  EXPECT_EQ(e.at(99999, samples).j, 2u);
}

}  // namespace
