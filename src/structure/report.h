#pragma once
// The semivariogram report: sampling summary, the run's parameters and the lag table.
#include <string>
#include <vector>

#include "data/study.h"
#include "structure/lagfile.h"
#include "structure/semivariogram.h"

namespace tarvolin {

// The report window's whole text; every line, the last lag row included, ends with a line
// break. Reads the controls as they stand (after the run's tolerance clamp).
std::string varexpReportText(const Study& study, const VariogramControls& c,
                             const std::vector<LagLine>& lines);

}  // namespace tarvolin
