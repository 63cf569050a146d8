// Kriging from the K = 32 nearest of 100,000 samples: a 1000 x 1000 grid and the
// cross-validation of every sample, with the process's peak memory, against a plain
// per-target baseline (nearest samples by sorting every distance, then a fresh dense solve of
// the kriging system) timed on a subset of targets and scaled to all.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "bench_support.h"
#include "kriging/neighbourhood.h"
#include "model/vgmodel.h"
#include "ratio.h"
#include "support/random_samples.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

// Each benchmark times its own loop and stores averages per run under string keys in measured();
// main runs them through the library, then reads those keys to print times, memory and ratios.
// Both kriging benchmarks and the baseline use one sample set, built once by samples(). The
// baseline records the time for a single target, which main multiplies by the number of grid nodes
// or samples.
constexpr std::size_t kSamples = 100000;
constexpr int kSide = 1000;
constexpr int kNeighbours = 32;

// 100,000 samples on [0, 100]^2 from a fixed seed, with an exponential model.
const KrigingConfig& samples() {
  // Built on the first call, then shared by reference. The benchmarks call samples() before their
  // timing loops, so generating the data is not part of the figures.
  static const KrigingConfig c = [] {
    KrigingConfig k = test_support::randomSamples(kSamples, 20240601, 100.0);
    k.model = ModelKind::Exponential;
    k.nugget = 1;
    // This is the total sill, nugget included; plainTarget passes 21 - 1 = 20 to modelValue as the
    // structure's own part.
    k.sill = 21;
    k.range = 30;
    return k;
  }();
  return c;
}

std::vector<double> axis(double first, double step) {
  std::vector<double> v(kSide);
  for (int k = 0; k < kSide; ++k) v[static_cast<std::size_t>(k)] = first + step * k;
  return v;
}

double peakMegabytes() {
  // Linux reports ru_maxrss in kilobytes. It is a high-water mark that never falls, so a later
  // benchmark's figure also covers whatever ran before it in the process.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_NeighbourhoodGrid(benchmark::State& state) {
  const KrigingConfig& c = samples();
  // Nodes sit at the centres of 0.1 x 0.1 cells: x rises from 0.05 to 99.95, and y falls from
  // 99.95 to 99.95 - 0.1 * 999 = 0.05.
  const std::vector<double> xs = axis(0.05, 0.1), ys = axis(99.95, -0.1);
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    // Constructed inside the timed section, so the figure includes the constructor's work as well
    // as the estimates.
    const NeighbourhoodKriging nk(c, kNeighbours);
    const KrigingGrid g = nk.estimateGrid(xs, ys);
    benchmark::DoNotOptimize(g.variance.data());
    total += seconds(t0);
    cpu += cpuSeconds() - c0;
  }
  const auto runs = static_cast<double>(state.iterations());
  measured()["grid"] = total / runs;
  measured()["gridcpu"] = cpu / runs;
  measured()["gridpeak"] = peakMegabytes();
}

void BM_NeighbourhoodCrossValidation(benchmark::State& state) {
  const KrigingConfig& c = samples();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    const NeighbourhoodKriging nk(c, kNeighbours);
    const std::vector<KrigingPoint> p = nk.leaveOneOutAll();
    benchmark::DoNotOptimize(p.data());
    total += seconds(t0);
    cpu += cpuSeconds() - c0;
  }
  const auto runs = static_cast<double>(state.iterations());
  measured()["cv"] = total / runs;
  measured()["cvcpu"] = cpu / runs;
  measured()["cvpeak"] = peakMegabytes();
}

// x := A^-1 b by Gaussian elimination with partial pivoting (A and b are overwritten).
void denseSolve(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    // The row exchange is essential: the kriging matrix has zeros along its diagonal, so without
    // it the first division would be by zero. The matrix must be nonsingular, since each pivot
    // becomes a divisor.
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
    for (std::size_t k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = col + 1; r < n; ++r) {
      // Taken before the row update, which starts at k = col and overwrites the element read here.
      const double f = a[r * n + col] / a[col * n + col];
      for (std::size_t k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      b[r] -= f * b[col];
    }
  }
  // Back substitution from row n - 1 up to row 0; b[k] for k > r already holds solved values.
  for (std::size_t r = n; r-- > 0;) {
    for (std::size_t k = r + 1; k < n; ++k) b[r] -= a[r * n + k] * b[k];
    b[r] /= a[r * n + r];
  }
}

// The plain way for one target: every distance sorted, then [Gamma 1; 1' 0] solved afresh.
double plainTarget(const KrigingConfig& c, double x, double y, std::vector<std::size_t>& order) {
  // Squared distances sort in the same order as distances and save a square root per comparison.
  const auto d2 = [&](std::size_t i) { return (c.x[i] - x) * (c.x[i] - x) + (c.y[i] - y) * (c.y[i] - y); };
  // Refilled for each target; the caller's buffer must have one element per sample.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d2(a) < d2(b); });
  const std::size_t k = kNeighbours, n = k + 1;
  const auto gamma = [&](double h) {
    // Coincident points bypass modelValue, and with it the nugget, which gives the matrix its zero
    // diagonal.
    return h == 0 ? 0.0 : modelValue(c.model, h, c.nugget, c.sill - c.nugget, c.range);
  };
  // n is 33: 32 weights and the Lagrange multiplier. The zero fill matters, because the corner a[k
  // * n + k] is not assigned below and must be 0.
  std::vector<double> a(n * n), b(n);
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t si = order[i];
    for (std::size_t j = 0; j < k; ++j) {
      const std::size_t sj = order[j];
      a[i * n + j] = gamma(std::hypot(c.x[si] - c.x[sj], c.y[si] - c.y[sj]));
    }
    // The border of ones, together with b[k] = 1, forces the weights to sum to 1.
    a[i * n + k] = a[k * n + i] = 1;
    b[i] = gamma(std::sqrt(d2(si)));
  }
  b[k] = 1;
  denseSolve(a, b, n);
  // b now holds the solution: the first k elements are the weights, and the multiplier in b[k]
  // takes no part in the estimate.
  double estimate = 0;
  for (std::size_t i = 0; i < k; ++i) estimate += b[i] * c.z[order[i]];
  return estimate;
}

void BM_PlainPerTarget(benchmark::State& state) {
  const KrigingConfig& c = samples();
  const int targets = 40;
  std::vector<std::size_t> order(c.z.size());
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    double sum = 0;
    // The targets run along a line from (3.1, 97.0) to (92.8, 11.2), inside the sampled square.
    for (int k = 0; k < targets; ++k) sum += plainTarget(c, 3.1 + 2.3 * k, 97.0 - 2.2 * k, order);
    benchmark::DoNotOptimize(sum);
    total += seconds(t0);
  }
  measured()["plain"] = total / static_cast<double>(state.iterations()) / targets;
}

BENCHMARK(BM_NeighbourhoodGrid)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_NeighbourhoodCrossValidation)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainPerTarget)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void printMemoryLine(const std::string& label, double megabytes, double goal) {
  std::printf("  %-58s %10.0f MB   goal < %g MB: %s\n", label.c_str(), megabytes, goal,
              megabytes <= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nSUMMARY\n");
  const double nodes = static_cast<double>(kSide) * kSide, n = static_cast<double>(kSamples);
  // A benchmark filter can leave some benchmarks out, so each block of the summary first checks
  // that its key was recorded.
  const bool plain = measured().count("plain") != 0;
  if (measured().count("grid")) {
    printTimeLine(fmt::format("grid {0} x {0} from {1} samples, K = {2}", kSide, kSamples, kNeighbours),
                  measured()["grid"], 2.0);
    printTimeLine("  processor time, all threads", measured()["gridcpu"], 0);
    printMemoryLine("  peak memory of the process", measured()["gridpeak"], 1024);
    if (plain) {
      // Seconds per target times targets: 0.01 s would scale to 10,000 s for the 1,000,000 nodes,
      // and to 1,000 s for the 100,000 samples below.
      printTimeLine("  plain per target (sort all, dense solve), all nodes", measured()["plain"] * nodes, 0);
      printRatioLine("  vs the plain per-target solve", measured()["plain"] * nodes / measured()["grid"], 0);
    }
  }
  if (measured().count("cv")) {
    printTimeLine(fmt::format("cross-validation of {} samples, K = {}", kSamples, kNeighbours),
                  measured()["cv"], 0.5);
    printTimeLine("  processor time, all threads", measured()["cvcpu"], 0);
    printMemoryLine("  peak memory of the process", measured()["cvpeak"], 1024);
    if (plain)
      printRatioLine("  vs the plain per-target solve", measured()["plain"] * n / measured()["cv"], 0);
  }
  benchmark::Shutdown();
  return 0;
}
