#pragma once
// The estimated grids as raster files for GIS and other programs: the cells the grid file holds,
// each pixel centred on the point where its value was estimated, north up, the values as
// computed (not rounded as in the grid file), -99.9999 declared as the no-data value where there
// is no estimate, and an optional coordinate reference system. The batch tool writes them beside
// the grid files; the desktop program where the user chooses.
#include <string>
#include <vector>

#include "estimate/grid.h"
#include "estimate/krige.h"
#include "platform/raster.h"

namespace tarvolin {

// Inverse distance computes 32-bit reals, the kriging 64-bit reals.
inline constexpr RasterType kIdwRasterType = RasterType::Float32;
inline constexpr RasterType kKrigingRasterType = RasterType::Float64;

// An inverse-distance grid (IdwRun's geometry and grid): ncols x nlins pixels, pixel (c, l)
// centred on the cell centre (g.centreX(c), g.centreY(l)) where it was estimated.
Raster idwRaster(const GridGeometry& g, const Grid& grid, const std::string& crsWkt = {});
// A kriging grid, estimates or variances (KrigingRun's geometry, nodes and one of its grids):
// the ncols x nlins nodes the grid file holds, pixel (c, l) centred on node (nodes.xs[c],
// nodes.ys[l]) = (xmin + c resx, ymax - l resy), half a cell west and north of the cell centres.
Raster krigingRaster(const GridGeometry& g, const KrigingNodes& nodes, const Grid& grid,
                     const std::string& crsWkt = {});

// idwRaster and krigingRaster without their values (the frame of a RasterRowWriter).
Raster idwRasterFrame(const GridGeometry& g, const std::string& crsWkt = {});
Raster krigingRasterFrame(const GridGeometry& g, const KrigingNodes& nodes, const std::string& crsWkt = {});
// The raster's cells of the grid rows [first, first + rows.rows) (those below g.nlins), as
// idwRaster and krigingRaster hold them: `rows` holds those grid rows.
std::vector<double> rasterRowCells(const GridGeometry& g, const Grid& rows, std::size_t first);

// The drivers named, each usable for `type`, no two writing files of one extension. Throws
// SettingsError naming the usable drivers for one that is not, or the two that share an extension.
std::vector<RasterDriver> exportDrivers(const std::vector<std::string>& names, RasterType type);

// The grid file's name with the driver's extension instead of its own ("grid_ok_est.grx" and
// GTiff: "grid_ok_est.tif").
std::string exportFileName(const std::string& gridFileName, const RasterDriver& driver);

// The desktop's "Export grid...": writes `raster` as `path` through the driver of that short
// name (one of usableRasterDrivers(raster.type)), as writeRaster does. Returns GDAL's warnings
// for the user. Throws SettingsError for a driver that cannot write it, FileError when the
// file cannot be written (the previous files are then kept).
std::vector<std::string> exportGrid(const std::string& path, const std::string& driverName,
                                    const Raster& raster);

}  // namespace tarvolin
