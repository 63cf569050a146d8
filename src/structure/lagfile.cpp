/*
 * Turns computed lags into the lag table's text and parses that text back into rows, so writer and
 * reader meet in one format. Writing formats the lags, stores the text and then runs the parser on
 * the same string, which means a malformed row would surface at once. The extents are taken from
 * parsed rows, not from the computed lags.
 */
#include "structure/lagfile.h"

#include <fmt/format.h>

#include "data/study.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/numfmt.h"

namespace tarvolin {

std::string lagFileText(const std::vector<LagValue>& lags) {
  std::string out = "Lag No. Dist\xC3\xA2ncia Semivariograma\n";
  long lag = 1;
  for (const LagValue& v : lags) {
    // Lags are numbered from 1 by position, so the caller's order decides the numbers. A missing
    // gamma becomes a word, which keeps the row at four fields.
    out += fmt::format("{} {} {} {}\n", lag++, v.count, shortest(v.meanDistance),
                       v.gamma ? shortest(*v.gamma) : std::string("None"));
  }
  return out;
}

std::vector<LagLine> writeLagFile(const std::string& path, const std::vector<LagValue>& lags) {
  const std::string text = lagFileText(lags);
  writeFileReplacing(path, text);
  return parseLagFile(text, path);
}

std::vector<LagLine> parseLagFile(std::string_view text, const std::string& name) {
  const std::vector<std::string> all = splitLines(text);
  const bool lastHasBreak = endsWithLineBreak(text);
  std::vector<LagLine> lines;
  // Line 1 is the header; then lines while one, line break included, is longer than 5.
  for (std::size_t k = 1; k < all.size(); ++k) {
    // A line before the last must have had a break. A last line of 5 characters is read when a
    // break follows (6 > 5) and ends the reading when none does.
    const bool hasBreak = k + 1 < all.size() || lastHasBreak;
    if (all[k].size() + (hasBreak ? 1 : 0) <= 5) break;
    const std::vector<std::string> fields = splitAtBlanks(all[k]);
    const std::string where = fmt::format("{}: line {}", name, k + 1);
    if (fields.size() != 4)
      throw FileError(
          fmt::format("{}: expected 4 fields separated by single blanks, found {}", where, fields.size()));
    LagLine l;
    l.lag = static_cast<long>(toWhole(fields[0], where));
    l.count = static_cast<long>(toWhole(fields[1], where));
    l.meanDistance = toReal(fields[2], where);
    if (fields[3] != "None") l.gamma = toReal(fields[3], where);
    lines.push_back(l);
  }
  return lines;
}

std::vector<LagLine> readLagFile(const std::string& path) { return parseLagFile(readFileText(path), path); }

LagExtents lagExtents(const std::vector<LagLine>& lines) {
  LagExtents e{kNoExtent, kNoExtent};
  for (const LagLine& l : lines) {
    if (l.count <= 0) continue;
    if (l.meanDistance > e.xmax) e.xmax = l.meanDistance;
    if (l.gamma && *l.gamma > e.ymax) e.ymax = *l.gamma;
  }
  return e;
}

}  // namespace tarvolin
