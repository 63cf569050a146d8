// Pair evaluation speed for 5,000 samples over the pair table and over the grid: building
// each, one 10-lag run, and single evaluations against a plain in-order walk over an array
// of pair records.
#include <fmt/format.h>

#include <random>

#include "bench/ratio.h"
#include "data/pairgrid.h"
#include "data/pairs.h"
#include "data/study.h"
#include "structure/semivariogram.h"
#include "support/reference.h"

using namespace tarvolin;

namespace {

// Generates one random sample set as CSV text and turns it into a study whose pairs are held on
// the requested path. Two such studies, one per path, are built once and shared by the benchmarks,
// which call the same evaluation code on each. The plain walk runs over records derived from the
// table study. main builds both studies first, then hands the registered benchmarks and the
// comparisons between them to runWithSummary.
Study makeStudy(PairPath path) {
  Study st;
  // The fixed seed gives both studies the same samples, so table and grid are compared on
  // identical data.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> c(0, 100), z(0, 50);
  std::string csv = "x,y,z\n";
  for (int k = 0; k < 5000; ++k) csv += fmt::format("{},{},{}\n", c(rng), c(rng), z(rng));
  st.table = parseTable(csv, "bench.csv");
  st.listsamp = makeSampleTable(st.table);
  // Needs listsamp, so it has to follow makeSampleTable.
  st.listdistang.build(st.listsamp, path);
  st.distmax = computeDistmax(st.table);
  return st;
}

Study& study() {
  static Study s = makeStudy(PairPath::Table);
  return s;
}
Study& gridStudy() {
  static Study s = makeStudy(PairPath::Grid);
  return s;
}

// Expands the table study's pairs into records on the first call and keeps them for the rest of
// the run; 5,000 samples make 5,000 * 4,999 / 2 = 12,497,500 pairs.
const std::vector<PairRecord>& plainRecords() {
  static std::vector<PairRecord> r = reference::pairRecords(study().listdistang, study().listsamp);
  return r;
}

// A lag that scans the whole table in a plain walk: fewer than 1000 pairs qualify.
const LagQuery kNarrow{30.0, 45.0, 0.05, 2.0, 2};
// The default omnidirectional lag: the plain walk stops after 1000 pairs.
const LagQuery kOmni{4.0, 0.0, 2.0, 90.0, 2};

void BuildPairTable(benchmark::State& state) {
  const SampleTable& samples = study().listsamp;
  for (auto _ : state) {
    // A new table for each iteration, so each one pays for a full build; destroying it at the end
    // of the body is timed as well.
    PairTable t;
    t.build(samples);
    benchmark::DoNotOptimize(t.size());
  }
}

void BuildPairGrid(benchmark::State& state) {
  const SampleTable& samples = study().listsamp;
  for (auto _ : state) {
    PairGrid g;
    g.build(samples);
    benchmark::DoNotOptimize(g.bytesUsed());
  }
}

void runTenLags(benchmark::State& state, Study& s) {
  for (auto _ : state) {
    // The controls are made afresh in each iteration, so their small cost is part of the figure.
    // 25 is the expected median of z, which makeStudy draws uniformly from 0 to 50.
    VariogramControls c = initialVariogramControls(s.distmax, 25);
    c.pairsPerLag = kMaxPairsPerLag;  // the capped walks these figures are about
    benchmark::DoNotOptimize(computeVariogram(s, c).lags.size());
  }
}
void RunTenLags(benchmark::State& state) { runTenLags(state, study()); }
void RunTenLagsGrid(benchmark::State& state) { runTenLags(state, gridStudy()); }

void EvaluateNarrow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(study().listdistang.evaluate(kNarrow, study().listsamp));
}
void EvaluateNarrowGrid(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(gridStudy().listdistang.evaluate(kNarrow, gridStudy().listsamp));
}
void EvaluateNarrowPlain(benchmark::State& state) {
  // Builds the records before the loop; otherwise the first timed iteration would include their
  // construction.
  plainRecords();
  for (auto _ : state) benchmark::DoNotOptimize(reference::evaluatePlain(plainRecords(), kNarrow, false));
}
void EvaluateOmni(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(study().listdistang.evaluate(kOmni, study().listsamp));
}
void EvaluateOmniGrid(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(gridStudy().listdistang.evaluate(kOmni, gridStudy().listsamp));
}
void EvaluateOmniPlain(benchmark::State& state) {
  // As in EvaluateNarrowPlain, this keeps building the records out of the timing when this
  // benchmark is the first to need them.
  plainRecords();
  for (auto _ : state) benchmark::DoNotOptimize(reference::evaluatePlain(plainRecords(), kOmni, false));
}

}  // namespace

// A fixed iteration count becomes part of the benchmark's name, so the summary in main looks it up
// as "BuildPairTable/iterations:3"; change both together.
BENCHMARK(BuildPairTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BuildPairGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(RunTenLags)->Unit(benchmark::kMillisecond);
BENCHMARK(RunTenLagsGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(EvaluateNarrow)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateNarrowGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateNarrowPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateOmni)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateOmniGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateOmniPlain)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Both studies are built up front, so that no benchmark has to create one, even when a filter
  // selects just a few.
  study();
  gridStudy();
  // The names in both lists must match the registered benchmark names exactly. The ratio entries
  // put the measured path first and its baseline second, so the last one sets the grid against the
  // table.
  return tarvolin::bench::runWithSummary(
      argc, argv,
      {{"BuildPairTable/iterations:3", 1.0, "pair table, 5,000 samples (12.5 M pairs)"},
       {"BuildPairGrid", 0.0, "pair grid, 5,000 samples"},
       {"RunTenLags", 0.020, "one 10-lag run, 5,000 samples, pair table"},
       {"RunTenLagsGrid", 0.020, "one 10-lag run, 5,000 samples, grid"}},
      {{"EvaluateNarrow", "EvaluateNarrowPlain", 1.0, 10.0, "one lag scanning the whole table vs plain walk"},
       {"EvaluateNarrowGrid", "EvaluateNarrowPlain", 1.0, 10.0, "the same lag over the grid vs plain walk"},
       {"EvaluateOmni", "EvaluateOmniPlain", 1.0, 0.0, "one omnidirectional lag vs plain walk"},
       {"EvaluateOmniGrid", "EvaluateOmniPlain", 1.0, 0.0, "the same lag over the grid vs plain walk"},
       {"RunTenLagsGrid", "RunTenLags", 1.0, 1.0, "one 10-lag run, grid vs pair table"}});
}
