#include "estimate/grid.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/numfmt.h"

namespace tarvolin {

std::string countText(double count) {
  return std::fabs(count) < 1e15 ? fmt::format("{:.0f}", count) : shortest(count);
}

GridGeometry gridGeometry(const GridTexts& t, std::size_t bytesPerCell) {
  GridGeometry g;
  g.xmin = toReal(t.xmin, "Xmin");
  g.xmax = toReal(t.xmax, "Xmax");
  g.ymin = toReal(t.ymin, "Ymin");
  g.ymax = toReal(t.ymax, "Ymax");
  g.resx = toReal(t.resx, "Resolution X");
  g.resy = toReal(t.resy, "Resolution Y");
  if (!(g.resx > 0) || !std::isfinite(g.resx) || !(g.resy > 0) || !std::isfinite(g.resy))
    throw SettingsError(
        fmt::format("The grid resolution must be greater than 0 (X: {}, Y: {})", t.resx, t.resy));
  for (double v : {g.xmin, g.xmax, g.ymin, g.ymax})
    if (!std::isfinite(v)) throw SettingsError("The grid's bounding box must be finite numbers");
  const double cols = std::trunc((g.xmax - g.xmin) / g.resx + 0.5);
  const double rows = std::trunc((g.ymax - g.ymin) / g.resy + 0.5);
  if (!(cols >= 1) || !(rows >= 1))
    throw SettingsError(
        fmt::format("The grid has no cells ({} columns, {} rows): check the bounding box "
                    "and the resolution",
                    countText(cols), countText(rows)));
  const double cells = cols * rows;
  if (cells > 4e9)
    throw SettingsError(
        fmt::format("The grid of {} x {} cells is too large", countText(cols), countText(rows)));
  const std::string what = fmt::format("A grid of {} x {} cells", countText(cols), countText(rows));
  requireMemory(static_cast<std::size_t>(cells) * bytesPerCell, what.c_str());
  g.ncols = static_cast<long long>(cols);
  g.nlins = static_cast<long long>(rows);
  return g;
}

std::string gridFileText(const GridTexts& t, const GridGeometry& g, const Grid& grid) {
  std::string out;
  out.reserve(static_cast<std::size_t>(g.ncols * g.nlins) * 11 + 200);
  out += "GRIDREG\nINFO\n";
  out += fmt::format("GRIDDEF {} {} {} {} {} {} {}\n", g.ncols, g.nlins, t.xmin, t.ymax, t.resx, t.resy,
                     kNoDataText);
  out += "INFO_END\n";
  for (long long l = 0; l < g.nlins; ++l) {
    for (long long c = 0; c < g.ncols; ++c) {
      const auto r = static_cast<std::size_t>(l), k = static_cast<std::size_t>(c);
      double v = r < grid.rows && k < grid.cols ? grid.at(r, k) : kNoDataValue;
      if (std::isnan(v)) v = kNoDataValue;
      out += fixed(v, 4, 10);
      out += ' ';
    }
    out += '\n';
  }
  out += "END\n";
  return out;
}

void writeGridFile(const std::string& path, const std::string& text) { writeFileReplacing(path, text); }

}  // namespace tarvolin
