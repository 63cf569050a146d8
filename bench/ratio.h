#pragma once
// Benchmark helpers: a console reporter that remembers each benchmark's time per iteration,
// and a summary that prints measured figures against goals and ratios against baselines
// measured in the same run.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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

// Runs the registered benchmarks and prints the summary table.
inline int runWithSummary(int argc, char** argv, const std::vector<Goal>& goals, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSUMMARY\n");
  for (const Goal& g : goals) {
    const double s = reporter.seconds(g.name);
    if (s < 0) continue;
    std::printf("  %-58s %10.4f s", g.label.c_str(), s);
    if (g.seconds > 0) std::printf("   goal < %g s: %s", g.seconds, s <= g.seconds ? "met" : "NOT MET");
    std::printf("\n");
  }
  for (const Ratio& r : ratios) {
    const double f = reporter.seconds(r.fast), b = reporter.seconds(r.baseline);
    if (f <= 0 || b < 0) continue;
    const double ratio = b * r.scale / f;
    std::printf("  %-58s %10.1fx", r.label.c_str(), ratio);
    if (r.goal > 0) std::printf("   goal >= %gx: %s", r.goal, ratio >= r.goal ? "met" : "NOT MET");
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarvolin::bench
