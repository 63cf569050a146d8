#pragma once
// The lag table file "pts_varexp.dat": written by every semivariogram run, read back by the
// report and the chart.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/pairs.h"

namespace tarvolin {

inline constexpr const char* kLagFileName = "pts_varexp.dat";

struct LagLine {
  long lag = 0;
  long count = 0;
  double meanDistance = 0.0;
  std::optional<double> gamma;  // the word "None" in the file
};

// The file's text: a header line, then "lag count meanDistance gamma" per lag, LF line ends.
std::string lagFileText(const std::vector<LagValue>& lags);
// Writes the text through writeFileReplacing (platform/files.h): a failed write keeps the
// previous file. Throws FileWriteError naming the file and the reason. Returns the table as a
// reader of the file sees it, read from the text written rather than from the file, which
// another run in the same directory may have replaced meanwhile.
std::vector<LagLine> writeLagFile(const std::string& path, const std::vector<LagValue>& lags);

// Reading rules: the header is discarded; lines are read while a line, line break included,
// is longer than 5 characters; each splits at single blanks into four fields. LF, CR LF or CR.
// Throws FileError naming the line for a malformed line.
std::vector<LagLine> parseLagFile(std::string_view text, const std::string& name);
// Throws FileError when the file does not exist or cannot be read.
std::vector<LagLine> readLagFile(const std::string& path);

// Extents of a lag table: the largest mean distance over lags with at least one pair, and the
// largest semivariogram value; kNoExtent when there is none.
struct LagExtents {
  double xmax;
  double ymax;
};
LagExtents lagExtents(const std::vector<LagLine>& lines);

}  // namespace tarvolin
