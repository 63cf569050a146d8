// Leave-one-out predictions of every sample from one factorisation, against separate systems
// of n - 1 samples (timed on a subset of samples and scaled to all n).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"
#include "ratio.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

// Building the LeaveOneOut object is inside the timed span, so the factorisation counts as well as
// the n predictions. Summing them into a value handed to DoNotOptimize keeps the compiler from
// dropping the work.
void BM_LeaveOneOutFast(benchmark::State& state) {
  const KrigingConfig c = syntheticConfig(static_cast<std::size_t>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    LeaveOneOut loo(c);
    double sum = 0;
    for (std::size_t i = 0; i < loo.size(); ++i) sum += loo.predict(i);
    benchmark::DoNotOptimize(sum);
    total += seconds(t0);
  }
  // The sample count is part of the key, which lets main pair this time with the separate systems'
  // time for the same n.
  measured()["fast/" + std::to_string(state.range(0))] = total / static_cast<double>(state.iterations());
}

void BM_LeaveOneOutSeparate(benchmark::State& state) {
  const KrigingConfig c = syntheticConfig(static_cast<std::size_t>(state.range(0)));
  const std::size_t subset = 6;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    // The integer stride spreads the six left-out samples over the whole set: for n = 470 it is
    // 78, giving samples 0, 78, ... 390.
    for (std::size_t k = 0; k < subset; ++k) sum += leaveOneOutSeparate(c, k * (c.z.size() / subset));
    benchmark::DoNotOptimize(sum);
    total += seconds(t0);
  }
  // Scales the mean time of six systems to all n: 3 s for six systems of the 470-sample set
  // becomes 3 / 6 * 470 = 235 s.
  measured()["separate/" + std::to_string(state.range(0))] =
      total / static_cast<double>(state.iterations()) / subset * static_cast<double>(c.z.size());
}

BENCHMARK(BM_LeaveOneOutFast)
    ->Arg(470)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_LeaveOneOutSeparate)
    ->Arg(470)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nSUMMARY\n");
  // Sample count, the other package's seconds (a fixed figure, not measured here) and the goal in
  // seconds. An anchor of 0 leaves out the comparison line.
  for (const auto& [n, anchor, goal] :
       {std::tuple{470, 11.0, 0.0}, std::tuple{1000, 130.0, 0.3}, std::tuple{2000, 0.0, 2.0}}) {
    const std::string k = std::to_string(n);
    // A size excluded by a benchmark filter has no entry. Testing with count() matters because
    // operator[] would insert a 0 and print it as a time.
    if (!measured().count("fast/" + k)) continue;
    const double fast = measured()["fast/" + k];
    printTimeLine(fmt::format("cross-validation, {} samples", n), fast, goal);
    if (anchor > 0) printRatioLine(fmt::format("  vs the other package ({} s)", anchor), anchor / fast, 0);
    if (measured().count("separate/" + k)) {
      const double separate = measured()["separate/" + k];
      printTimeLine("  separate systems (scaled from a subset)", separate, 0);
      printRatioLine("  vs a separate system per sample", separate / fast, 0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
