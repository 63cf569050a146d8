// Sequential Gaussian simulation: the samples honoured, the realisations reproducible and
// divisible, the refusals, and statistical checks over many realisations with fixed seeds.
#include "estimate/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kriging/kriging.h"
#include "platform/errors.h"

namespace tarvolin {
namespace {

// The third number is the total sill, nugget included. It stays at 1 because normal scores have
// unit variance, so a nugget passed here takes its share of that 1 instead of adding to it.
FittedModel scoreModel(double range, double nugget = 0.0, TransformKind t = TransformKind::NormalScore) {
  return FittedModel{"Spherical", ModelKind::Spherical, 1.0, range, nugget, 0.5, {}, t, kTypeTraditional, {}};
}

// A grid of n x n nodes one unit apart: xs 0 .. n - 1, ys n .. 1.
struct TestGrid {
  GridGeometry g;
  KrigingNodes nodes;
};
TestGrid grid(int n) {
  TestGrid t;
  t.g.xmin = 0;
  t.g.xmax = n;
  t.g.ymin = 0;
  t.g.ymax = n;
  t.g.resx = t.g.resy = 1;
  t.g.ncols = t.g.nlins = n;
  t.nodes = krigingNodes(t.g);
  return t;
}

// `count` samples on distinct nodes of an n x n grid, values skewed (lognormal-like), fixed seed.
PointSet samplesOnNodes(int n, int count, unsigned seed = 7) {
  std::mt19937_64 rng(seed);
  PointSet p;
  std::map<std::pair<int, int>, bool> used;
  // Draws until count distinct nodes are filled, so count must not exceed n * n or the loop never
  // ends.
  while (static_cast<int>(p.size()) < count) {
    const int c = static_cast<int>(rng() % static_cast<unsigned>(n)),
              r = static_cast<int>(rng() % static_cast<unsigned>(n));
    if (used[{r, c}]) continue;
    used[{r, c}] = true;
    p.x.push_back(c);
    p.y.push_back(n - r);
    // The top 53 bits times 2^-53 give u in [0, 1). The engine's raw output is fixed by the C++
    // standard, while std distributions may differ between libraries.
    const double u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
    p.z.push_back(std::exp(2.0 * u + 0.1 * c / n));
  }
  return p;
}

// Collects the realisations as they are delivered and checks that their numbers rise by one from
// o.first. Each is copied into the result, so index k holds realisation o.first + k.
std::vector<std::vector<double>> run(const PointSet& p, const FittedModel& m, const TestGrid& t,
                                     SimulationOptions o) {
  std::vector<std::vector<double>> out;
  simulateRealisations(p, m, {}, t.g, t.nodes, o, [&](std::int64_t number, const std::vector<double>& v) {
    EXPECT_EQ(number, o.first + static_cast<std::int64_t>(out.size()));
    out.push_back(v);
  });
  return out;
}

TEST(Simulation, HonoursTheSamplesAtTheirNodes) {
  const TestGrid t = grid(20);
  PointSet p = samplesOnNodes(20, 25);
  // One sample a little off its node (within half a cell) is assigned to it.
  p.x[0] += 0.3;
  SimulationOptions o;
  o.realisations = 3;
  for (const auto& v : run(p, scoreModel(6), t, o))
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Inverts samplesOnNodes: x = 7.3 rounds to column 7, and y = 20 is row 0. The simulated
      // value must equal the sample's own z, not its score.
      const auto c = static_cast<std::size_t>(std::lround(p.x[i])),
                 r = static_cast<std::size_t>(20 - std::lround(p.y[i]));
      EXPECT_DOUBLE_EQ(v[r * 20 + c], p.z[i]) << "sample " << i;
    }
}

TEST(Simulation, SameSeedSameBitsWhateverTheSplitAndThreads) {
  const TestGrid t = grid(16);
  const PointSet p = samplesOnNodes(16, 12);
  SimulationOptions whole;
  whole.realisations = 5;
  whole.seed = 42;
  whole.threads = 2;
  const auto a = run(p, scoreModel(5), t, whole);
  SimulationOptions split = whole;
  // Realisations 3 to 5 alone, on one thread, must equal the last three of the full run: numbers
  // start at 1, so b[0] is a[2]. With no tolerance, a realisation may depend on the seed and its
  // number but not on those before it.
  split.first = 3;
  split.realisations = 3;
  split.threads = 1;
  const auto b = run(p, scoreModel(5), t, split);
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_EQ(a[k + 2], b[k]) << "realisation " << k + 3;
  EXPECT_NE(a[0], a[1]);
  SimulationOptions other = whole;
  other.seed = 43;
  EXPECT_NE(run(p, scoreModel(5), t, other)[0], a[0]);
}

TEST(Simulation, RefusesModelsItCannotFollow) {
  const TestGrid t = grid(8);
  const PointSet p = samplesOnNodes(8, 5);
  // Returns the refusal's text, or a phrase that none of the searches below finds, so a model
  // accepted by mistake fails its check.
  const auto message = [&](const FittedModel& m) {
    try {
      run(p, m, t, {});
    } catch (const SettingsError& e) {
      return std::string(e.what());
    }
    return std::string("no refusal");
  };
  EXPECT_NE(message(scoreModel(3, 0, TransformKind::None)).find("normal scores"), std::string::npos);
  EXPECT_NE(message(scoreModel(3, 0, TransformKind::Log)).find("Logarithmic"), std::string::npos);
  FittedModel indicator = scoreModel(3);
  indicator.type = kTypeIndicatorContinuous;
  EXPECT_NE(message(indicator).find("normal scores"), std::string::npos);
  FittedModel trend = scoreModel(3);
  trend.trend = TrendKind::Linear;
  EXPECT_NE(message(trend).find("Linear trend"), std::string::npos);
}

TEST(Simulation, MaskedNodesAreNotSimulated) {
  TestGrid t = grid(10);
  t.nodes.inside.assign(100, 1);
  // Masks every third node, 34 of 100. The check covers each node, so a sample lying on a masked
  // node must not bring a value back there.
  for (std::size_t k = 0; k < 100; k += 3) t.nodes.inside[k] = 0;
  const PointSet p = samplesOnNodes(10, 8);
  SimulationOptions o;
  o.realisations = 2;
  for (const auto& v : run(p, scoreModel(4), t, o))
    for (std::size_t k = 0; k < 100; ++k) EXPECT_EQ(std::isnan(v[k]), t.nodes.inside[k] == 0) << k;
}

TEST(Simulation, ReportsProgressAndStopsWhenTold) {
  const TestGrid t = grid(30);
  const PointSet p = samplesOnNodes(30, 10);
  SimulationOptions o;
  o.realisations = 4;
  o.threads = 2;
  long long last = -1, total = -1;
  const SimulationInfo info = simulateRealisations(
      p, scoreModel(8), {}, t.g, t.nodes, o, [](std::int64_t, const std::vector<double>&) {},
      [&](long long done, long long all) {
        EXPECT_GE(done, last);
        last = done;
        total = all;
      });
  EXPECT_EQ(info.onNodes, 10u);
  // 30 * 30 nodes less the 10 that hold samples leave 890 to simulate per realisation; progress
  // counts nodes over all four realisations, 3560.
  EXPECT_EQ(info.simulated, 890u);
  EXPECT_EQ(total, 4 * 890);
  EXPECT_EQ(last, total);
  struct Stop {};
  int delivered = 0;
  // An exception thrown by the progress callback cancels the run: it must come out of the call
  // with its own type, also with two threads. Waiting for done > 0 makes sure that work has begun.
  EXPECT_THROW(simulateRealisations(
                   p, scoreModel(8), {}, t.g, t.nodes, o,
                   [&](std::int64_t, const std::vector<double>&) { ++delivered; },
                   [](long long done, long long) {
                     if (done > 0) throw Stop{};
                   }),
               Stop);
  EXPECT_LT(delivered, 4);
}

// The statistics of 50 realisations of a 40 x 40 grid conditioned by 30 samples.
class SimulationStatistics : public ::testing::Test {
 protected:
  static constexpr int kN = 40;
  static constexpr double kRange = 10;
  // Runs once before the suite's first test; the tests share the results and only read them. The
  // scores and the values come from the same seed, with fewer realisations for the values.
  static void SetUpTestSuite() {
    t_ = grid(kN);
    p_ = samplesOnNodes(kN, 30, 11);
    SimulationOptions o;
    o.realisations = 50;
    o.seed = 5;
    o.scores = true;
    scores_ = run(p_, scoreModel(kRange), t_, o);
    o.scores = false;
    o.realisations = 20;
    values_ = run(p_, scoreModel(kRange), t_, o);
  }
  static TestGrid t_;
  static PointSet p_;
  static std::vector<std::vector<double>> scores_, values_;
};
TestGrid SimulationStatistics::t_;
PointSet SimulationStatistics::p_;
std::vector<std::vector<double>> SimulationStatistics::scores_, SimulationStatistics::values_;

// Kolmogorov-Smirnov distance between the realisations' values (pooled) and the samples': the
// back-transform maps the scores onto the samples' distribution, so they differ only by the
// fluctuation of 30 samples' histogram: the two-sample 5% bound 1.36 sqrt(1/30 + 1/m) ~ 0.25
// for the pooled m values.
TEST_F(SimulationStatistics, HistogramFollowsTheSamples) {
  // 20 realisations of 1600 nodes pool to 32000 values, so the bound is 1.36 sqrt(1/30 + 1/32000)
  // = 0.248.
  std::vector<double> pooled;
  for (const auto& v : values_) pooled.insert(pooled.end(), v.begin(), v.end());
  std::sort(pooled.begin(), pooled.end());
  std::vector<double> z = p_.z;
  std::sort(z.begin(), z.end());
  double d = 0;
  for (std::size_t i = 0; i < z.size(); ++i) {
    // The share of pooled values up to z[i]. The samples' own distribution steps from i / 30 to (i
    // + 1) / 30 there, and the largest gap can lie on either side of the step, so both are
    // measured.
    const double f =
        static_cast<double>(std::upper_bound(pooled.begin(), pooled.end(), z[i]) - pooled.begin()) /
        pooled.size();
    d = std::max({d, std::abs(f - static_cast<double>(i + 1) / z.size()),
                  std::abs(f - static_cast<double>(i) / z.size())});
  }
  EXPECT_LT(d, 1.36 * std::sqrt(1.0 / 30 + 1.0 / static_cast<double>(pooled.size())));
}

// The semivariogram of the scores along rows and columns, averaged over the realisations,
// against the model up to its range.
TEST_F(SimulationStatistics, SemivariogramFollowsTheModel) {
  const VariogramModel m{0.0, {Structure{ModelKind::Spherical, 1.0, kRange, 0.5}}};
  for (int h = 2; h <= static_cast<int>(kRange); h += 2) {
    double sum = 0;
    long long pairs = 0;
    for (const auto& v : scores_)
      for (int r = 0; r < kN; ++r)
        for (int c = 0; c < kN; ++c) {
          const double a = v[static_cast<std::size_t>(r * kN + c)];
          if (c + h < kN) {
            const double b = v[static_cast<std::size_t>(r * kN + c + h)];
            sum += (a - b) * (a - b);
            ++pairs;
          }
          if (r + h < kN) {
            const double b = v[static_cast<std::size_t>((r + h) * kN + c)];
            sum += (a - b) * (a - b);
            ++pairs;
          }
        }
    // Half the mean squared difference of pairs h apart. The spherical model gives 0.296 at lag 2
    // and reaches its sill 1 at lag 10, so the 15% tolerance is taken relative to the model's
    // value.
    const double gamma = sum / (2.0 * static_cast<double>(pairs)), model = m.value(h);
    EXPECT_NEAR(gamma / model, 1.0, 0.15) << "lag " << h;
  }
}

// The mean of the realisations' scores approaches the simple-kriging estimate of the scores, and
// their variance the kriging variance.
TEST_F(SimulationStatistics, MeanAndVarianceFollowSimpleKriging) {
  const AttributeTransform tr = AttributeTransform::build(TransformKind::NormalScore, p_.z, {});
  KrigingConfig c;
  c.x = p_.x;
  c.y = p_.y;
  // The samples' scores; with the known mean 0 set below, OrdinaryKriging solves simple kriging
  // instead.
  for (double z : p_.z) c.z.push_back(tr.forward(z));
  c.sill = 1.0;
  c.range = kRange;
  c.knownMean = 0.0;
  const OrdinaryKriging sk(c);
  const KrigingGrid k = sk.estimateGrid(t_.nodes.xs, t_.nodes.ys);
  double squares = 0, ratios = 0;
  std::size_t count = 0;
  const double n = static_cast<double>(scores_.size());
  for (std::size_t i = 0; i < k.estimate.size(); ++i) {
    // Every realisation repeats the sample there, and the divisions by the variance below would
    // blow up.
    if (k.variance[i] < 1e-6) continue;  // a sample's node
    double mean = 0, var = 0;
    for (const auto& v : scores_) mean += v[i];
    mean /= n;
    for (const auto& v : scores_) var += (v[i] - mean) * (v[i] - mean);
    var /= n;
    // The mean of 50 independent realisations strays from the kriging estimate by about sqrt(1/50)
    // = 0.14 kriging standard deviations, which the limit of 0.3 leaves room for.
    squares += (mean - k.estimate[i]) * (mean - k.estimate[i]) / k.variance[i];
    ratios += var / k.variance[i];
    ++count;
  }
  EXPECT_LE(std::sqrt(squares / static_cast<double>(count)), 0.3);
  const double ratio = ratios / static_cast<double>(count);
  EXPECT_GE(ratio, 0.75);
  EXPECT_LE(ratio, 1.25);
}

// Node 0 sees 1 and 3: mean 2, variance ((-1)^2 + 1^2) / 2 = 1, so the divisor is the count and
// not count - 1, and one of the two exceeds 1.5. A node that is NaN stays NaN.
TEST(SimulationSummary, MeanVarianceAndExceedance) {
  SimulationSummary s(1, 3, {1.5});
  s.add({1.0, 2.0, std::nan("")});
  s.add({3.0, 2.0, std::nan("")});
  EXPECT_EQ(s.mean().values[0], 2.0);
  EXPECT_EQ(s.variance().values[0], 1.0);
  EXPECT_EQ(s.variance().values[1], 0.0);
  EXPECT_EQ(s.probability(0).values[0], 0.5);
  EXPECT_EQ(s.probability(0).values[1], 1.0);
  EXPECT_TRUE(std::isnan(s.mean().values[2]));
  EXPECT_TRUE(std::isnan(s.probability(0).values[2]));
}

}  // namespace
}  // namespace tarvolin
