/*
 * Builds the statistics window's text in one pass: the moments come from the column as loaded, the
 * quantiles from a sorted copy, so the table stays unchanged.
 */
#include "explore/statistics.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/numfmt.h"

namespace tarvolin {

std::string sampleStatisticsText(const Table& table, const std::string& filename) {
  static const std::vector<double> kNoColumn;
  // A table with fewer than three columns is summarised as an empty column; the static vector lets
  // the reference bind without copying either one.
  const std::vector<double>& z = table.cols() >= 3 ? table.columns[2] : kNoColumn;
  const ColumnStats st = columnStats(z);
  const std::vector<double> sorted = sortedPresent(z);
  std::string out;
  out += fmt::format("Sample File: {}\n", filename);
  out += "\n";
  out += "Attribute Statistics (Z values)\n";
  out += "\n";
  out += fmt::format("  Number of Samples: {:4d}\n", table.rows);
  out += fmt::format("  Minimun: {}\n", fixed(st.min, 2));
  out += fmt::format("  Maximum: {}\n", fixed(st.max, 2));
  out += fmt::format("  Mean: {}\n", fixed(st.mean, 2));
  out += fmt::format("  Variance: {}\n", fixed(st.stdev * st.stdev, 2));
  out += fmt::format("  Standard Deviation: {}\n", fixed(st.stdev, 2));
  out += fmt::format("  Coeff. of Variation: {}\n", fixed(st.stdev / st.mean, 2));
  out += fmt::format("  Coeff. of Skewness: {}\n", fixed(st.skewness, 2));
  out += fmt::format("  Coeff. of Kurtosis: {}", fixed(st.kurtosis, 2));
  // An integer counter avoids accumulated rounding, so 0.95 is surely reached. Each line starts
  // with its break, leaving none at the end.
  for (int k = 5; k <= 95; k += 5) {
    const double p = k / 100.0;
    out += fmt::format("\n  Quantil({}): {}", fixed(p, 3), fixed(quantile(sorted, p), 4));
  }
  return out;
}

}  // namespace tarvolin
