// Large sample sets: uniform random samples over 1000 x 1000 (fixed seed) written to files of
// 2,000, 5,000, 20,000 and 100,000 samples. Start-up (reading the file, indexing the pairs,
// the first 10-lag run), a slider release (one 10-lag run), the semivariogram map and lags
// that never reach the pair cap over the grid, against the pair table where it runs (up to
// 20,000 samples); and the peak memory of a fresh process doing start-up and the map as the
// program chooses its path.
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "bench/variogram_setup.h"
#include "data/study.h"
#include "structure/semivariogram.h"
#include "structure/varmap.h"

using namespace tarvolin;

namespace {

namespace fs = std::filesystem;

const fs::path& dataDir() {
  static const fs::path dir = fs::temp_directory_path() / fmt::format("tarvolin_large_bench_{}", ::getpid());
  return dir;
}

std::string sampleFile(long n) {
  const fs::path path = dataDir() / fmt::format("uniform_{}.csv", n);
  if (!fs::exists(path)) {
    fs::create_directories(dataDir());
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> c(0, 1000), noise(-5, 5);
    std::ofstream out(path);
    out << "x,y,z\n";
    for (long k = 0; k < n; ++k) {
      const double x = c(rng), y = c(rng);
      out << fmt::format("{},{},{}\n", x, y, 50 + 10 * std::sin(x / 150) + noise(rng));
    }
  }
  return path.string();
}

// The study as loading makes it, with the pairs on the chosen path.
void load(Study& s, const std::string& path, PairPath pairs) {
  s.table = readTable(path);
  s.listsamp = makeSampleTable(s.table);
  s.listdistang.build(s.listsamp, pairs);
  s.filename = path;
  s.distmax = computeDistmax(s.table);
}

struct Setup {
  Study study;
  VariogramControls controls;
  double range = 0.0;  // the Range slider's initial value after the first run
};

// Start-up as the program does it: load, initial controls, the first run; then the Range.
void startUp(Setup& s, const std::string& path, PairPath pairs) {
  load(s.study, path, pairs);
  s.controls = initialVariogramControls(s.study.distmax, medianZ1(s.study));
  s.controls.pairsPerLag = kMaxPairsPerLag;  // the capped paths compared here (everypair_bench: every pair)
  s.range = bench::initialRange(s.study, computeVariogram(s.study, s.controls));
}

// Studies kept between benchmarks, by size and path; the table of 20,000 samples takes 4 GB
// and is dropped by the last benchmark that reads it.
std::map<std::pair<long, bool>, std::unique_ptr<Setup>>& setups() {
  static std::map<std::pair<long, bool>, std::unique_ptr<Setup>> m;
  return m;
}
Setup& setup(long n, bool table) {
  auto& p = setups()[{n, table}];
  if (!p) {
    p = std::make_unique<Setup>();
    startUp(*p, sampleFile(n), table ? PairPath::Table : PairPath::Grid);
  }
  return *p;
}

void StartUp(benchmark::State& state, bool table) {
  const long n = state.range(0);
  const std::string path = sampleFile(n);
  for (auto _ : state) {
    auto s = std::make_unique<Setup>();
    startUp(*s, path, table ? PairPath::Table : PairPath::Grid);
    benchmark::DoNotOptimize(s->range);
    if (!setups()[{n, table}]) setups()[{n, table}] = std::move(s);
  }
}
void BM_StartUp(benchmark::State& state) { StartUp(state, false); }
void BM_StartUpTable(benchmark::State& state) { StartUp(state, true); }

void TenLags(benchmark::State& state, bool table) {
  Setup& s = setup(state.range(0), table);
  for (auto _ : state) benchmark::DoNotOptimize(computeVariogram(s.study, s.controls).lags.size());
}
void BM_TenLags(benchmark::State& state) { TenLags(state, false); }
void BM_TenLagsTable(benchmark::State& state) { TenLags(state, true); }

// Lags that never reach the cap, so that every sample is visited: at 98 % of the diagonal
// (farther than most samples have partners), all directions, distance tolerance 0.5; and
// at a third of the diagonal along 30 degrees, tolerances 0.02 and 0.25 degrees.
void UncappedLag(benchmark::State& state, bool table) {
  Setup& s = setup(state.range(0), table);
  const LagQuery q = state.range(1) == 0 ? LagQuery{0.98 * s.study.distmax, 0.0, 0.5, 90.0, 2}
                                         : LagQuery{s.study.distmax / 3, 30.0, 0.02, 0.25, 2};
  long count = 0;
  for (auto _ : state) {
    const LagValue v = s.study.listdistang.evaluate(q, s.study.listsamp);
    count = v.count;
    benchmark::DoNotOptimize(v);
  }
  state.counters["pairs"] = static_cast<double>(count);
}
void BM_UncappedLag(benchmark::State& state) { UncappedLag(state, false); }
void BM_UncappedLagTable(benchmark::State& state) { UncappedLag(state, true); }

// The map at the Range slider's initial value with the angle tolerance at 90 (as started) or
// 22.5 (the second argument).
void Map(benchmark::State& state, bool table) {
  Setup& s = setup(state.range(0), table);
  VariogramControls c = s.controls;
  c.tolang.set(static_cast<double>(state.range(1)) / 10);
  for (auto _ : state) benchmark::DoNotOptimize(computeSemivarMap(s.study, c, s.range));
}
void BM_Map(benchmark::State& state) { Map(state, false); }
void BM_MapTable(benchmark::State& state) {
  Map(state, true);
  if (state.range(1) == 225) setups().erase({state.range(0), true});
}

BENCHMARK(BM_StartUp)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_TenLags)->Arg(2000)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncappedLag)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map)
    ->Args({2000, 900})
    ->Args({2000, 225})
    ->Args({5000, 900})
    ->Args({5000, 225})
    ->Args({20000, 900})
    ->Args({20000, 225})
    ->Args({100000, 900})
    ->Args({100000, 225})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpTable)->Arg(2000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TenLagsTable)->Arg(2000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncappedLagTable)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapTable)
    ->Args({2000, 900})
    ->Args({2000, 225})
    ->Args({5000, 900})
    ->Args({5000, 225})
    ->Args({20000, 900})
    ->Args({20000, 225})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Peak resident memory (VmHWM) of a child process that starts up on n samples and computes
// the map; forked before any benchmark has touched large memory. Megabytes, -1 on failure.
double peakMegabytes(long n) {
  const std::string path = sampleFile(n);
  int fd[2];
  if (::pipe(fd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    double kb = -1;
    try {
      Setup s;
      startUp(s, path, PairPath::Automatic);
      benchmark::DoNotOptimize(computeSemivarMap(s.study, s.controls, s.range));
      std::ifstream status("/proc/self/status");
      std::string key;
      while (status >> key)
        if (key == "VmHWM:") {
          status >> kb;
          break;
        }
    } catch (...) {
    }
    const ssize_t wrote = ::write(fd[1], &kb, sizeof kb);
    ::_exit(wrote == sizeof kb ? 0 : 1);
  }
  ::close(fd[1]);
  double kb = -1;
  if (pid < 0 || ::read(fd[0], &kb, sizeof kb) != sizeof kb) kb = -1;
  ::close(fd[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return kb < 0 ? -1 : kb / 1024;
}

// Every figure over the grid against the same over the pair table, by size; the slider
// release at 5,000 samples must be no slower.
std::vector<tarvolin::bench::Ratio> ratios() {
  std::vector<tarvolin::bench::Ratio> r;
  for (const auto& [n, label] : {std::pair{"2000", "2,000"}, {"5000", "5,000"}, {"20000", "20,000"}}) {
    auto add = [&](const std::string& grid, const std::string& table, const std::string& what, double goal) {
      r.push_back({fmt::format(fmt::runtime(grid), n), fmt::format(fmt::runtime(table), n), 1.0, goal,
                   fmt::format("{}, {} samples, grid vs table", what, label)});
    };
    add("BM_StartUp/{}/", "BM_StartUpTable/{}/", "start-up", 0.0);
    add("BM_TenLags/{}", "BM_TenLagsTable/{}", "slider release", std::string(n) == "5000" ? 1.0 : 0.0);
    add("BM_UncappedLag/{}/0", "BM_UncappedLagTable/{}/0", "uncapped lag", 0.0);
    add("BM_UncappedLag/{}/1", "BM_UncappedLagTable/{}/1", "uncapped narrow lag", 0.0);
    add("BM_Map/{}/900", "BM_MapTable/{}/900", "map", 0.0);
    add("BM_Map/{}/225", "BM_MapTable/{}/225", "map (angle tolerance 22.5)", 0.0);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const double peak20k = peakMegabytes(20000), peak100k = peakMegabytes(100000);
  tarvolin::bench::runWithSummary(
      argc, argv,
      {{"BM_StartUp/20000", 3.0, "start-up (read, index, first 10-lag run), 20,000 samples"},
       {"BM_StartUp/100000", 15.0, "start-up, 100,000 samples"},
       {"BM_StartUpTable/20000", 0.0, "start-up over the pair table, 20,000 samples"},
       {"BM_TenLags/5000", 0.0008, "slider release (one 10-lag run), 5,000 samples"},
       {"BM_TenLags/20000", 0.1, "slider release, 20,000 samples"},
       {"BM_TenLags/100000", 0.1, "slider release, 100,000 samples"},
       {"BM_UncappedLag/20000/0", 0.0, "a lag that never reaches the cap, 20,000 samples"},
       {"BM_UncappedLag/20000/1", 0.0, "a narrow lag that never reaches the cap, 20,000 samples"},
       {"BM_UncappedLag/100000/0", 0.0, "a lag that never reaches the cap, 100,000 samples"},
       {"BM_UncappedLag/100000/1", 0.0, "a narrow lag that never reaches the cap, 100,000 samples"},
       {"BM_Map/20000/900", 2.0, "semivariogram map, 20,000 samples"},
       {"BM_Map/20000/225", 2.0, "semivariogram map, 20,000 samples, angle tolerance 22.5"},
       {"BM_Map/100000/900", 0.0, "semivariogram map, 100,000 samples"},
       {"BM_Map/100000/225", 0.0, "semivariogram map, 100,000 samples, angle tolerance 22.5"}},
      ratios());
  auto memoryLine = [](const std::string& label, double mb, double goal) {
    if (mb < 0) return std::printf("  %-58s    failed\n", label.c_str()), void();
    std::printf("  %-58s %10.1f MB   goal < %g MB: %s\n", label.c_str(), mb, goal,
                mb <= goal ? "met" : "NOT MET");
  };
  memoryLine("peak memory, start-up and map, 20,000 samples", peak20k, 500);
  memoryLine("peak memory, start-up and map, 100,000 samples", peak100k, 1500);
  std::error_code ignored;
  fs::remove_all(dataDir(), ignored);
  return 0;
}
