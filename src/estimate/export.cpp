/*
 * Turns estimated grids into rasters and hands them to a driver for writing. A raster can be built
 * whole, or as a frame without values whose cells then come in blocks from rasterRowCells; both
 * ways share the same geotransforms and the same no-data rule, so they describe the same pixels.
 * The two methods differ in where a pixel sits: inverse distance estimates at cell centres,
 * kriging at nodes.
 */
#include "estimate/export.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "platform/errors.h"

namespace tarvolin {
namespace {

// A raster of the grid file's cells, without values.
Raster rasterFrame(const GridGeometry& g, RasterType type, const std::string& crsWkt) {
  Raster r;
  r.cols = static_cast<std::size_t>(g.ncols);
  r.rows = static_cast<std::size_t>(g.nlins);
  r.type = type;
  r.noData = kNoDataValue;
  r.crsWkt = crsWkt;
  return r;
}

// The first nlins rows and ncols columns of `grid`, a missing value (or a cell outside a smaller
// array) as the no-data value, as the grid file holds them.
Raster gridCells(const GridGeometry& g, const Grid& grid, RasterType type, const std::string& crsWkt) {
  Raster r = rasterFrame(g, type, crsWkt);
  r.values.resize(r.cols * r.rows);
  for (std::size_t l = 0; l < r.rows; ++l)
    for (std::size_t c = 0; c < r.cols; ++c) {
      // The bounds test comes first because Grid::at does not check its indices: a column past the
      // width would read a value of the next row.
      const double v = l < grid.rows && c < grid.cols ? grid.at(l, c) : kNoDataValue;
      r.values[l * r.cols + c] = std::isnan(v) ? kNoDataValue : v;
    }
  return r;
}

// Six coefficients in GDAL's order: left edge, pixel width, 0, top edge, 0, negative height as
// rows run south. The edges lie half a cell outside the first node: with x0 = 100, y0 = 200 and
// both resolutions 10, the corner is (95, 205). Without nodes, xmin and ymax stand in for the
// first one.
std::array<double, 6> krigingGeoTransform(const GridGeometry& g, const KrigingNodes& nodes) {
  const double x0 = nodes.xs.empty() ? g.xmin : nodes.xs.front();
  const double y0 = nodes.ys.empty() ? g.ymax : nodes.ys.front();
  return {x0 - g.resx / 2, g.resx, 0, y0 + g.resy / 2, 0, -g.resy};
}

}  // namespace

Raster idwRasterFrame(const GridGeometry& g, const std::string& crsWkt) {
  Raster r = rasterFrame(g, kIdwRasterType, crsWkt);
  // No half-cell shift here: the centres already lie half a cell inside xmin and ymax, so the
  // box's corner is the raster's corner.
  r.geoTransform = {g.xmin, g.resx, 0, g.ymax, 0, -g.resy};
  return r;
}

Raster krigingRasterFrame(const GridGeometry& g, const KrigingNodes& nodes, const std::string& crsWkt) {
  Raster r = rasterFrame(g, kKrigingRasterType, crsWkt);
  r.geoTransform = krigingGeoTransform(g, nodes);
  return r;
}

std::vector<double> rasterRowCells(const GridGeometry& g, const Grid& rows, std::size_t first) {
  const auto cols = static_cast<std::size_t>(g.ncols), nlins = static_cast<std::size_t>(g.nlins);
  // The test against nlins must precede the subtraction, which is unsigned and would wrap round.
  // With nlins = 10 and first = 8, a block of 4 rows gives 2.
  const std::size_t count = first >= nlins ? 0 : std::min(rows.rows, nlins - first);
  std::vector<double> out(count * cols);
  for (std::size_t l = 0; l < count; ++l)
    for (std::size_t c = 0; c < cols; ++c) {
      const double v = c < rows.cols ? rows.at(l, c) : kNoDataValue;
      out[l * cols + c] = std::isnan(v) ? kNoDataValue : v;
    }
  return out;
}

Raster idwRaster(const GridGeometry& g, const Grid& grid, const std::string& crsWkt) {
  Raster r = gridCells(g, grid, kIdwRasterType, crsWkt);
  r.geoTransform = {g.xmin, g.resx, 0, g.ymax, 0, -g.resy};
  return r;
}

Raster krigingRaster(const GridGeometry& g, const KrigingNodes& nodes, const Grid& grid,
                     const std::string& crsWkt) {
  Raster r = gridCells(g, grid, kKrigingRasterType, crsWkt);
  r.geoTransform = krigingGeoTransform(g, nodes);
  return r;
}

std::vector<RasterDriver> exportDrivers(const std::vector<std::string>& names, RasterType type) {
  std::vector<RasterDriver> out;
  for (const std::string& name : names) {
    RasterDriver d = usableRasterDriver(name, type);
    // Export names differ from the grid file's only in their extension, so two drivers sharing one
    // would write to the same path. Naming one driver twice is refused for the same reason.
    for (const RasterDriver& before : out)
      if (before.extension == d.extension)
        throw SettingsError(
            fmt::format("The exports {} and {} would both write .{} files: choose one of them", before.name,
                        d.name, d.extension));
    out.push_back(std::move(d));
  }
  return out;
}

std::string exportFileName(const std::string& gridFileName, const RasterDriver& driver) {
  return std::filesystem::path(gridFileName).replace_extension(driver.extension).string();
}

std::vector<std::string> exportGrid(const std::string& path, const std::string& driverName,
                                    const Raster& raster) {
  return writeRaster(path, usableRasterDriver(driverName, raster.type), raster);
}

}  // namespace tarvolin
