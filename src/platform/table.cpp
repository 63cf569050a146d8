/*
 * Turns comma-separated text into columns of doubles and computes statistics over such columns.
 * Splitter cuts the text into records of string cells; parseTable takes the first record that is
 * not blank as the header and converts the rest cell by cell. A missing cell becomes NaN, and the
 * statistics functions test for that marker to leave the value out. columnStats combines
 * sortedPresent, quantile and columnMean with its own sums of powers.
 */
#include "platform/table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

// NaN compares unequal even to itself, so test for a missing value with std::isnan, not with ==.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// Splits the text into records of cells. Quoted cells may hold commas, doubled quotes and line
// breaks. Each record remembers the line it starts on, for messages.
struct Record {
  std::size_t line = 0;
  std::vector<std::string> cells;
  // An empty line still gives one empty cell, so it counts as blank. A line holding only commas
  // has several cells and does not.
  bool blank() const { return cells.size() == 1 && cells[0].find_first_not_of(" \t") == std::string::npos; }
};

class Splitter {
 public:
  explicit Splitter(std::string_view text) : text_(text) {}

  bool next(Record& rec) {
    if (pos_ >= text_.size()) return false;
    rec.line = line_;
    rec.cells.assign(1, std::string());
    bool quoted = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (quoted) {
        if (c == '"') {
          // Inside quotes a doubled quote stands for one: "a""b" is read as a"b.
          if (pos_ < text_.size() && text_[pos_] == '"') {
            rec.cells.back().push_back('"');
            ++pos_;
          } else {
            quoted = false;
          }
        } else {
          // A CR right before an LF is not counted, because the LF raises the count on the next
          // pass. The cell keeps both characters.
          if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n'))) ++line_;
          rec.cells.back().push_back(c);
        }
      } else if (c == '"') {
        // Quotes may also open partway through a cell: ab"c,d" is read as abc,d.
        quoted = true;
      } else if (c == ',') {
        rec.cells.emplace_back();
      } else if (c == '\n' || c == '\r') {
        if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;  // CR LF
        ++line_;
        break;
      } else {
        rec.cells.back().push_back(c);
      }
    }
    return true;
  }

 private:
  // A view, not a copy: the text must outlive the splitter.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

Table parseTable(std::string_view text, const std::string& name) {
  // Left in place, the byte-order mark would become part of the first header name.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Table t;
  t.path = name;
  Splitter split(text);
  Record rec;
  bool haveHeader = false;
  while (split.next(rec)) {
    if (rec.blank()) continue;
    if (!haveHeader) {
      t.header = rec.cells;
      t.columns.assign(t.header.size(), {});
      haveHeader = true;
      continue;
    }
    // Equal cell counts keep all columns the same length, so columns[c][r] and lines[r] speak of
    // the same row.
    if (rec.cells.size() != t.header.size())
      throw FileError(fmt::format("{}: line {}: {} cells where the header has {}", name, rec.line,
                                  rec.cells.size(), t.header.size()));
    for (std::size_t c = 0; c < rec.cells.size(); ++c) {
      const std::string& cell = rec.cells[c];
      double v = kMissing;
      if (cell.find_first_not_of(" \t") != std::string::npos) {
        const auto where = [&] {
          return fmt::format("{}: line {}, column {}: '{}'", name, rec.line, c + 1, excerpt(cell));
        };
        if (!parseReal(cell, v)) throw NumberError(where() + " is not a number");
        // A NaN let through here would later pass for a missing value.
        if (!std::isfinite(v)) throw NumberError(where() + " is not a finite number");
        if (std::fabs(v) > kLargestValue)
          throw NumberError(where() + " is too large: values must lie between -1e150 and 1e150");
      }
      t.columns[c].push_back(v);
    }
    t.lines.push_back(rec.line);
    ++t.rows;
  }
  if (!haveHeader) throw FileError(fmt::format("{}: no columns to read: the file is empty", name));
  return t;
}

Table readTable(const std::string& path) { return parseTable(readFileText(path), path); }

// NaN has to go before the sort, since it breaks the ordering that std::sort requires.
std::vector<double> sortedPresent(const std::vector<double>& values) {
  std::vector<double> v;
  v.reserve(values.size());
  for (double x : values)
    if (!std::isnan(x)) v.push_back(x);
  std::sort(v.begin(), v.end());
  return v;
}

// Expects ascending values without NaN and p from 0 to 1. For {10, 20, 40, 80} and p = 0.5, h is
// 1.5, so the result lies halfway between 20 and 40: 30.
double quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return kMissing;
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const double lowerIndex = std::floor(h);
  const auto lo = static_cast<std::size_t>(lowerIndex);
  // With p = 1, or with a single value, there is no upper neighbour to interpolate towards.
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - lowerIndex) * (sorted[lo + 1] - sorted[lo]);
}

double columnMin(const std::vector<double>& values) {
  // Comparing with the NaN start value is false, so !(x >= m) accepts the first value present; x <
  // m would never accept one.
  double m = kMissing;
  for (double x : values)
    if (!std::isnan(x) && !(x >= m)) m = x;
  return m;
}

double columnMax(const std::vector<double>& values) {
  double m = kMissing;
  for (double x : values)
    if (!std::isnan(x) && !(x <= m)) m = x;
  return m;
}

double columnMean(const std::vector<double>& values) {
  double s = 0.0;
  std::size_t n = 0;
  for (double x : values)
    if (!std::isnan(x)) {
      s += x;
      ++n;
    }
  return n == 0 ? kMissing : s / static_cast<double>(n);
}

ColumnStats columnStats(const std::vector<double>& values) {
  ColumnStats st;
  std::vector<double> v = sortedPresent(values);
  st.count = v.size();
  if (v.empty()) {
    st.min = st.max = st.mean = st.median = st.stdev = st.skewness = st.kurtosis = kMissing;
    return st;
  }
  const double n = static_cast<double>(v.size());
  st.min = v.front();
  st.max = v.back();
  // Summed in the order of the input, not of the sorted copy, so rounding matches a direct call of
  // columnMean.
  st.mean = columnMean(values);
  st.median = quantile(v, 0.5);
  double s2 = 0, s3 = 0, s4 = 0;
  for (double x : values) {
    if (std::isnan(x)) continue;
    const double d = x - st.mean;
    s2 += d * d;
    s3 += d * d * d;
    s4 += d * d * d * d;
  }
  // Too few values or all values equal divide by zero here: the figures come out as inf or nan.
  st.stdev = std::sqrt(s2 / (n - 1));
  st.skewness = n * std::sqrt(n - 1) / (n - 2) * s3 / std::pow(s2, 1.5);
  // Takes at least four values to be finite. {1, 2, 3, 4} has s2 = 5 and s4 = 10.25, which gives
  // 615 / 50 - 27 / 2 = -1.2.
  st.kurtosis = n * (n + 1) * (n - 1) * s4 / ((n - 2) * (n - 3) * s2 * s2) -
                3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
  return st;
}

}  // namespace tarvolin
