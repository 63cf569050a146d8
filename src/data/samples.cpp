/*
 * Turns a loaded table into fixed-length records and measures the area they cover. makeSampleTable
 * sets the layout that finiteExtent reads through SampleField, while computeDistmax works on the
 * table's columns directly.
 */
#include "data/samples.h"

#include <algorithm>
#include <cmath>

namespace tarvolin {

bool finitePoint(const SampleRecord& s) { return std::isfinite(s[kX]) && std::isfinite(s[kY]); }

FiniteExtent finiteExtent(const SampleTable& samples) {
  FiniteExtent e;
  for (const SampleRecord& s : samples) {
    if (!finitePoint(s)) continue;
    // The first finite point replaces the starting zeros, so a box far from the origin is not
    // stretched to reach it.
    if (e.count++ == 0) {
      e.xmin = e.xmax = s[kX];
      e.ymin = e.ymax = s[kY];
    }
    e.xmin = std::min(e.xmin, s[kX]);
    e.xmax = std::max(e.xmax, s[kX]);
    e.ymin = std::min(e.ymin, s[kY]);
    e.ymax = std::max(e.ymax, s[kY]);
  }
  return e;
}

ColumnCountError::ColumnCountError() : Error("\nWrong number of columns of the input csv file") {}

SampleTable makeSampleTable(const Table& table) {
  SampleTable samples;
  if (table.rows == 0) return samples;
  if (table.cols() != 3 && table.cols() != 4) throw ColumnCountError();
  samples.reserve(table.rows);
  // With three columns this is 2, so z2 repeats z1; the record's seventh value, not listed below,
  // starts at 0.
  const std::size_t z2col = table.cols() == 4 ? 3 : 2;
  for (std::size_t r = 0; r < table.rows; ++r)
    samples.push_back(
        {table.columns[0][r], table.columns[1][r], table.columns[2][r], table.columns[z2col][r], 0.0, 0.0});
  return samples;
}

double computeDistmax(const Table& table) {
  if (table.cols() < 2) return std::nan("");
  const double dx = columnMax(table.columns[0]) - columnMin(table.columns[0]);
  const double dy = columnMax(table.columns[1]) - columnMin(table.columns[1]);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace tarvolin
