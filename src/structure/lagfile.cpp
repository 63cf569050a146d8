#include "structure/lagfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "platform/errors.h"
#include "platform/numfmt.h"
#include "structure/study.h"

namespace tarvolin {

std::string lagFileText(const std::vector<LagValue>& lags) {
  std::string out = "Lag No. Dist\xC3\xA2ncia Semivariograma\n";
  long lag = 1;
  for (const LagValue& v : lags) {
    out += fmt::format("{} {} {} {}\n", lag++, v.count, shortest(v.meanDistance),
                       v.gamma ? shortest(*v.gamma) : std::string("None"));
  }
  return out;
}

void writeLagFile(const std::string& path, const std::vector<LagValue>& lags) {
  const std::string text = lagFileText(lags);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw FileError(fmt::format("{} could not be written: {}", path, std::strerror(errno)));
  out << text;
  out.close();
  if (!out) throw FileError(fmt::format("{} could not be written completely", path));
}

std::vector<LagLine> parseLagFile(std::string_view text, const std::string& name) {
  std::vector<LagLine> lines;
  std::size_t pos = 0;
  std::size_t lineNo = 0;
  // Next line with its line break, a CR before the LF dropped; empty at the end of the text.
  auto nextLine = [&]() -> std::string {
    if (pos >= text.size()) return {};
    std::size_t end = text.find('\n', pos);
    std::string line;
    if (end == std::string_view::npos) {
      line = std::string(text.substr(pos));
      pos = text.size();
    } else {
      line = std::string(text.substr(pos, end - pos));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line += '\n';
      pos = end + 1;
    }
    ++lineNo;
    return line;
  };
  nextLine();  // header
  for (std::string line = nextLine(); line.size() > 5; line = nextLine()) {
    std::string body = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      std::size_t blank = body.find(' ', start);
      fields.push_back(body.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    if (fields.size() != 4)
      throw FileError(fmt::format("{}: line {}: expected 4 fields separated by single blanks, found {}", name,
                                  lineNo, fields.size()));
    LagLine l;
    const std::string where = fmt::format("{}: line {}", name, lineNo);
    l.lag = static_cast<long>(toWhole(fields[0], where));
    l.count = static_cast<long>(toWhole(fields[1], where));
    l.meanDistance = toReal(fields[2], where);
    if (fields[3] != "None") l.gamma = toReal(fields[3], where);
    lines.push_back(l);
  }
  return lines;
}

std::vector<LagLine> readLagFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(fmt::format("{} could not be opened: {}", path, std::strerror(errno)));
  std::ostringstream buf;
  buf << in.rdbuf();
  return parseLagFile(buf.str(), path);
}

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
