/*
 * Declares the functions that read and write geodata with GDAL, under signatures made of the
 * program's own types and standard ones. module.cpp takes their addresses for its table, so a
 * change of signature here has to match the table's pointer types. Coordinate systems travel
 * between these functions as WKT text.
 */
#pragma once
// Inside the GIS module: the GDAL implementations of the seams' operations (crs.cpp,
// raster.cpp, vector.cpp), as platform/crs.h, platform/raster.h and platform/vector.h describe
// them; module.cpp hands them to the core as the table of platform/gis_module.h.
#include <memory>
#include <string>
#include <vector>

#include "platform/gis_module.h"

namespace tarvolin::gis {

bool crsIsGeographic(const std::string& wkt);
std::string crsLabel(const std::string& wkt);
bool sameCrs(const std::string& a, const std::string& b);
// Overwrites `x` and `y` with the transformed coordinates.
void reprojectPoints(const std::string& from, const std::string& to, std::vector<double>& x,
                     std::vector<double>& y);

std::vector<RasterDriver> usableRasterDrivers(RasterType type);
RasterDriver usableRasterDriver(const std::string& name, RasterType type);
std::string crsWktFromUserText(const std::string& text);
// Returns warnings about a write that succeeded; a failed one throws.
std::vector<std::string> writeRaster(const std::string& path, const RasterDriver& driver,
                                     const Raster& raster);
// The caller owns the writer, which takes the rows in order; the file appears at `path` only
// during its finish().
std::unique_ptr<RowWriter> openRowWriter(const std::string& path, const RasterDriver& driver,
                                         const Raster& frame);
// An empty `driver` lets GDAL choose the format.
RasterFile readRaster(const std::string& path, const std::string& driver);
// Finds out by a trial write in memory.
bool driverWritesBands(const RasterDriver& driver);
std::vector<std::string> writeBandedRaster(const std::string& path, const RasterDriver& driver,
                                           const BandedRaster& raster);
BandedRaster readBandedRaster(const std::string& path, const std::string& driver);

std::vector<VectorLayerInfo> vectorLayers(const std::string& path);
PointLayer readPointLayer(const std::string& path, const std::string& layer,
                          const std::vector<std::string>& fields);
PolygonLayer readPolygonLayer(const std::string& path, const std::string& layer);
void writePointLayer(const std::string& path, const std::vector<double>& x, const std::vector<double>& y,
                     const PointFields& fields, const std::string& crsWkt);

}  // namespace tarvolin::gis
