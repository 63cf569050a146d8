#pragma once
// Comma-separated table reader (header line, numeric columns by position) and the column
// statistics the program takes from it.
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// A blank cell is a missing value, held as NaN: it counts in the row count and is left out of
// the column statistics.
struct Table {
  std::string path;
  std::vector<std::string> header;
  std::vector<std::vector<double>> columns;  // columns[c][r]
  std::size_t rows = 0;
  std::size_t cols() const { return header.size(); }
  const std::vector<double>& column(std::size_t c) const { return columns.at(c); }
};

// Reads a file. Accepts quoted fields, LF or CR LF line ends, a UTF-8 byte-order mark and blank
// lines at the end; spaces around a number are ignored. Throws FileError when the file cannot
// be read and NumberError / FileError naming the file, line and column for a cell that is not
// a number or a row whose cell count differs from the header's.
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
