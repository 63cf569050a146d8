// Inverse-distance weighting: a 200 x 200 grid from 5,000 samples with k = 8, through the
// k-d tree, against sorting every distance at every node (timed on a few rows and scaled).
#include <chrono>
#include <random>

#include "bench/ratio.h"
#include "estimate/idw.h"
#include "support/reference.h"

namespace {

using namespace tarvolin;

constexpr int kSamples = 5000;
constexpr int kPlainRows = 4;

const PointSet& samples() {
  static const PointSet s = [] {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> coord(0, 1000), z(0, 100);
    PointSet p;
    for (int i = 0; i < kSamples; ++i) {
      p.x.push_back(coord(rng));
      p.y.push_back(coord(rng));
      p.z.push_back(z(rng));
    }
    return p;
  }();
  return s;
}

// 200 x 200 cells over the samples; the radius the entries start with (distmax/12).
const GridGeometry kGrid = gridGeometry({"0.00", "1000.00", "0.00", "1000.00", "5.00", "5.00"});
const IdwParams kParams{8, 118};

void BM_IdwKdTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(idwGrid(samples(), kGrid, kParams));
}
BENCHMARK(BM_IdwKdTree)->Unit(benchmark::kMillisecond);

void BM_IdwPlainSort(benchmark::State& state) {
  GridGeometry rows = kGrid;
  rows.nlins = kPlainRows;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reference::idwGridPlain(samples(), rows, kParams));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() * static_cast<double>(kGrid.nlins) / kPlainRows);
  }
}
BENCHMARK(BM_IdwPlainSort)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return tarvolin::bench::runWithSummary(
      argc, argv, {{"BM_IdwKdTree", 0.2, "inverse distance, 200 x 200 grid, 5,000 samples, k = 8"}},
      {{"BM_IdwKdTree", "BM_IdwPlainSort", 1.0, 20.0, "inverse distance vs sorting every distance"}});
}
