// What the attribute transforms and the probability and quantile maps add to a kriging run:
// the same grid kriged without a transform (the baseline, measured in the same run), of log
// values and of normal scores, each with the probability above one threshold and two
// quantiles. At 2,000 samples globally; at 20,000 from each node's 32 nearest samples, where
// the normal score's exact conditional mean (one normal integral per distinct value per node)
// weighs most against the small systems.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bench_support.h"
#include "estimate/krige.h"
#include "estimate/riskmaps.h"
#include "ratio.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

// 20,000 samples on [0, 100]^2 with a smooth positive field and noise, written once.
std::string largeSampleFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "tarvolin_transform_bench.csv").string();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0.0, 100.0), noise(-2.0, 2.0);
    std::ofstream out(p);
    out << "x,y,z\n";
    for (int i = 0; i < 20000; ++i) {
      const double x = pos(rng), y = pos(rng);
      out << fmt::format("{},{},{}\n", x, y, 50 + 10 * std::sin(x / 15) * std::cos(y / 20) + noise(rng));
    }
    return p;
  }();
  return path;
}

FittedModel benchModel(TransformKind t) {
  // Exponential, range 30; the sill near the attribute's variance on its scale.
  const double sill = t == TransformKind::None ? 21.0 : t == TransformKind::Log ? 0.04 : 1.0;
  return FittedModel{
      "Exponential", ModelKind::Exponential, sill, 30.0, 0.05 * sill, 0.5, {}, t, "Traditional", {}};
}

void krigeWithMaps(benchmark::State& state, TransformKind t, bool large) {
  PredictionSettings s;
  s.samplePath = large ? largeSampleFile() : std::string(TARVOLIN_EXAMPLES) + "/synth_n2000.csv";
  s.grid = {"0", "100", "0", "100", large ? "1" : "1.25", large ? "1" : "1.25"};
  KrigingOptions options;
  if (large) options.neighbours = 32;
  const FittedModel m = benchModel(t);
  computeKriging(s, m, {}, options);  // warm-up: the file in the cache, the workers started
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    const KrigingRun run = computeKriging(s, m, {}, options);
    if (t != TransformKind::None) {
      benchmark::DoNotOptimize(exceedanceGrid(run, 52.0).values.data());
      benchmark::DoNotOptimize(quantileGrid(run, 0.1).values.data());
      benchmark::DoNotOptimize(quantileGrid(run, 0.9).values.data());
    }
    benchmark::DoNotOptimize(run.grids.estimate.values.data());
    total += seconds(t0);
    cpu += cpuSeconds() - c0;
  }
  const std::string key = fmt::format("{}/{}", static_cast<int>(t), large ? 20000 : 2000);
  measured()[key] = total / static_cast<double>(state.iterations());
  measured()["cpu/" + key] = cpu / static_cast<double>(state.iterations());
}

void BM_Plain2000(benchmark::State& s) { krigeWithMaps(s, TransformKind::None, false); }
void BM_Log2000(benchmark::State& s) { krigeWithMaps(s, TransformKind::Log, false); }
void BM_NormalScore2000(benchmark::State& s) { krigeWithMaps(s, TransformKind::NormalScore, false); }
void BM_Plain20000(benchmark::State& s) { krigeWithMaps(s, TransformKind::None, true); }
void BM_Log20000(benchmark::State& s) { krigeWithMaps(s, TransformKind::Log, true); }
void BM_NormalScore20000(benchmark::State& s) { krigeWithMaps(s, TransformKind::NormalScore, true); }

BENCHMARK(BM_Plain2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Log2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_NormalScore2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Plain20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Log20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_NormalScore20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nSUMMARY\n");
  for (int n : {2000, 20000}) {
    const std::string plain = fmt::format("0/{}", n);
    if (!measured().count(plain)) continue;
    const double base = measured()[plain], baseCpu = measured()["cpu/" + plain];
    printTimeLine(fmt::format("kriging without a transform, {} samples{}", n, n > 2000 ? ", 32 nearest" : ""),
                  base, 0);
    for (const auto& [kind, name] : {std::pair{1, "log values"}, std::pair{2, "normal scores"}}) {
      const std::string key = fmt::format("{}/{}", kind, n);
      if (!measured().count(key)) continue;
      const double t = measured()[key], cpu = measured()["cpu/" + key];
      printTimeLine(fmt::format("  {} with 1 probability and 2 quantile maps", name), t, 0);
      // Processor time of all threads: on a shared machine it depends on the other load much
      // less than the wall time.
      std::printf(
          "  %-58s %+9.1f %%  (processor time %+.1f %%)%s\n", "    added to the run", 100 * (t / base - 1),
          100 * (cpu / baseCpu - 1),
          n == 2000 ? (cpu <= 1.1 * baseCpu ? "   goal <= +10 %: met" : "   goal <= +10 %: NOT MET") : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
