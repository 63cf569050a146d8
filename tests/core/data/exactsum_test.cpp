// The exact sum: hand-worked cases where a running sum of reals loses terms or rounds twice,
// the edges of the number range, and independence from the order and grouping of the terms;
// and the fixed-point units of the squares summed over every pair.
#include "data/exactsum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "data/fixedsum.h"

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

// The fixed-point units of a square: sq 2^shift exactly, for the band's edges and for squares
// spread over its 74 binades, whatever the largest square.
TEST(SquareBand, UnitsAreTheSquareScaledExactly) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> binade(-73, 0);
  for (const double largest : {1.0, 3.0e-7, 2.5e6, std::ldexp(1.0, -899), std::ldexp(1.7, 900), 0.1}) {
    const SquareBand band = SquareBand::of(largest);
    ASSERT_GT(band.above, 0) << largest;
    std::vector<double> squares = {band.lowest, std::nextafter(band.above, 0.0), largest,
                                   std::nextafter(band.lowest, band.above)};
    for (int k = 0; k < 2000; ++k)
      squares.push_back(std::ldexp(mantissa(rng), std::ilogb(largest) + binade(rng)));
    for (const double sq : squares) {
      if (!band.takes(sq)) continue;
      // The reference: the significand shifted by the exponent, in whole 128-bit words.
      int e = 0;
      const double m = std::frexp(sq, &e);  // sq = m 2^e, m in [0.5, 1)
      const auto whole = static_cast<std::uint64_t>(std::ldexp(m, 53));
      const int s = e - 53 + band.shift;
      ASSERT_GE(s, 0);
      const Uint128 want = static_cast<Uint128>(whole) << s;
      const Uint128 got = band.units(sq);
      EXPECT_TRUE(got == want) << "square " << sq << " of band " << largest;
    }
  }
}
