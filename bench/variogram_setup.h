#pragma once
// Shared by the semivariogram benchmarks: the Range slider's value after a run, as the window
// sets it when it rebuilds the model sliders from the run's extents.
#include <vector>

#include "data/study.h"
#include "model/modelsliders.h"
#include "structure/lagfile.h"
#include "structure/semivariogram.h"

namespace tarvolin::bench {

inline double initialRange(const Study& study, const VariogramRun& run) {
  std::vector<LagLine> lines;
  long lag = 0;
  for (const LagValue& v : run.lags) lines.push_back({++lag, v.count, v.meanDistance, v.gamma});
  const LagExtents ext = lagExtents(lines);
  return modelSlidersFromExtents(ext.xmax, ext.ymax, study.distmax).range.real();
}

}  // namespace tarvolin::bench
