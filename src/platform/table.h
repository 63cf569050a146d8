#pragma once
// Comma-separated table reader (header line, numeric columns by position) and the column
// statistics the program takes from it.
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// The largest magnitude a cell may hold: squares and differences of such values stay finite.
inline constexpr double kLargestValue = 1e150;

// A blank cell is a missing value, held as NaN: it counts in the row count and is left out of
// the column statistics. Every other cell holds a finite number of magnitude kLargestValue at
// most.
struct Table {
  std::string path;
  std::vector<std::string> header;
  std::vector<std::vector<double>> columns;  // columns[c][r]
  std::vector<std::size_t> lines;            // the line of the file each row starts on
  std::size_t rows = 0;
  std::size_t cols() const { return header.size(); }
  const std::vector<double>& column(std::size_t c) const { return columns.at(c); }
};

// Reads a file. Accepts quoted fields, LF, CR LF or CR line ends, a UTF-8 byte-order mark and
// blank lines; spaces around a number are ignored. Throws FileError when the file is not a
// regular file or cannot be read, FileError naming the file and line for a row whose cell
// count differs from the header's, and NumberError naming the file, line and column for a cell
// that is not a number, not a finite one ("inf", "nan") or beyond kLargestValue in magnitude.
Table readTable(const std::string& path);
// Same over text already in memory; `name` is used in messages.
Table parseTable(std::string_view text, const std::string& name);

// Column statistics over the values present (NaN cells left out). With no values present,
// every figure is NaN.
struct ColumnStats {
  std::size_t count = 0;  // values present
  double min = 0, max = 0, mean = 0, median = 0;
  double stdev = 0;     // sample standard deviation, divisor n - 1
  double skewness = 0;  // adjusted Fisher-Pearson coefficient
  double kurtosis = 0;  // excess kurtosis, unbiased estimator
};
ColumnStats columnStats(const std::vector<double>& values);
double columnMin(const std::vector<double>& values);
double columnMax(const std::vector<double>& values);
double columnMean(const std::vector<double>& values);
// Quantile of order p by linear interpolation between order statistics of the sorted values.
double quantile(const std::vector<double>& sortedPresent, double p);
std::vector<double> sortedPresent(const std::vector<double>& values);

}  // namespace tarvolin
