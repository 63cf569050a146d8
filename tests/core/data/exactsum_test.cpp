// The exact sum: hand-worked cases where a running sum of reals loses terms or rounds twice,
// the edges of the number range, and independence from the order and grouping of the terms.
#include "data/exactsum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace tarvolin;

namespace {

double sumOf(const std::vector<double>& terms) {
  ExactSum s;
  for (double t : terms) s.add(t);
  return s.value();
}

}  // namespace

TEST(ExactSum, RoundsTheExactSumOnce) {
  const double big = std::ldexp(1.0, 53), tiny = std::numeric_limits<double>::denorm_min();
  const double max = std::numeric_limits<double>::max();
  struct Case {
    std::vector<double> terms;
    double want;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{0.0, 0.0}, 0.0},
      {{big, 1, 1}, big + 2},                     // a running sum keeps 2^53
      {{big, 1}, big},                            // a tie goes to the even neighbour
      {{big + 2, 1}, big + 4},                    // ... from either side
      {{big, 1, std::ldexp(1.0, -60)}, big + 2},  // just above the tie rounds up
      {{0.1, 0.2, 0.3}, 0.6},                     // a running sum gives 0.6000000000000001
      {{tiny, tiny, tiny}, 3 * tiny},             // the smallest subnormals
      {{std::ldexp(1.0, -1022), tiny}, std::ldexp(1.0, -1022) + tiny},
      {{max, std::ldexp(1.0, 970)}, std::numeric_limits<double>::infinity()},  // beyond the largest
      {{max, std::ldexp(1.0, 969)}, max},                                      // below half an ulp: stays
      {{1e300, 1e-300, 1e300}, 2e300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terms.size());
    EXPECT_EQ(sumOf(c.terms), c.want);
  }
  EXPECT_TRUE(std::isinf(sumOf({1, std::numeric_limits<double>::infinity()})));
  EXPECT_TRUE(std::isnan(sumOf({1, std::numeric_limits<double>::quiet_NaN()})));
  EXPECT_TRUE(std::isnan(sumOf({1, -2})));
}

TEST(ExactSum, MatchesAWiderRunningSumAndIgnoresOrderAndGrouping) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int trial = 0; trial < 20; ++trial) {
    // Terms within two binades: their sum is exact in the 64-bit significand of long double,
    // so rounding that once gives the correctly rounded sum.
    std::vector<double> narrow;
    long double wide = 0;
    for (int k = 0; k < 200; ++k) {
      narrow.push_back(unit(rng));
      wide += narrow.back();
    }
    EXPECT_EQ(sumOf(narrow), static_cast<double>(wide));

    // Terms over the whole range: any order, and any split into merged parts, gives one value.
    std::vector<double> spread;
    for (int k = 0; k < 300; ++k) spread.push_back(std::ldexp(unit(rng), exponent(rng)));
    const double want = sumOf(spread);
    std::shuffle(spread.begin(), spread.end(), rng);
    EXPECT_EQ(sumOf(spread), want);
    ExactSum a, b;
    for (std::size_t k = 0; k < spread.size(); ++k) (k % 3 == 0 ? a : b).add(spread[k]);
    b.merge(a);
    EXPECT_EQ(b.value(), want);
  }
}
