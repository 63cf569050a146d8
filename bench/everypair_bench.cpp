// Every pair counted: a semivariogram run (one slider release, 10 lags as started, and in
// direction 45 +- 22.5) and the semivariogram map (angle tolerance 90 as started, and 22.5) on
// 20,000 and 100,000 uniform random samples over 100 x 100, with every thread; against a plain
// walk over all pairs (i, j > i) that tests each pair against every window and sums exactly,
// on one thread, timed over every 97th row of pairs and scaled to all of them.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "bench/variogram_setup.h"
#include "data/exactsum.h"
#include "data/study.h"
#include "structure/semivariogram.h"
#include "structure/varmap.h"

using namespace tarvolin;

namespace {

// Rows get shorter as i grows, since j starts at i + 1. A regular stride through all of them takes
// long and short rows alike: for 20,000 samples, 207 rows from 0 to 19,982.
constexpr std::size_t kPlainEvery = 97;

// What the benchmarks of one sample count share: the samples, the starting controls, and the model
// range that sets the map's cell size.
struct Setup {
  Study study;
  VariogramControls controls;
  double range = 0.0;
};

// Builds the samples for n at the first request and hands the same object to later callers, so the
// fast and the plain versions work on identical data. The callers fetch it before their timed
// loops. The random generator is seeded with n, which makes the set repeatable from run to run,
// and the unique_ptr keeps the returned reference valid when the map grows.
Setup& setup(long n) {
  static std::map<long, std::unique_ptr<Setup>> setups;
  auto& p = setups[n];
  if (!p) {
    p = std::make_unique<Setup>();
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> c(0, 100), noise(-10, 10);
    std::string csv = "x,y,z\n";
    for (long k = 0; k < n; ++k) {
      const double x = c(rng), y = c(rng);
      csv += fmt::format("{},{},{}\n", x, y, 50 + 10 * std::sin(x / 15) + noise(rng));
    }
    Study& s = p->study;
    // The order matters: the sample table comes from the parsed table, the pair structure from the
    // sample table, the controls from distmax, and the range from a first variogram run with those
    // controls.
    s.table = parseTable(csv, "uniform.csv");
    s.listsamp = makeSampleTable(s.table);
    s.listdistang.build(s.listsamp);
    s.distmax = computeDistmax(s.table);
    p->controls = initialVariogramControls(s.distmax, medianZ1(s));
    p->range = bench::initialRange(s, computeVariogram(s, p->controls));
  }
  return *p;
}

// The queries of a run and of a map, as computeVariogram and computeSemivarMap build them.
std::vector<LagQuery> runQueries(Setup& s) {
  // One query per lag, centred at lag * increment: with 10 lags these are 1 to 10 increments, all
  // in the direction the controls hold.
  std::vector<LagQuery> q;
  for (long lag = 1; lag <= static_cast<long>(s.controls.nlags.read().value); ++lag)
    q.push_back(
        lagQuery(s.controls, static_cast<double>(lag) * s.controls.incr.real(), s.controls.dirang.real(), 2));
  return q;
}
std::vector<LagQuery> mapQueries(Setup& s, double angleTolerance) {
  // Works on a copy, so the changed angle tolerance does not leak into the cached Setup that other
  // benchmarks use.
  VariogramControls c = s.controls;
  c.tolang.set(angleTolerance);
  // Half a cell: cell centres lie range / 25 apart, so 25 cells reach from the centre out to the
  // range.
  const double incrtol = s.range / 50;
  std::vector<LagQuery> q;
  for (int lin = 0; lin <= 25; ++lin)
    for (int col = 0; col < 51; ++col) {
      // The rows run from lin - 25 = -25 to 0, which is half of the map. The other half would
      // repeat the same pairs seen from their opposite ends. The centre cell has distance 0 and
      // hence no direction, so 26 * 51 - 1 = 1325 queries remain.
      const PairGeometry g = pairGeometry(0, 0, (col - 25) * incrtol * 2, (lin - 25) * incrtol * 2);
      if (g.distance > 0) q.push_back(lagQuery(c, g.distance, g.azimuth, 2));
    }
  return q;
}

// The plain walk over the rows i = 0, kPlainEvery, 2 kPlainEvery, ...: seconds scaled to all.
double plainSeconds(const SampleTable& samples, const std::vector<LagQuery>& queries) {
  std::vector<LagWindow> windows;
  // The windows and sums are set up before the clock starts, leaving the walk itself as the
  // measured work.
  for (const LagQuery& q : queries) windows.emplace_back(q);
  std::vector<ExactSum> dist(queries.size()), sq(queries.size());
  std::vector<long> count(queries.size());
  const auto start = std::chrono::steady_clock::now();
  std::size_t visited = 0;
  const std::size_t n = samples.size();
  for (std::size_t i = 0; i < n; i += kPlainEvery)
    for (std::size_t j = i + 1; j < n; ++j) {
      ++visited;
      const SampleRecord &a = samples[i], &b = samples[j];
      // Orients the pair by increasing x, and by increasing y when x is equal, so its azimuth does
      // not depend on which sample comes first in the table.
      const bool forward = b[kX] > a[kX] || (b[kX] == a[kX] && b[kY] > a[kY]);
      const PairGeometry g =
          forward ? pairGeometry(a[kX], a[kY], b[kX], b[kY]) : pairGeometry(b[kX], b[kY], a[kX], a[kY]);
      // The sign follows the table order rather than the orientation above, which does no harm
      // because the difference is only used squared.
      const double diff = b[kZ1] - a[kZ1];
      // No early exit after a match: windows can overlap, and a pair then counts in several of
      // them.
      for (std::size_t k = 0; k < windows.size(); ++k)
        if (windows[k].accepts(g.distance, g.azimuth)) {
          ++count[k];
          dist[k].add(g.distance);
          sq[k].add(diff * diff);
        }
    }
  benchmark::DoNotOptimize(count.data());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Scales by pairs, not by rows. For 20,000 samples there are 199,990,000 pairs and 2,071,656 are
  // visited, a factor of about 96.5 instead of 97, because the sampled rows include the longest
  // one.
  const double all = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  return took * all / static_cast<double>(visited);
}

void BM_Run(benchmark::State& state) {
  Setup& s = setup(state.range(0));
  for (auto _ : state) {
    // A fresh copy gives every iteration the same starting controls.
    VariogramControls c = s.controls;
    benchmark::DoNotOptimize(computeVariogram(s.study, c).lags.size());
  }
}
// A directional run: direction 45, angle tolerance 22.5.
void BM_RunDirected(benchmark::State& state) {
  Setup& s = setup(state.range(0));
  for (auto _ : state) {
    VariogramControls c = s.controls;
    c.dirang.set(45);
    c.tolang.set(22.5);
    benchmark::DoNotOptimize(computeVariogram(s.study, c).lags.size());
  }
}
void BM_RunPlain(benchmark::State& state) {
  Setup& s = setup(state.range(0));
  // Reports the time scaled to all pairs, not the time the sampled walk took, hence UseManualTime
  // at the registration.
  for (auto _ : state) state.SetIterationTime(plainSeconds(s.study.listsamp, runQueries(s)));
}
void BM_Map(benchmark::State& state) {
  Setup& s = setup(state.range(0));
  VariogramControls c = s.controls;
  // Benchmark arguments are integers, so the tolerance is passed in tenths of a degree: 225
  // becomes 22.5 and 900 becomes 90.
  c.tolang.set(static_cast<double>(state.range(1)) / 10);
  for (auto _ : state) benchmark::DoNotOptimize(computeSemivarMap(s.study, c, s.range));
}
void BM_MapPlain(benchmark::State& state) {
  Setup& s = setup(state.range(0));
  for (auto _ : state)
    state.SetIterationTime(
        plainSeconds(s.study.listsamp, mapQueries(s, static_cast<double>(state.range(1)) / 10)));
}

BENCHMARK(BM_Run)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RunDirected)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RunPlain)
    ->Arg(20000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Map)
    ->Args({20000, 900})
    ->Args({20000, 225})
    ->Args({100000, 900})
    ->Args({100000, 225})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The plain map is registered for 20,000 samples alone, as every visited pair is tested against
// 1325 windows. The summary's map ratios are therefore limited to that size.
BENCHMARK(BM_MapPlain)
    ->Args({20000, 900})
    ->Args({20000, 225})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The first table holds goals in seconds, the second pairs a run with its baseline. The names
  // spell the arguments after the function's name, so they must change together with the
  // registrations above.
  return tarvolin::bench::runWithSummary(
      argc, argv,
      {{"BM_Run/20000", 0.5, "run counting every pair (10 lags), 20,000 samples"},
       {"BM_Run/100000", 8.0, "run counting every pair, 100,000 samples"},
       {"BM_RunDirected/20000", 0.5, "run, direction 45 +- 22.5, 20,000 samples"},
       {"BM_RunDirected/100000", 8.0, "run, direction 45 +- 22.5, 100,000 samples"},
       {"BM_Map/20000/900", 2.0, "map counting every pair, 20,000 samples"},
       {"BM_Map/20000/225", 2.0, "map, 20,000 samples, angle tolerance 22.5"},
       {"BM_Map/100000/900", 20.0, "map counting every pair, 100,000 samples"},
       {"BM_Map/100000/225", 20.0, "map, 100,000 samples, angle tolerance 22.5"}},
      {{"BM_Run/20000", "BM_RunPlain/20000", 1.0, 0.0, "run (20,000 samples) vs plain walk of all pairs"},
       {"BM_Run/100000", "BM_RunPlain/100000", 1.0, 0.0, "run (100,000 samples) vs plain walk"},
       {"BM_Map/20000/900", "BM_MapPlain/20000/900", 1.0, 0.0, "map (20,000 samples) vs plain walk"},
       {"BM_Map/20000/225", "BM_MapPlain/20000/225", 1.0, 0.0, "map 22.5 (20,000 samples) vs plain walk"}});
}
