#pragma once
// Benchmark helpers: a console reporter that remembers each benchmark's time per iteration,
// and a summary that prints measured figures against goals and ratios against baselines
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tarvolin::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per iteration of the first benchmark whose name begins with `name` (suffixes
  // such as "/manual_time" need not be spelled); -1 when there is none.
  double seconds(const std::string& name) const {
    auto it = seconds_.lower_bound(name);
    return it != seconds_.end() && it->first.compare(0, name.size(), name) == 0 ? it->second : -1.0;
  }

 private:
  std::map<std::string, double> seconds_;
};

struct Goal {
  std::string name;   // benchmark name
  double seconds;     // goal: at most this long (0: none)
  std::string label;  // what is measured
};
struct Ratio {
  std::string fast;
  std::string baseline;
  double scale;  // baseline time multiplied by this (a baseline timed on a subset)
  double goal;   // wanted speed-up (0: none)
  std::string label;
};

// One line of the summary table: a time against its goal (0: none), a ratio against its goal.
inline void printTimeLine(const std::string& label, double seconds, double goal) {
  std::printf("  %-58s %10.4f s", label.c_str(), seconds);
  if (goal > 0) std::printf("   goal < %g s: %s", goal, seconds <= goal ? "met" : "NOT MET");
  std::printf("\n");
}
inline void printRatioLine(const std::string& label, double ratio, double goal) {
  std::printf("  %-58s %10.1fx", label.c_str(), ratio);
  if (goal > 0) std::printf("   goal >= %gx: %s", goal, ratio >= goal ? "met" : "NOT MET");
  std::printf("\n");
}

// Runs the registered benchmarks and prints the summary table.
inline int runWithSummary(int argc, char** argv, const std::vector<Goal>& goals,
                          const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSUMMARY\n");
  for (const Goal& g : goals) {
    const double s = reporter.seconds(g.name);
    if (s >= 0) printTimeLine(g.label, s, g.seconds);
  }
  for (const Ratio& r : ratios) {
    const double f = reporter.seconds(r.fast), b = reporter.seconds(r.baseline);
    if (f <= 0 || b < 0) continue;
    printRatioLine(r.label, b * r.scale / f, r.goal);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarvolin::bench
