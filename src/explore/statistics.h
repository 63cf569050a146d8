#pragma once
// The univariate summary of z1 (column 3 of the loaded table).
#include <string>

#include "platform/table.h"

namespace tarvolin {

// The statistics window's whole text, without a line break after the last quantile line.
// Figures that are undefined for the values (too few, all equal, mean 0) show as the
// formatter shows infinity or not-a-number.
std::string sampleStatisticsText(const Table& table, const std::string& filename);

}  // namespace tarvolin
