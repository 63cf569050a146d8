#pragma once
// Shared by the kriging benchmarks: the synthetic samples and a timer, and the ratio lines
// printed after the runs.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "estimate/settings.h"
#include "kriging/kriging.h"

namespace tarvolin::bench {

// The first n samples of the 2,000-sample synthetic set (0 to 100 in x and y), with an
// exponential model whose range covers a third of the area.
inline KrigingConfig syntheticConfig(std::size_t n) {
  const PointSet p = readPointSet(std::string(TARVOLIN_EXAMPLES) + "/synth_n2000.csv");
  KrigingConfig c;
  c.x.assign(p.x.begin(), p.x.begin() + static_cast<std::ptrdiff_t>(n));
  c.y.assign(p.y.begin(), p.y.begin() + static_cast<std::ptrdiff_t>(n));
  c.z.assign(p.z.begin(), p.z.begin() + static_cast<std::ptrdiff_t>(n));
  c.model = ModelKind::Exponential;
  c.nugget = 1;
  c.sill = 21;
  c.range = 30;
  return c;
}

inline double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds of the whole process (all threads): on a shared machine the wall time
// depends on the other load, this much less.
inline double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Seconds measured per run, by name, for the ratio lines.
inline std::map<std::string, double>& measured() {
  static std::map<std::string, double> m;
  return m;
}

}  // namespace tarvolin::bench
