#pragma once
// The GIS module: the GDAL side of the seams platform/crs.h, platform/raster.h and
// platform/vector.h, built as a module of its own (tarvolin-gis.so, linked to GDAL) that the
// programs load when a GIS operation is first used, so that a run that reads and writes only
// text files never loads GDAL and the hundred libraries under it. The module exports one C
// function, kGisEntry, returning its table of operations; the seams' functions in the core
// forward to it. GDAL-free: the core includes this file, and so does the module.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/crs.h"
#include "platform/raster.h"
#include "platform/vector.h"

namespace tarvolin::gis {

// The file name of the module, and where the programs look for it: beside the executable (the
// build tree), then in kGisModuleDir relative to the executable's folder (the installation).
inline constexpr const char* kGisModuleFile = "tarvolin-gis.so";
inline constexpr const char* kGisModuleDir = "../lib/tarvolin";
inline constexpr const char* kGisEntry = "tarvolin_gis_operations";

// RasterRowWriter's work, done inside the module.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void writeRows(const double* values, std::size_t rows) = 0;
  virtual std::vector<std::string> finish() = 0;
};

// The module's operations, as the seams' headers describe them. A module is used only when its
// table has this version and size: one built with other headers is refused.
inline constexpr int kOperationsVersion = 1;
struct Operations {
  int version;
  std::size_t size;

  bool (*crsIsGeographic)(const std::string& wkt);
  std::string (*crsLabel)(const std::string& wkt);
  bool (*sameCrs)(const std::string& a, const std::string& b);
  void (*reprojectPoints)(const std::string& from, const std::string& to, std::vector<double>& x,
                          std::vector<double>& y);

  std::vector<RasterDriver> (*usableRasterDrivers)(RasterType type);
  RasterDriver (*usableRasterDriver)(const std::string& name, RasterType type);
  std::string (*crsWktFromUserText)(const std::string& text);
  std::vector<std::string> (*writeRaster)(const std::string& path, const RasterDriver& driver,
                                          const Raster& raster);
  std::unique_ptr<RowWriter> (*openRowWriter)(const std::string& path, const RasterDriver& driver,
                                              const Raster& frame);
  RasterFile (*readRaster)(const std::string& path, const std::string& driver);
  bool (*driverWritesBands)(const RasterDriver& driver);
  std::vector<std::string> (*writeBandedRaster)(const std::string& path, const RasterDriver& driver,
                                                const BandedRaster& raster);
  BandedRaster (*readBandedRaster)(const std::string& path, const std::string& driver);

  std::vector<VectorLayerInfo> (*vectorLayers)(const std::string& path);
  PointLayer (*readPointLayer)(const std::string& path, const std::string& layer,
                               const std::vector<std::string>& fields);
  PolygonLayer (*readPolygonLayer)(const std::string& path, const std::string& layer);
  void (*writePointLayer)(const std::string& path, const std::vector<double>& x, const std::vector<double>& y,
                          const PointFields& fields, const std::string& crsWkt);
};
using OperationsEntry = const Operations* (*)();

// The module's table, the module loaded on the first call (once, whichever thread asks first).
// Throws FileError naming the module's file and the loader's reason when it cannot be loaded;
// every later call throws the same.
const Operations& operations();

// Loads the module at `path` (an absolute path) and returns its table. Throws FileError naming
// the file and the reason (the loader's message, a missing entry, another version).
const Operations& loadModule(const std::string& path);

// Where operations() loads the module from: the first of the candidates beside the running
// executable that exists, else the last one (for the message).
std::string modulePath();

}  // namespace tarvolin::gis
