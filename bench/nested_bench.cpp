// Kriging with a nested model of three closed-form structures (Exponential + Spherical +
// Gaussian) and with one Matern structure, against the same kriging with one exponential
// structure: globally on a 200 x 200 grid from 2,000 samples, and from the K = 32 nearest of
// 100,000 samples on a 1000 x 1000 grid. The nested model should cost at most 1.3 times one
// structure; the Matern figure is reported (a Bessel function per covariance).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "kriging/neighbourhood.h"
#include "ratio.h"
#include "support/random_samples.h"

using namespace tarvolin;
using namespace tarvolin::bench;

namespace {

enum Variant { kOne = 0, kThree = 1, kMatern = 2 };
const char* const kVariantNames[] = {"one", "three", "matern"};

// The same total sill (21) and a range of 30 for each variant.
void setVariant(KrigingConfig& c, Variant v) {
  c.nugget = 1;
  switch (v) {
    case kOne:
      setConfigModel(c, VariogramModel{1, {{ModelKind::Exponential, 20, 30, 0.5}}});
      break;
    case kThree:
      setConfigModel(c, VariogramModel{1,
                                       {{ModelKind::Exponential, 5, 10, 0.5},
                                        {ModelKind::Spherical, 10, 30, 0.5},
                                        {ModelKind::Gaussian, 5, 45, 0.5}}});
      break;
    case kMatern:
      setConfigModel(c, VariogramModel{1, {{ModelKind::Matern, 20, 30, 1.5}}});
      break;
  }
}

std::vector<double> axis(int side, double first, double step) {
  std::vector<double> v(static_cast<std::size_t>(side));
  for (int k = 0; k < side; ++k) v[static_cast<std::size_t>(k)] = first + step * k;
  return v;
}

void BM_Global(benchmark::State& state) {
  KrigingConfig c = syntheticConfig(2000);
  const auto v = static_cast<Variant>(state.range(0));
  setVariant(c, v);
  const std::vector<double> xs = axis(200, 0, 0.5), ys = axis(200, 100, -0.5);
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = cpuSeconds();
    const OrdinaryKriging ok(c);
    const KrigingGrid g = ok.estimateGrid(xs, ys);
    benchmark::DoNotOptimize(g.variance.data());
    cpu += cpuSeconds() - c0;
  }
  measured()[std::string("global/") + kVariantNames[v]] = cpu / static_cast<double>(state.iterations());
}

void BM_Neighbours(benchmark::State& state) {
  static const KrigingConfig base = test_support::randomSamples(100000, 20240601, 100.0);
  KrigingConfig c = base;
  const auto v = static_cast<Variant>(state.range(0));
  setVariant(c, v);
  const std::vector<double> xs = axis(1000, 0.05, 0.1), ys = axis(1000, 99.95, -0.1);
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = cpuSeconds();
    const NeighbourhoodKriging nk(c, 32);
    const KrigingGrid g = nk.estimateGrid(xs, ys);
    benchmark::DoNotOptimize(g.variance.data());
    cpu += cpuSeconds() - c0;
  }
  measured()[std::string("k32/") + kVariantNames[v]] = cpu / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Global)->Arg(kOne)->Arg(kThree)->Arg(kMatern)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Neighbours)->Arg(kOne)->Arg(kThree)->Arg(kMatern)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  runWithSummary(argc, argv, {}, {});
  // Processor seconds, so that the ratios depend little on the other load of the machine.
  for (const char* where : {"global", "k32"}) {
    const double one = measured()[std::string(where) + "/one"];
    const double three = measured()[std::string(where) + "/three"];
    const double matern = measured()[std::string(where) + "/matern"];
    if (!(one > 0)) continue;
    std::printf("  %-58s %10.2fx   goal <= 1.3x: %s\n",
                (std::string(where) + ": three closed-form structures / one (cpu)").c_str(), three / one,
                three / one <= 1.3 ? "met" : "NOT MET");
    std::printf("  %-58s %10.2fx\n",
                (std::string(where) + ": one Matern structure / one exponential (cpu)").c_str(),
                matern / one);
  }
  return 0;
}
