#pragma once
// Benchmark main with ratios: runs the registered benchmarks with the console report, then
// prints, for each (baseline, fast) pair of names, the seconds per iteration of both and how
// many times faster the fast path is, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvolin::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per iteration of the first benchmark whose name begins with `name`.
  double find(const std::string& name) const {
    auto it = seconds.lower_bound(name);
    return it != seconds.end() && it->first.compare(0, name.size(), name) == 0 ? it->second : 0.0;
  }
  std::map<std::string, double> seconds;
};

inline int runWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [baseline, fast] : pairs) {
    const double b = reporter.find(baseline), f = reporter.find(fast);
    if (b > 0 && f > 0)
      std::printf("%s: %.4f s, %s: %.4f s, ratio %.1f\n", fast.c_str(), f, baseline.c_str(), b, b / f);
  }
  return 0;
}

}  // namespace tarvolin::bench
