// The semivariogram map (26 x 51 evaluations, angle tolerance 22.5) for 2,000 samples
// (synth_n2000.csv) and 5,000 random ones, against a plain in-order scan over an array of
// pair records (timed on every 13th cell and scaled to the whole map).
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>

#include "bench/ratio.h"
#include "bench/variogram_setup.h"
#include "data/pairs.h"
#include "structure/semivariogram.h"
#include "structure/varmap.h"
#include "support/reference.h"

namespace {

using namespace tarvolin;

constexpr int kPlainEvery = 13;

struct Setup {
  Study study;
  VariogramControls controls;
  double range = 0.0;
  std::vector<PairRecord> records;  // built on first use by the baseline
};

// As the window stands after start-up with the angle tolerance set to 22.5: the
// semivariogram run made, the model sliders rebuilt, the Range at its initial value.
void prepare(Setup& s) {
  s.controls = initialVariogramControls(s.study.distmax, medianZ1(s.study));
  s.controls.tolang.set(22.5);
  s.controls.pairsPerLag = kMaxPairsPerLag;  // as the capped in-order scans of the baseline
  s.range = bench::initialRange(s.study, computeVariogram(s.study, s.controls));
}

Setup& file2000() {
  static Setup s = [] {
    Setup r;
    loadStudy(r.study, std::string(TARVOLIN_EXAMPLES) + "/synth_n2000.csv");
    prepare(r);
    return r;
  }();
  return s;
}

Setup& random5000() {
  static Setup s = [] {
    std::mt19937 rng(5000);
    std::uniform_real_distribution<double> coord(0, 100), noise(-10, 10);
    std::string csv = "x,y,z\n";
    for (int i = 0; i < 5000; ++i) {
      const double x = coord(rng), y = coord(rng);
      csv += fmt::format("{},{},{}\n", x, y, 50 + 10 * std::sin(x / 15) + noise(rng));
    }
    Setup r;
    r.study.table = parseTable(csv, "random 5000");
    r.study.listsamp = makeSampleTable(r.study.table);
    r.study.listdistang.build(r.study.listsamp);
    r.study.distmax = computeDistmax(r.study.table);
    prepare(r);
    return r;
  }();
  return s;
}

void mapBench(benchmark::State& state, Setup& s) {
  for (auto _ : state) benchmark::DoNotOptimize(computeSemivarMap(s.study, s.controls, s.range));
}

// The same cells as the map, every kPlainEvery-th of the 26 x 51 evaluated, by evaluatePlain.
void plainBench(benchmark::State& state, Setup& s) {
  if (s.records.empty()) s.records = reference::pairRecords(s.study.listdistang, s.study.listsamp);
  const double incrtol = s.range / 50;
  LagQuery q;
  q.tolerance = s.controls.tol.real();
  q.angleTolerance = s.controls.tolang.real();
  q.lcol = s.study.lc;
  for (auto _ : state) {
    int evaluated = 0, cells = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int lin = 0; lin <= 25; ++lin)
      for (int col = 0; col <= 50; ++col) {
        if (++cells % kPlainEvery != 0) continue;
        const PairGeometry g = pairGeometry(0, 0, (col - 25) * incrtol * 2, (lin - 25) * incrtol * 2);
        if (g.distance == 0) continue;
        q.h = g.distance;
        q.angle = g.azimuth;
        benchmark::DoNotOptimize(reference::evaluatePlain(s.records, q, q.lcol == 3));
        ++evaluated;
      }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() * (26.0 * 51 - 1) / evaluated);
  }
}

void BM_Map2000(benchmark::State& state) { mapBench(state, file2000()); }
void BM_Plain2000(benchmark::State& state) { plainBench(state, file2000()); }
void BM_Map5000(benchmark::State& state) { mapBench(state, random5000()); }
void BM_Plain5000(benchmark::State& state) { plainBench(state, random5000()); }
BENCHMARK(BM_Map2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain5000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return tarvolin::bench::runWithSummary(
      argc, argv,
      {{"BM_Map2000", 0.3, "semivariogram map, 2,000 samples, angle tolerance 22.5"},
       {"BM_Map5000", 1.5, "semivariogram map, 5,000 samples"}},
      {{"BM_Map2000", "BM_Plain2000", 1.0, 0.0, "map (2,000 samples) vs plain in-order scans"},
       {"BM_Map5000", "BM_Plain5000", 1.0, 0.0, "map (5,000 samples) vs plain in-order scans"}});
}
