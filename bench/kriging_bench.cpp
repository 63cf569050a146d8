// Grid kriging, global neighbourhood, estimates and variances on a 200 x 200 grid, against a
// plain per-node dense solve (a fresh LU of the whole system for every node).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <Eigen/Dense>
#include <thread>

#include "bench_support.h"
#include "model/vgmodel.h"
#include "ratio.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

// Nodes along each side. Both axes use it, and main multiplies it out to 40,000 nodes for the
// per-node figures.
constexpr int kSide = 200;

// Computes each coordinate from its index, so rounding errors do not build up. axis(0, 0.5) runs
// from 0 to 99.5 and axis(100, -0.5) from 100 down to 0.5.
std::vector<double> axis(double first, double step) {
  std::vector<double> v(kSide);
  for (int k = 0; k < kSide; ++k) v[static_cast<std::size_t>(k)] = first + step * k;
  return v;
}

void BM_KrigeGrid(benchmark::State& state) {
  const KrigingConfig c = syntheticConfig(static_cast<std::size_t>(state.range(0)));
  const std::vector<double> xs = axis(0, 0.5), ys = axis(100, -0.5);
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Taken beside the wall clock because the two answer different questions: with several threads
    // busy, the processor time can be a multiple of the wall time.
    const double c0 = cpuSeconds();
    // Setting up the system is timed together with the grid, since the goal covers the whole job.
    const OrdinaryKriging ok(c);
    const KrigingGrid g = ok.estimateGrid(xs, ys);
    benchmark::DoNotOptimize(g.variance.data());
    total += seconds(t0);
    cpu += cpuSeconds() - c0;
  }
  const auto runs = static_cast<double>(state.iterations());
  measured()["grid/" + std::to_string(state.range(0))] = total / runs;
  measured()["gridcpu/" + std::to_string(state.range(0))] = cpu / runs;
}

// gamma-form system [Gamma 1; 1' 0] solved afresh by LU for each node.
void BM_DensePerNode(benchmark::State& state) {
  const KrigingConfig c = syntheticConfig(static_cast<std::size_t>(state.range(0)));
  const auto n = static_cast<Eigen::Index>(c.z.size());
  const ModelKind kind = ModelKind::Exponential;
  const auto gamma = [&](double dx, double dy) {
    const double h = std::sqrt(dx * dx + dy * dy);
    // The semivariogram is 0 at distance 0 but jumps to the nugget just beyond it. The threshold
    // treats nearly coincident points as the same place. The model takes the sill without the
    // nugget, here 21 - 1 = 20.
    return h <= 1e-10 ? 0.0 : modelValue(kind, h, c.nugget, c.sill - c.nugget, c.range);
  };
  const int nodes = 8;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < nodes; ++k) {
      // Eight nodes along a falling diagonal of the area, from (3, 97) to (89.1, 15.1).
      const double x = 3.0 + 12.3 * k, y = 97.0 - 11.7 * k;
      // Allocated and filled anew for each node, as the baseline is meant to share nothing between
      // nodes.
      Eigen::MatrixXd K(n + 1, n + 1);
      Eigen::VectorXd b(n + 1);
      for (Eigen::Index i = 0; i < n; ++i) {
        const auto si = static_cast<std::size_t>(i);
        for (Eigen::Index j = 0; j < n; ++j) {
          const auto sj = static_cast<std::size_t>(j);
          K(i, j) = i == j ? 0.0 : gamma(c.x[si] - c.x[sj], c.y[si] - c.y[sj]);
        }
        // The border of ones makes the weights sum to 1, and the extra unknown w(n) is the
        // Lagrange multiplier of that condition.
        K(i, n) = K(n, i) = 1;
        b(i) = gamma(c.x[si] - x, c.y[si] - y);
      }
      K(n, n) = 0;
      b(n) = 1;
      // The matrix has a zero diagonal and is not positive definite, so a plain Cholesky
      // factorisation would not do. LU with row pivoting copes with the zeros.
      const Eigen::VectorXd w = K.partialPivLu().solve(b);
      // This expression is the kriging variance in semivariogram form, the weights times gamma
      // plus the multiplier.
      benchmark::DoNotOptimize(w.head(n).dot(b.head(n)) + w(n));
    }
    total += seconds(t0);
  }
  measured()["dense/" + std::to_string(state.range(0))] =
      total / static_cast<double>(state.iterations()) / nodes;
}

// The machine's dense matrix-multiply rate: one product of the kriging's block shape (the
// samples' factor times a block of covariance columns) per core, all cores at once.
void BM_MultiplyRate(benchmark::State& state) {
  const auto n = static_cast<Eigen::Index>(state.range(0));
  const Eigen::Index block = 256;
  // hardware_concurrency may return 0 when the count is unknown, and one thread must still run.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int products = 6;
  double total = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned k = 0; k < cores; ++k)
      threads.emplace_back([&] {
        // Every thread has its own matrices, so the threads do not write to shared data.
        const Eigen::MatrixXd a = Eigen::MatrixXd::Random(n, n), b = Eigen::MatrixXd::Random(n, block);
        Eigen::MatrixXd c(n, block);
        for (int p = 0; p < products; ++p) {
          // noalias writes the product straight into c. Without it Eigen would fill a temporary
          // and copy it, which would lower the measured rate.
          c.noalias() = a * b;
          benchmark::DoNotOptimize(c.data());
        }
      });
    for (std::thread& t : threads) t.join();
    total += seconds(t0);
  }
  // Counts a multiplication and an addition per inner step: for n = 2000 that is 2 * 2000 * 2000 *
  // 256 * 6, about 12.3 Gflop per core.
  const double flops = 2.0 * static_cast<double>(n) * static_cast<double>(n) * block * products * cores;
  measured()["rate/" + std::to_string(state.range(0))] =
      flops / (total / static_cast<double>(state.iterations()));
}

// Measured for 2000 alone, so the summary's bound and its goal line appear for that size and not
// for 470.
BENCHMARK(BM_MultiplyRate)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_KrigeGrid)
    ->Arg(470)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_DensePerNode)->Arg(470)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double nodes = static_cast<double>(kSide) * kSide;
  std::printf("\nSUMMARY\n");
  // Sample count, the other package's seconds as a fixed figure, and the goal in seconds.
  for (const auto& [n, anchor, goal] : {std::tuple{470, 5.9, 0.4}, std::tuple{2000, 139.0, 5.0}}) {
    const std::string k = std::to_string(n);
    if (!measured().count("grid/" + k)) continue;
    const double grid = measured()["grid/" + k];
    printTimeLine(fmt::format("kriging 200 x 200 grid, {} samples", n), grid, goal);
    printTimeLine("  processor time, all threads", measured()["gridcpu/" + k], 0);
    printRatioLine(fmt::format("  vs the other package ({} s)", anchor), anchor / grid, 0);
    if (measured().count("rate/" + k)) {
      // The floating-point work: the factorisation (n^3 / 3), and per node the triangular solve
      // of its covariance column for the variance (n^2: n^2 / 2 multiply-adds) and the dual
      // form's dot products (4 n). The covariances themselves are not counted.
      const double size = n, rate = measured()["rate/" + k];
      // For n = 2000 the factorisation takes about 2.7 Gflop and the 40,000 nodes about 160, so
      // the variance solves dominate. At 163 Gflop/s the bound would be about 1 s.
      const double work = size * size * size / 3 + nodes * (size * size + 4 * size);
      const double bound = work / rate;
      std::printf("  %-58s %10.1f Gflop/s\n", "  dense multiply rate, all cores (Eigen)", rate / 1e9);
      printTimeLine(fmt::format("  floating-point bound ({:.3g} flop at that rate)", work), bound, 0);
      std::printf("  %-58s %10.2f    goal <= 1.2: %s\n", "  kriging time / bound", grid / bound,
                  grid / bound <= 1.2 ? "met" : "NOT MET");
    }
    if (measured().count("dense/" + k)) {
      const double dense = measured()["dense/" + k];
      printTimeLine("  dense LU solve for one node", dense, 0);
      // Compares one dense solve with the grid time spread over its nodes: a 4 s grid costs 0.0001
      // s per node, so a dense solve of 0.1 s gives a ratio of 1000.
      printRatioLine("  per node vs a dense LU solve per node", dense / (grid / nodes), 0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
