// Kriging with a trend against ordinary kriging of the same samples, measured in the same run:
// universal kriging (linear and quadratic trend) of a 200 x 200 grid from 2,000 samples with
// the global system, and of a 1000 x 1000 grid from the K = 32 nearest of 100,000 samples.
// The goals are ratios of the trend's time to ordinary kriging's: at most 1.3 globally and
// 1.5 with the neighbourhood (the linear trend; the quadratic one is shown beside it).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "kriging/neighbourhood.h"
#include "ratio.h"
#include "support/random_samples.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

std::vector<double> axis(int count, double first, double step) {
  std::vector<double> v(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) v[static_cast<std::size_t>(k)] = first + step * k;
  return v;
}

const KrigingConfig& largeSamples() {
  static const KrigingConfig c = [] {
    KrigingConfig k = test_support::randomSamples(100000, 20240601, 100.0);
    for (std::size_t i = 0; i < k.z.size(); ++i) k.z[i] += 0.2 * k.x[i] - 0.1 * k.y[i];
    k.model = ModelKind::Exponential;
    k.nugget = 1;
    k.sill = 21;
    k.range = 30;
    return k;
  }();
  return c;
}

// Wall and processor seconds of one run of `work`, kept under `name`.
template <class Work>
void timed(benchmark::State& state, const std::string& name, const Work& work) {
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    work();
    total += seconds(t0);
    cpu += cpuSeconds() - c0;
  }
  const auto runs = static_cast<double>(state.iterations());
  measured()[name] = total / runs;
  measured()[name + "cpu"] = cpu / runs;
}

void globalGrid(benchmark::State& state, TrendKind trend, const std::string& name) {
  KrigingConfig c = syntheticConfig(2000);
  c.trend = trend;
  const std::vector<double> xs = axis(200, 0.25, 0.5), ys = axis(200, 99.75, -0.5);
  timed(state, name, [&] {
    const OrdinaryKriging k(c);
    const KrigingGrid g = k.estimateGrid(xs, ys);
    benchmark::DoNotOptimize(g.variance.data());
  });
}

void neighbourhoodGrid(benchmark::State& state, TrendKind trend, const std::string& name) {
  KrigingConfig c = largeSamples();
  c.trend = trend;
  const std::vector<double> xs = axis(1000, 0.05, 0.1), ys = axis(1000, 99.95, -0.1);
  timed(state, name, [&] {
    const NeighbourhoodKriging k(c, 32);
    const KrigingGrid g = k.estimateGrid(xs, ys);
    benchmark::DoNotOptimize(g.variance.data());
  });
}

void BM_GlobalOrdinary(benchmark::State& s) { globalGrid(s, TrendKind::None, "global"); }
void BM_GlobalLinear(benchmark::State& s) { globalGrid(s, TrendKind::Linear, "globallinear"); }
void BM_GlobalQuadratic(benchmark::State& s) { globalGrid(s, TrendKind::Quadratic, "globalquadratic"); }
void BM_NeighbourhoodOrdinary(benchmark::State& s) { neighbourhoodGrid(s, TrendKind::None, "near"); }
void BM_NeighbourhoodLinear(benchmark::State& s) { neighbourhoodGrid(s, TrendKind::Linear, "nearlinear"); }
void BM_NeighbourhoodQuadratic(benchmark::State& s) {
  neighbourhoodGrid(s, TrendKind::Quadratic, "nearquadratic");
}

BENCHMARK(BM_GlobalOrdinary)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GlobalLinear)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GlobalQuadratic)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_NeighbourhoodOrdinary)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_NeighbourhoodLinear)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_NeighbourhoodQuadratic)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The trend's time over ordinary kriging's, wall and processor, against a goal (0: none).
void printSlowdown(const std::string& label, const std::string& name, const std::string& baseline,
                   double goal) {
  if (!measured().count(name) || !measured().count(baseline)) return;
  const double wall = measured()[name] / measured()[baseline];
  const double cpu = measured()[name + "cpu"] / measured()[baseline + "cpu"];
  std::printf("  %-58s %10.2fx (processor %.2fx)", label.c_str(), wall, cpu);
  if (goal > 0) std::printf("   goal <= %gx: %s", goal, wall <= goal ? "met" : "NOT MET");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nSUMMARY\n");
  for (const auto& [name, label] :
       {std::pair<std::string, std::string>{"global", "ordinary kriging 200 x 200 from 2,000 samples"},
        {"globallinear", "  with a linear trend"},
        {"globalquadratic", "  with a quadratic trend"},
        {"near", "ordinary kriging 1000 x 1000 from 100,000 samples, K = 32"},
        {"nearlinear", "  with a linear trend"},
        {"nearquadratic", "  with a quadratic trend"}})
    if (measured().count(name)) printTimeLine(label, measured()[name], 0);
  printSlowdown("universal (linear) vs ordinary, global", "globallinear", "global", 1.3);
  printSlowdown("universal (quadratic) vs ordinary, global", "globalquadratic", "global", 0);
  printSlowdown("universal (linear) vs ordinary, K = 32", "nearlinear", "near", 1.5);
  printSlowdown("universal (quadratic) vs ordinary, K = 32", "nearquadratic", "near", 0);
  benchmark::Shutdown();
  return 0;
}
