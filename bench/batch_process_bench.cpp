// The batch tool as a whole process: `tarvolin-batch krige jura_pred.csv` started afresh a number
// of times in a temporary folder, with its wall time and the processor time the system reports
// for it in user and in kernel mode. The goal is on the share of the wall time spent in the
// kernel (page faults of fresh memory, the files written, the process's start and exit). The
// baseline is the process's start and exit alone (`tarvolin-batch --version`), measured the same
// way in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"
#include "model/modelfile.h"
#include "ratio.h"
#include "support/model_file.h"
#include "support/scratch_dir.h"

extern char** environ;

using namespace tarvolin::bench;

namespace {

constexpr int kRuns = 31;

// One run of the process: wall, user and system seconds.
struct ProcessTimes {
  double wall = 0, user = 0, system = 0;
};

double secondsOf(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// The batch tool built beside this benchmark.
std::filesystem::path batchExecutable() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::current_path() : self.parent_path()) / "tarvolin-batch";
}

// Runs `exe args` in `folder` (no shell; its output to /dev/null) and waits for it; nullopt when
// it could not be started or did not end with status 0.
std::optional<ProcessTimes> runProcess(const std::string& exe, const std::vector<std::string>& args,
                                       const std::filesystem::path& folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return std::nullopt;
  ProcessTimes t;
  t.wall = seconds(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  t.user = secondsOf(usage.ru_utime);
  t.system = secondsOf(usage.ru_stime);
  return t;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// The medians of kRuns runs (after one run that is not counted), by name: wall, user, system and
// system / wall (the median of each run's share), and the mean system time. The system counts
// processor time by the scheduler's ticks, so a short run's system time is 0 or a tick: the mean
// of many runs, not their median, tells how much a run of a few milliseconds spends there.
// Sets an error on the state when a run fails.
void measureProcess(benchmark::State& state, const std::string& name, const std::vector<std::string>& args) {
  const std::string exe = batchExecutable().string();
  if (!std::filesystem::exists(exe)) {
    state.SkipWithError(fmt::format("{} not found: build the target tarvolin-batch", exe).c_str());
    return;
  }
  for (auto _ : state) {
    const tarvolin::testing::ScratchDir folder;
    tarvolin::testing::writeModelFile(
        folder.path() / "semivar_out.dat",
        tarvolin::ModelSliders{"Spherical", {0.5, true}, {20, true}, {1.2, true}});
    std::vector<double> wall, user, system, share;
    for (int run = 0; run <= kRuns; ++run) {
      const std::optional<ProcessTimes> t = runProcess(exe, args, folder.path());
      if (!t) {
        state.SkipWithError(fmt::format("tarvolin-batch {} failed", fmt::join(args, " ")).c_str());
        return;
      }
      if (run == 0) continue;  // the files' first creation, the program's pages read in
      wall.push_back(t->wall);
      user.push_back(t->user);
      system.push_back(t->system);
      share.push_back(t->wall > 0 ? t->system / t->wall : 0);
    }
    state.SetIterationTime(median(wall));
    measured()[name + "/wall"] = median(wall);
    measured()[name + "/user"] = median(user);
    measured()[name + "/system"] = median(system);
    measured()[name + "/share"] = median(share);
    double sum = 0;
    for (double v : system) sum += v;
    measured()[name + "/system-mean"] = sum / static_cast<double>(system.size());
  }
}

void BM_BatchKrigeJura(benchmark::State& state) {
  measureProcess(state, "krige", {"krige", std::string(TARVOLIN_EXAMPLES) + "/jura_pred.csv"});
}

void BM_BatchStartAndExit(benchmark::State& state) { measureProcess(state, "start", {"--version"}); }

BENCHMARK(BM_BatchStartAndExit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BatchKrigeJura)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void printShareLine(const std::string& label, double share, double goal) {
  std::printf("  %-58s %10.1f %%", label.c_str(), 100 * share);
  if (goal > 0) std::printf("   goal < %g %%: %s", 100 * goal, share < goal ? "met" : "NOT MET");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nSUMMARY\n");
  if (measured().count("krige/wall")) {
    printTimeLine(fmt::format("batch krige jura_pred.csv, whole process (median of {})", kRuns),
                  measured()["krige/wall"], 0);
    printTimeLine("  user time", measured()["krige/user"], 0);
    printTimeLine("  system time", measured()["krige/system"], 0);
    printShareLine("  system / wall", measured()["krige/share"], 0.10);
  }
  if (measured().count("start/wall")) {
    printTimeLine("batch --version, the process's start and exit alone", measured()["start/wall"], 0);
    printTimeLine("  system time (mean of the runs)", measured()["start/system-mean"], 0);
    if (measured().count("krige/system-mean"))
      printTimeLine("  krige's mean system time beyond the start and exit",
                    std::max(0.0, measured()["krige/system-mean"] - measured()["start/system-mean"]), 0);
  }
  benchmark::Shutdown();
  return 0;
}
