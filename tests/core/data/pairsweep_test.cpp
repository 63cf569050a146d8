// The sweep over every pair against a plain walk over all pairs: the same counts, mean
// distances and gammas bit for bit, for any number of threads and any order of the samples,
// on sample sets chosen for their awkward geometry.
#include "data/pairsweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "data/pairevaluator.h"
#include "support/reference.h"

using namespace tarvolin;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

::testing::AssertionResult sameLags(const std::vector<LagValue>& a, const std::vector<LagValue>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " lags";
  for (std::size_t k = 0; k < a.size(); ++k) {
    const bool same = a[k].count == b[k].count && sameBits(a[k].meanDistance, b[k].meanDistance) &&
                      a[k].gamma.has_value() == b[k].gamma.has_value() &&
                      (!a[k].gamma || sameBits(*a[k].gamma, *b[k].gamma));
    if (!same)
      return ::testing::AssertionFailure()
             << "lag " << k << ": count " << a[k].count << " vs " << b[k].count << ", mean "
             << a[k].meanDistance << " vs " << b[k].meanDistance << ", gamma " << a[k].gamma.value_or(-1)
             << " vs " << b[k].gamma.value_or(-1);
  }
  return ::testing::AssertionSuccess();
}

SampleRecord sample(double x, double y, double z) { return {x, y, z, z, 0.0, 0.0}; }

// 600 samples: uniform; on a whole-number lattice (coincident samples, distances exactly on
// window ends, azimuths exactly 0, 45, 90, 135); with missing and infinite parts; on two lines;
// uniform with values from 2^-300 to 2^300 (squared differences over far more binades than a
// fixed-point sum takes) and some samples a hair's breadth apart.
SampleTable sampleSet(int which) {
  std::mt19937 rng(static_cast<unsigned>(40 + which));
  std::uniform_real_distribution<double> c(0, 100), z(0, 50);
  std::uniform_int_distribution<int> lattice(0, 20);
  SampleTable t;
  for (int k = 0; k < 600; ++k) {
    if (which == 0) t.push_back(sample(c(rng), c(rng), z(rng)));
    if (which == 1 || which == 2) t.push_back(sample(lattice(rng), lattice(rng), z(rng)));
    if (which == 3) t.push_back(k % 2 ? sample(5, c(rng), z(rng)) : sample(c(rng), 0, z(rng)));
    if (which == 4) {
      const double x = c(rng), y = c(rng);
      t.push_back(sample(x, y, std::ldexp(z(rng), static_cast<int>(z(rng) * 12) - 300)));
      if (k % 50 == 0) t.push_back(sample(std::nextafter(x, 200.0), y + 1e-13, z(rng)));
    }
  }
  if (which == 2) {
    std::uniform_int_distribution<std::size_t> pick(0, t.size() - 1);
    for (int k = 0; k < 30; ++k) t[pick(rng)][kX] = kNaN;
    for (int k = 0; k < 30; ++k) t[pick(rng)][kY] = kNaN;
    for (int k = 0; k < 30; ++k) t[pick(rng)][kZ1] = kNaN;
    t[pick(rng)][kX] = kInf;
    t[pick(rng)][kY] = -kInf;
  }
  return t;
}

std::vector<LagQuery> lags(double increment, double tolerance, double angle, double angleTolerance, int n) {
  std::vector<LagQuery> q;
  for (int k = 1; k <= n; ++k) q.push_back({k * increment, angle, tolerance, angleTolerance, 2, kEveryPair});
  return q;
}

// Many narrow windows whose azimuth bounds lie a hair apart, so that the bounds crossing one
// cell of the sweep's (distance, azimuth) grid are too many to split it by.
std::vector<LagQuery> crowdedBounds() {
  std::vector<LagQuery> q;
  for (int k = 0; k < 600; ++k) q.push_back({10, 40 + k * 0.0005, 5, 1, 2, kEveryPair});
  return q;
}

// Cells of a size x size map with this step, as the semivariogram map asks them.
std::vector<LagQuery> mapCells(double tolerance, double angleTolerance, int size = 9, double step = 4) {
  std::vector<LagQuery> q;
  const int half = size / 2;
  for (int lin = 0; lin <= half; ++lin)
    for (int col = 0; col < size; ++col) {
      const PairGeometry g = pairGeometry(0, 0, (col - half) * step, (lin - half) * step);
      if (g.distance > 0) q.push_back({g.distance, g.azimuth, tolerance, angleTolerance, 2, kEveryPair});
    }
  return q;
}

}  // namespace

TEST(EveryPair, SweepMatchesThePlainWalkForAnyThreadsAndOrder) {
  struct QuerySet {
    const char* what;
    std::vector<LagQuery> queries;
  };
  const QuerySet sets[] = {
      {"omnidirectional lags sharing their ends", lags(4, 2, 0, 90, 12)},
      {"lags with gaps", lags(5, 2, 30, 90, 10)},
      {"direction 45 +- 22.5", lags(4, 2, 45, 22.5, 12)},
      {"direction 0 +- 0", lags(1, 0.5, 0, 0, 20)},
      {"direction 90 +- 10", lags(3, 1.5, 90, 10, 15)},
      {"direction 175 +- 10, across 0 and 180", lags(3, 1.5, 175, 10, 15)},
      {"direction 100 +- 3", lags(2, 1, 100, 3, 20)},
      {"map cells, omnidirectional", mapCells(2, 90)},
      {"map cells, 22.5", mapCells(3, 22.5)},
      {"15 x 15 map cells, 10", mapCells(4, 10, 15, 2)},
      {"15 x 15 map cells, 60, tolerance 0.5", mapCells(0.5, 60, 15, 3.5)},
      {"600 windows with their azimuth bounds a hair apart", crowdedBounds()},
      {"a window without ends", {{5, 0, kInf, 90, 2, kEveryPair}, {5, 0, 2, 90, 2, kEveryPair}}},
      {"empty windows", {{5, 0, -1, 90, 2, kEveryPair}, {kNaN, 0, 1, 90, 2, kEveryPair}}},
  };
  for (int which = 0; which < 5; ++which) {
    const SampleTable samples = sampleSet(which);
    SampleTable reversed(samples.rbegin(), samples.rend());
    SampleTable shuffled = samples;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
    for (const QuerySet& s : sets) {
      SCOPED_TRACE(testing::Message() << "set " << which << ": " << s.what);
      const std::vector<LagValue> want = reference::evaluateEveryPairWalk(samples, s.queries, kZ1);
      EXPECT_TRUE(sameLags(evaluateEveryPair(samples, s.queries, kZ1, {}, 1), want));
      EXPECT_TRUE(sameLags(evaluateEveryPair(samples, s.queries, kZ1, {}, 2), want));
      EXPECT_TRUE(sameLags(evaluateEveryPair(reversed, s.queries, kZ1, {}, 3), want));
      EXPECT_TRUE(sameLags(evaluateEveryPair(shuffled, s.queries, kZ1), want));
    }
  }
}

// With samples dense enough for the sweep's cells to be small beside the windows, the sweep
// leaves out whole steps of cells whose pairs no window with a direction can take: none that a
// window takes is lost, near the 0/180 seam and at the ends of a lone far window too.
TEST(EveryPair, DirectionalSweepLeavesOutOnlyPairsNoWindowTakes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> c(0, 100), z(0, 50);
  SampleTable samples;
  for (int k = 0; k < 4000; ++k) samples.push_back(sample(c(rng), c(rng), z(rng)));
  const std::vector<LagQuery> sets[] = {
      {{41, 30, 1, 20, 2, kEveryPair}}, {{20, 0, 0.5, 0.5, 2, kEveryPair}, {30, 90, 0.5, 0.5, 2, kEveryPair}},
      lags(3, 1.5, 175, 10, 15),        lags(2, 1, 100, 3, 20),
      lags(4, 2, 45, 22.5, 12),
  };
  for (const std::vector<LagQuery>& q : sets) {
    SCOPED_TRACE(testing::Message() << "direction " << q.front().angle << " +- " << q.front().angleTolerance);
    EXPECT_TRUE(sameLags(evaluateEveryPair(samples, q, kZ1, {}, 2),
                         reference::evaluateEveryPairWalk(samples, q, kZ1)));
  }
}

TEST(EveryPair, BothPathsOfTheEvaluatorAnswerByTheSweep) {
  const SampleTable samples = sampleSet(0);
  PairEvaluator table, grid;
  table.build(samples, PairPath::Table);
  grid.build(samples, PairPath::Grid);
  for (const LagQuery& q : lags(7, 3.5, 60, 30, 8)) {
    const std::vector<LagValue> want = reference::evaluateEveryPairWalk(samples, {q}, kZ1);
    EXPECT_TRUE(sameLags({table.evaluate(q, samples)}, want));
    EXPECT_TRUE(sameLags({grid.evaluate(q, samples)}, want));
  }
}

TEST(EveryPair, ProgressReachesTheEndAndItsExceptionStopsTheSweep) {
  const SampleTable samples = sampleSet(0);
  long long last = -1, total = 0;
  evaluateEveryPair(samples, lags(4, 2, 0, 90, 10), kZ1, [&](long long done, long long all) {
    EXPECT_GE(done, last);  // never backwards
    last = done;
    total = all;
  });
  EXPECT_EQ(last, total);
  struct Stop {};
  for (unsigned threads : {1u, 2u})
    EXPECT_THROW(
        evaluateEveryPair(
            samples, lags(4, 2, 0, 90, 10), kZ1, [](long long, long long) { throw Stop{}; }, threads),
        Stop);
}
