/*
 * Derives the grid's geometry from the user's texts and writes the text grid file, either as one
 * string or row by row. Both ways go through gridHeader and appendGridRow, which keeps their bytes
 * the same. GridFileWriter counts the rows it has written, so blocks must be appended from north
 * to south and commit called last.
 */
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
  // The comparisons are negated so that NaN, for which every comparison is false, is refused along
  // with zero and negative values.
  if (!(g.resx > 0) || !std::isfinite(g.resx) || !(g.resy > 0) || !std::isfinite(g.resy))
    throw SettingsError(
        fmt::format("The grid resolution must be greater than 0 (X: {}, Y: {})", t.resx, t.resy));
  for (double v : {g.xmin, g.xmax, g.ymin, g.ymax})
    if (!std::isfinite(v)) throw SettingsError("The grid's bounding box must be finite numbers");
  // Rounds to the nearest whole number of cells: a width of 100 at resolution 30 gives trunc(3.83)
  // = 3 columns, and 110 gives trunc(4.17) = 4. The counts stay doubles until they are checked, as
  // a huge one would not fit an integer.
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
  // Runs after the limit on cells, so the conversion to an integer is within range, and before any
  // caller allocates the grid.
  requireMemory(static_cast<std::size_t>(cells) * bytesPerCell, what.c_str());
  g.ncols = static_cast<long long>(cols);
  g.nlins = static_cast<long long>(rows);
  return g;
}

namespace {

std::string gridHeader(const GridTexts& t, const GridGeometry& g) {
  // The bounds and resolutions are copied as typed, so no digits are lost or added by formatting
  // them again.
  return fmt::format("GRIDREG\nINFO\nGRIDDEF {} {} {} {} {} {} {}\nINFO_END\n", g.ncols, g.nlins, t.xmin,
                     t.ymax, t.resx, t.resy, kNoDataText);
}

// Row `r` of `grid` as the file holds it (the row of no-data values beyond its rows).
void appendGridRow(std::string& out, const GridGeometry& g, const Grid& grid, std::size_t r) {
  for (long long c = 0; c < g.ncols; ++c) {
    const auto k = static_cast<std::size_t>(c);
    double v = r < grid.rows && k < grid.cols ? grid.at(r, k) : kNoDataValue;
    // A missing value must become a number here, since the file marks it by -99.9999 and not by
    // nan.
    if (std::isnan(v)) v = kNoDataValue;
    out += fixed(v, 4, 10);
    out += ' ';
  }
  out += '\n';
}

}  // namespace

std::string gridFileText(const GridTexts& t, const GridGeometry& g, const Grid& grid) {
  std::string out;
  // Each value takes 10 characters and a space, hence 11 a cell; the reserve only avoids regrowth,
  // and a longer text still fits.
  out.reserve(static_cast<std::size_t>(g.ncols * g.nlins) * 11 + 200);
  out += gridHeader(t, g);
  for (long long l = 0; l < g.nlins; ++l) appendGridRow(out, g, grid, static_cast<std::size_t>(l));
  out += "END\n";
  return out;
}

struct GridFileWriter::Impl {
  Impl(const std::string& path, const GridGeometry& geometry) : file(path), g(geometry) {}
  ReplacingFile file;
  GridGeometry g;
  std::size_t written = 0;  // rows of the file
  std::string line;
};

GridFileWriter::GridFileWriter(const std::string& path, const GridTexts& t, const GridGeometry& g)
    : impl_(std::make_unique<Impl>(path, g)) {
  impl_->file.append(gridHeader(t, g));
}

GridFileWriter::~GridFileWriter() = default;

void GridFileWriter::append(const Grid& rows) {
  Impl& w = *impl_;
  const auto nlins = static_cast<std::size_t>(w.g.nlins);
  // The count of rows written carries over between calls, so each block continues where the last
  // one stopped.
  for (std::size_t r = 0; r < rows.rows && w.written < nlins; ++r, ++w.written) {
    w.line.clear();
    appendGridRow(w.line, w.g, rows, r);
    w.file.append(w.line);
  }
}

void GridFileWriter::commit() {
  Impl& w = *impl_;
  // An empty grid has no row 0, so appendGridRow writes a full line of no-data values for it.
  const Grid none;
  for (; w.written < static_cast<std::size_t>(w.g.nlins); ++w.written) {
    w.line.clear();
    appendGridRow(w.line, w.g, none, 0);
    w.file.append(w.line);
  }
  w.file.append("END\n");
  w.file.commit();
}

void writeGridFile(const std::string& path, const std::string& text) { writeFileReplacing(path, text); }

}  // namespace tarvolin
