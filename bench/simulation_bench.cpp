// Sequential Gaussian simulation: 100 realisations of a 200 x 200 grid conditioned by the 2,000
// synthetic samples with K = 32 (their summaries included, as the batch tool computes them),
// against a plain per-node step (the K nearest by sorting every known point's distance, then a
// fresh dense solve of the simple-kriging system) timed on a few nodes and scaled to all.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "bench_support.h"
#include "estimate/simulation.h"
#include "ratio.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

constexpr int kSide = 200;
constexpr int kRealisations = 100;
constexpr int kNeighbours = 32;

const PointSet& samples() {
  static const PointSet p = readPointSet(std::string(TARVOLIN_EXAMPLES) + "/synth_n2000.csv");
  return p;
}

// The model of the synthetic values' normal scores: a nugget of 0.15 and an exponential structure
// of range 30 (the noise and the waves of the synthetic field).
FittedModel scoreModel() {
  return FittedModel{"Exponential",
                     ModelKind::Exponential,
                     1.0,
                     30.0,
                     0.15,
                     0.5,
                     {},
                     TransformKind::NormalScore,
                     kTypeTraditional,
                     {}};
}

GridGeometry geometry() {
  GridGeometry g;
  g.xmin = g.ymin = 0;
  g.xmax = g.ymax = 100;
  g.resx = g.resy = 100.0 / kSide;
  g.ncols = g.nlins = kSide;
  return g;
}

void BM_Simulation(benchmark::State& state) {
  const GridGeometry g = geometry();
  const KrigingNodes nodes = krigingNodes(g);
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    SimulationOptions o;
    o.realisations = kRealisations;
    o.neighbours = kNeighbours;
    SimulationSummary summary(nodes.ys.size(), nodes.xs.size(), {50.0});
    simulateRealisations(samples(), scoreModel(), {}, g, nodes, o,
                         [&](std::int64_t, const std::vector<double>& v) { summary.add(v); });
    benchmark::DoNotOptimize(summary.mean().values.data());
    total += seconds(t0);
    cpu += cpuSeconds() - c0;
  }
  const auto runs = static_cast<double>(state.iterations());
  measured()["sim"] = total / runs;
  measured()["simcpu"] = cpu / runs;
}

// x := A^-1 b by Gaussian elimination with partial pivoting (A and b are overwritten).
void denseSolve(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
    for (std::size_t k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      for (std::size_t k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      b[r] -= f * b[col];
    }
  }
  for (std::size_t r = n; r-- > 0;) {
    for (std::size_t k = r + 1; k < n; ++k) b[r] -= a[r * n + k] * b[k];
    b[r] /= a[r * n + r];
  }
}

// One node of the plain way, half-way along the path: the known points are the samples and half
// of the nodes; every distance sorted, then the simple-kriging system solved afresh.
void BM_PlainPerNode(benchmark::State& state) {
  const PointSet& p = samples();
  const GridGeometry g = geometry();
  std::vector<double> x = p.x, y = p.y, z(p.size(), 0.5);
  for (int r = 0; r < kSide; ++r)
    for (int c = (r % 2); c < kSide; c += 2) {
      x.push_back(g.xmin + c * g.resx);
      y.push_back(g.ymax - r * g.resy);
      z.push_back(0.1);
    }
  const FittedModel m = scoreModel();
  const auto cov = [&](double h) {
    return h == 0 ? m.sill
                  : m.sill - modelValue(ModelKind::Exponential, h, m.nugget, m.sill - m.nugget, m.range);
  };
  std::vector<std::size_t> order(x.size());
  const int targets = 40;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    for (int t = 0; t < targets; ++t) {
      const double tx = 3.3 + 2.3 * t, ty = 97.1 - 2.2 * t;
      const auto d2 = [&](std::size_t i) { return (x[i] - tx) * (x[i] - tx) + (y[i] - ty) * (y[i] - ty); };
      std::iota(order.begin(), order.end(), std::size_t{0});
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d2(a) < d2(b); });
      const std::size_t k = kNeighbours;
      std::vector<double> a(k * k), b(k);
      for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j)
          a[i * k + j] = cov(std::hypot(x[order[i]] - x[order[j]], y[order[i]] - y[order[j]]));
        b[i] = cov(std::sqrt(d2(order[i])));
      }
      denseSolve(a, b, k);
      for (std::size_t i = 0; i < k; ++i) sum += b[i] * z[order[i]];
    }
    benchmark::DoNotOptimize(sum);
    total += seconds(t0);
  }
  measured()["plain"] = total / static_cast<double>(state.iterations()) / targets;
}

BENCHMARK(BM_Simulation)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainPerNode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nSUMMARY\n");
  const double nodes = static_cast<double>(kSide) * kSide * kRealisations;
  if (measured().count("sim")) {
    printTimeLine(fmt::format("{} realisations of {} x {} from 2000 samples, K = {}", kRealisations, kSide,
                              kSide, kNeighbours),
                  measured()["sim"], 20.0);
    printTimeLine("  processor time, all threads", measured()["simcpu"], 0);
    if (measured().count("plain")) {
      printTimeLine("  plain per node (sort all, dense solve), all nodes", measured()["plain"] * nodes, 0);
      printRatioLine("  vs the plain per-node step", measured()["plain"] * nodes / measured()["sim"], 0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
