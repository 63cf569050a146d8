// The kriging system's factorisation in blocks: the numbers of Eigen's own factorisation bit for
// bit, a report after each block, and a stop between blocks.
#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <random>
#include <vector>

#include "kriging/kriging.h"
#include "kriging/system.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using kriging_detail::choleskyInPlace;
using test_support::randomConfig;

// A symmetric positive definite matrix in the lower triangle, with garbage above it.
Eigen::MatrixXd spdMatrix(Eigen::Index n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Eigen::MatrixXd a(n, n);
  for (Eigen::Index j = 0; j < n; ++j)
    for (Eigen::Index i = 0; i < n; ++i) a(i, j) = u(random);
  Eigen::MatrixXd m = a * a.transpose() + 0.5 * Eigen::MatrixXd::Identity(n, n);
  for (Eigen::Index j = 1; j < n; ++j)
    for (Eigen::Index i = 0; i < j; ++i) m(i, j) = 1e300;
  return m;
}

TEST(Factorisation, EqualsEigensLltBitForBitAtEverySize) {
  // Unblocked below 32, then blocks of 8 to 128 columns with a last, shorter one.
  for (const Eigen::Index n : {1, 5, 31, 32, 100, 257, 1100}) {
    Eigen::MatrixXd ours = spdMatrix(n, static_cast<unsigned>(n));
    Eigen::MatrixXd theirs = ours;
    Eigen::LLT<Eigen::Ref<Eigen::MatrixXd>, Eigen::Lower> llt(theirs);
    std::vector<Eigen::Index> reports;
    const double rcond = choleskyInPlace(ours, [&](Eigen::Index k) { reports.push_back(k); });
    ASSERT_EQ(llt.info(), Eigen::Success);
    EXPECT_EQ(rcond, llt.rcond()) << n;
    for (Eigen::Index j = 0; j < n; ++j)
      for (Eigen::Index i = j; i < n; ++i) ASSERT_EQ(ours(i, j), theirs(i, j)) << n << ": " << i << ", " << j;
    if (n >= 32) {
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.back(), n);
      EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    }
  }
  // Not positive definite: no factor, a condition of 0.
  Eigen::MatrixXd singular = Eigen::MatrixXd::Ones(40, 40);
  singular(39, 39) = -1;
  EXPECT_EQ(choleskyInPlace(singular, {}), 0.0);
}

struct StopHere {};

// The system's build and factorisation report their work from the start and stop between
// blocks when the report throws; the kriging is the same with or without the reports.
TEST(Factorisation, TheSystemReportsAsItGoesAndStops) {
  const KrigingConfig c = randomConfig(600, 3, ModelKind::Exponential, 1.0, 3.0);
  std::vector<double> fractions;
  const OrdinaryKriging reported(c, [&](long long done, long long total) {
    fractions.push_back(static_cast<double>(done) / static_cast<double>(total));
  });
  ASSERT_GE(fractions.size(), 10u);
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_GT(fractions.back(), 0.99);
  const OrdinaryKriging quiet(c);
  const std::vector<double> xs = {0.5, 3.3, 7.9}, ys(700, 5.0);
  long long nodesReported = 0;
  const KrigingGrid a =
      reported.estimateGrid(xs, ys, [&](long long done, long long) { nodesReported = done; });
  const KrigingGrid b = quiet.estimateGrid(xs, ys);
  EXPECT_GT(nodesReported, 0);  // blocks of nodes report too
  EXPECT_EQ(a.estimate, b.estimate);
  EXPECT_EQ(a.variance, b.variance);

  for (const std::size_t stopAt : {std::size_t{1}, std::size_t{6}, fractions.size() - 1}) {
    std::size_t reports = 0;
    EXPECT_THROW(OrdinaryKriging(c,
                                 [&](long long, long long) {
                                   if (++reports == stopAt) throw StopHere{};
                                 }),
                 StopHere);
    EXPECT_EQ(reports, stopAt);
  }

  // The cross-validation's inverse reports too, and stops likewise.
  LeaveOneOut loo(c);
  std::vector<double> looFractions;
  loo.prepare([&](long long done, long long total) {
    looFractions.push_back(static_cast<double>(done) / static_cast<double>(total));
  });
  EXPECT_GT(looFractions.size(), fractions.size());
  EXPECT_GE(*std::max_element(looFractions.begin(), looFractions.end()), 0.5);
  LeaveOneOut stopped(c);
  std::size_t reports = 0;
  EXPECT_THROW(stopped.prepare([&](long long done, long long total) {
    if (2 * done >= total && ++reports == 2) throw StopHere{};  // in the inverse
  }),
               StopHere);
  EXPECT_EQ(stopped.predictPoint(7).estimate, loo.predictPoint(7).estimate);
}

}  // namespace
}  // namespace tarvolin
