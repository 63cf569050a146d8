#include "estimate/export.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>

#include "platform/errors.h"

namespace tarvolin {
namespace {

// The first nlins rows and ncols columns of `grid`, a missing value (or a cell outside a smaller
// array) as the no-data value, as the grid file holds them.
Raster gridCells(const GridGeometry& g, const Grid& grid, RasterType type, const std::string& crsWkt) {
  Raster r;
  r.cols = static_cast<std::size_t>(g.ncols);
  r.rows = static_cast<std::size_t>(g.nlins);
  r.type = type;
  r.noData = kNoDataValue;
  r.crsWkt = crsWkt;
  r.values.resize(r.cols * r.rows);
  for (std::size_t l = 0; l < r.rows; ++l)
    for (std::size_t c = 0; c < r.cols; ++c) {
      const double v = l < grid.rows && c < grid.cols ? grid.at(l, c) : kNoDataValue;
      r.values[l * r.cols + c] = std::isnan(v) ? kNoDataValue : v;
    }
  return r;
}

}  // namespace

Raster idwRaster(const GridGeometry& g, const Grid& grid, const std::string& crsWkt) {
  Raster r = gridCells(g, grid, kIdwRasterType, crsWkt);
  r.geoTransform = {g.xmin, g.resx, 0, g.ymax, 0, -g.resy};
  return r;
}

Raster krigingRaster(const GridGeometry& g, const KrigingNodes& nodes, const Grid& grid,
                     const std::string& crsWkt) {
  Raster r = gridCells(g, grid, kKrigingRasterType, crsWkt);
  const double x0 = nodes.xs.empty() ? g.xmin : nodes.xs.front();
  const double y0 = nodes.ys.empty() ? g.ymax : nodes.ys.front();
  r.geoTransform = {x0 - g.resx / 2, g.resx, 0, y0 + g.resy / 2, 0, -g.resy};
  return r;
}

std::vector<RasterDriver> exportDrivers(const std::vector<std::string>& names, RasterType type) {
  std::vector<RasterDriver> out;
  for (const std::string& name : names) {
    RasterDriver d = usableRasterDriver(name, type);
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
