// Pair table and semivariogram speed: building the table for 5,000 samples, one 10-lag run,
// and single evaluations against a plain in-order walk over an array of pair records.
#include <fmt/format.h>

#include <random>

#include "bench/ratio.h"
#include "data/pairs.h"
#include "data/study.h"
#include "structure/semivariogram.h"
#include "support/reference.h"

using namespace tarvolin;

namespace {

Study& study() {
  static Study s = [] {
    Study st;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> c(0, 100), z(0, 50);
    std::string csv = "x,y,z\n";
    for (int k = 0; k < 5000; ++k) csv += fmt::format("{},{},{}\n", c(rng), c(rng), z(rng));
    st.table = parseTable(csv, "bench.csv");
    st.listsamp = makeSampleTable(st.table);
    st.listdistang.build(st.listsamp);
    st.distmax = computeDistmax(st.table);
    return st;
  }();
  return s;
}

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
    PairTable t;
    t.build(samples);
    benchmark::DoNotOptimize(t.size());
  }
}

void RunTenLags(benchmark::State& state) {
  Study& s = study();
  for (auto _ : state) {
    VariogramControls c = initialVariogramControls(s.distmax, 25);
    benchmark::DoNotOptimize(computeVariogram(s, c).lags.size());
  }
}

void EvaluateNarrow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(study().listdistang.evaluate(kNarrow, study().listsamp));
}
void EvaluateNarrowPlain(benchmark::State& state) {
  plainRecords();
  for (auto _ : state) benchmark::DoNotOptimize(reference::evaluatePlain(plainRecords(), kNarrow, false));
}
void EvaluateOmni(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(study().listdistang.evaluate(kOmni, study().listsamp));
}
void EvaluateOmniPlain(benchmark::State& state) {
  plainRecords();
  for (auto _ : state) benchmark::DoNotOptimize(reference::evaluatePlain(plainRecords(), kOmni, false));
}

}  // namespace

BENCHMARK(BuildPairTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RunTenLags)->Unit(benchmark::kMillisecond);
BENCHMARK(EvaluateNarrow)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateNarrowPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateOmni)->Unit(benchmark::kMicrosecond);
BENCHMARK(EvaluateOmniPlain)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  study();
  return tarvolin::bench::runWithSummary(
      argc, argv,
      {{"BuildPairTable/iterations:3", 1.0, "pair table, 5,000 samples (12.5 M pairs)"},
       {"RunTenLags", 0.020, "one 10-lag run, 5,000 samples"}},
      {{"EvaluateNarrow", "EvaluateNarrowPlain", 1.0, 10.0, "one lag scanning the whole table vs plain walk"},
       {"EvaluateOmni", "EvaluateOmniPlain", 1.0, 0.0, "one omnidirectional lag vs plain walk"}});
}
