/*
 * Checks the samples read from csv text, the table of pairs built over them, and the lag
 * evaluation that runs on that table. A Study made from csv text holds both: listsamp has the
 * samples, and listdistang gives pair k only when that sample table is passed along with it. Small
 * hand-worked tables fix the pair order, signs and azimuths, and a large random one compares the
 * evaluation with a reference walk.
 */
#include "data/pairs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/errors.h"
#include "support/reference.h"
#include "support/study_fixture.h"

using namespace tarvolin;
using tarvolin::testing::studyFromText;

TEST(SampleTable, ThreeColumnFileCopiesZ1IntoZ2AndWrongCountsAreRefused) {
  Study s = studyFromText("x,y,z\n0,0,1\n3,4,5\n");
  ASSERT_EQ(s.listsamp.size(), 2u);
  EXPECT_EQ(s.listsamp[1], (SampleRecord{3, 4, 5, 5, 0, 0}));
  // Differences are second sample minus first: 5 - 1 = 4 here, and 7 - 10 = -3 in the four-column
  // case below.
  const PairRecord p = s.listdistang.at(0, s.listsamp);
  EXPECT_EQ(p.diff1, 4.0);
  EXPECT_EQ(p.diff2, p.diff1);
  EXPECT_EQ(p.distance, 5.0);

  Study four = studyFromText("x,y,z1,z2\n0,0,1,10\n3,4,5,7\n");
  EXPECT_EQ(four.listdistang.at(0, four.listsamp).diff2, -3.0);

  EXPECT_THROW(makeSampleTable(parseTable("a,b\n1,2\n", "f")), ColumnCountError);
  EXPECT_THROW(makeSampleTable(parseTable("a,b,c,d,e\n1,2,3,4,5\n", "f")), ColumnCountError);
  EXPECT_NO_THROW(makeSampleTable(parseTable("a,b\n", "f")));  // no rows: no column check
  EXPECT_STREQ(ColumnCountError().what(), "\nWrong number of columns of the input csv file");
}

TEST(PairTable, OrderCountsAndAzimuths) {
  // Samples: origin, south of it, west of it, on the origin again.
  Study s = studyFromText("x,y,z\n0,0,1\n0,-2,2\n-3,0,4\n0,0,8\n");
  ASSERT_EQ(s.listdistang.size(), 6u);
  struct Expect {
    std::uint32_t i, j;
    double distance, azimuth;
  };
  // Azimuths run clockwise from north, folded into 0 to 180: sample 2 lies west of the origin, at
  // 270, and so reads 90, while due south stays 180. The 0 for pair (1, 2) is only a filler, which
  // the loop skips at k = 3.
  const Expect e[] = {{0, 1, 2, 180}, {0, 2, 3, 90}, {0, 3, 0, 0}, {1, 2, std::sqrt(13.0), 0},
                      {1, 3, 2, 0},   {2, 3, 3, 90}};
  for (std::size_t k = 0; k < 6; ++k) {
    const PairRecord p = s.listdistang.at(k, s.listsamp);
    EXPECT_EQ(p.i, e[k].i);
    EXPECT_EQ(p.j, e[k].j);
    EXPECT_DOUBLE_EQ(p.distance, e[k].distance);
    if (k != 3) {
      EXPECT_DOUBLE_EQ(p.azimuth, e[k].azimuth) << k;
    }
  }
  // From (0, -2) to (-3, 0) the bearing is about -56.3, which folds to 123.7.
  EXPECT_NEAR(s.listdistang.at(3, s.listsamp).azimuth, 180 - std::atan2(3.0, 2.0) * 180 / M_PI, 1e-12);
  EXPECT_EQ(studyFromText("x,y,z\n0,0,1\n").listdistang.size(), 0u);
  EXPECT_EQ(studyFromText("x,y,z\n").listdistang.size(), 0u);
}

// The evaluation over the bucketed table must equal a plain in-order walk bit for bit,
// including the cap of 1000 pairs, ties at the window ends and both angle windows.
TEST(PairTable, FastEvaluationEqualsPlainWalk) {
  std::mt19937 rng(20240601);
  std::uniform_real_distribution<double> coord(0, 100), value(0, 50);
  std::string csv = "x,y,z1,z2\n";
  for (int k = 0; k < 700; ++k) {
    // Whole coordinates give many pairs exactly at window ends and on the 0/180 seam.
    const bool grid = k % 3 == 0;
    const double x = grid ? std::floor(coord(rng) / 5) * 5 : coord(rng);
    const double y = grid ? std::floor(coord(rng) / 5) * 5 : coord(rng);
    csv += fmt::format("{},{},{},{}\n", x, y, value(rng), value(rng));
  }
  Study s = studyFromText(csv);
  s.listsamp[5][kIndicatorContinuous] = 1.0;
  const std::vector<PairRecord> plain = reference::pairRecords(s.listdistang, s.listsamp);
  std::uniform_real_distribution<double> hdist(0.5, 120), adist(0, 180), tdist(0, 90);
  for (int q = 0; q < 400; ++q) {
    LagQuery lq;
    // A whole lag of 20 gets tolerance 5, a window from 15 to 25, whose ends are distances the
    // lattice samples can have.
    lq.h = q % 4 == 0 ? std::round(hdist(rng)) : hdist(rng);
    lq.tolerance = q % 4 == 0 ? std::round(lq.h / 4) : lq.h / 5;
    lq.angle = q % 5 == 0 ? 0.0 : (q % 5 == 1 ? 90.0 : adist(rng));
    lq.angleTolerance = q % 3 == 0 ? 90.0 : (q % 3 == 1 ? 10.0 : tdist(rng));
    lq.lcol = q % 7 == 0 ? 3 : 2;
    if (q == 200) s.listdistang.rewriteDifferences(kIndicatorContinuous);
    // The plain records were taken before the differences were rewritten, so from query 200 on
    // they are read afresh.
    const std::vector<PairRecord> ref = q >= 200 ? reference::pairRecords(s.listdistang, s.listsamp) : plain;
    const LagValue fast = s.listdistang.evaluate(lq, s.listsamp);
    const LagValue slow = reference::evaluatePlain(ref, lq, lq.lcol == 3);
    ASSERT_EQ(fast.count, slow.count) << q;
    ASSERT_EQ(fast.meanDistance, slow.meanDistance) << q;
    ASSERT_EQ(fast.gamma.has_value(), slow.gamma.has_value()) << q;
    if (fast.gamma) {
      ASSERT_EQ(*fast.gamma, *slow.gamma) << q;
    }
  }
}

TEST(PairTable, RefusesTablesItCannotHold) {
  EXPECT_LE(static_cast<double>(PairTable::bytesNeeded(5000)) / (5000.0 * 4999 / 2), 48.0);
  // This makes about 5 billion pairs. The refusal must be a SettingsError, so a failed allocation
  // would not pass.
  SampleTable many(100000, SampleRecord{0, 0, 0, 0, 0, 0});
  PairTable t;
  EXPECT_THROW(t.build(many), SettingsError);
}
