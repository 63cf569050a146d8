#pragma once
// Raster files through GDAL: the drivers that can write a grid, one band of 32- or 64-bit reals
// with its georeferencing written through a driver, coordinate reference systems from a user's
// text, and the reading back of a written file. GDAL's messages are collected, never printed;
// GDAL and PROJ reach neither the network nor files that a text names.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvolin {

enum class RasterType { Float32, Float64 };
// "Float32", "Float64": GDAL's names.
const char* rasterTypeName(RasterType t);

struct RasterDriver {
  std::string name;       // GDAL's short name ("GTiff")
  std::string extension;  // of its files, without the dot ("tif")
  std::string longName;   // "GeoTIFF"
};

// GDAL's raster drivers that write a file (Create or CreateCopy, and a file extension) and hold
// a band of `type`: `type` is among their creation data types, or the driver is AAIGrid, whose
// text of 20 significant digits holds every 64-bit real though it lists Float32 only. Drivers
// that store a reference to the source instead of its values (VRT) are left out. GDAL's order.
std::vector<RasterDriver> usableRasterDrivers(RasterType type);
// The usable driver of that short name, in any case. Throws SettingsError naming the usable
// ones when there is none.
RasterDriver usableRasterDriver(const std::string& name, RasterType type);
// "AAIGrid (asc), GTiff (tif), ...".
std::string rasterDriverList(const std::vector<RasterDriver>& drivers);

// A coordinate reference system from a user's text, as OGRSpatialReference::SetFromUserInput
// reads it with file and network access forbidden ("EPSG:28992", WKT, a PROJ string): its WKT2.
// Texts that name files for PROJ to read are refused too (crsFileOption). Throws SettingsError
// quoting the text and GDAL's reason.
std::string crsWktFromUserText(const std::string& text);
// The part of a coordinate reference system's text that names a file for PROJ, if any: a PROJ
// option "+init=...", or a grid option (+nadgrids=, +geoidgrids=, +grids= of hgridshift and
// vgridshift, +xy_grids=, +z_grids=, +file=) with an entry other than PROJ's null grid ("null",
// "@null"); or a WKT PARAMETERFILE. Names and other texts are not looked at: "+nadgrids=@null"
// and a WKT named "Profile" pass.
std::optional<std::string> crsFileOption(std::string_view text);

// One band, row 0 north. Pixel (column c, row l) covers x from gt[0] + c gt[1] and y from
// gt[3] + l gt[5], gt[2] = gt[4] = 0: its centre is (gt[0] + (c + 0.5) gt[1], gt[3] + (l + 0.5) gt[5]).
struct Raster {
  std::size_t cols = 0, rows = 0;
  RasterType type = RasterType::Float64;
  std::vector<double> values;  // row-major, cols * rows
  std::array<double, 6> geoTransform{0, 1, 0, 0, 0, -1};
  std::optional<double> noData;
  std::string crsWkt;  // empty: none
};

// Writes `raster` as `path` through `driver` (from an in-memory dataset by the driver's
// CreateCopy), with every side file the driver writes beside it (a .prj, a .aux.xml, ...).
// All of them are written into a new temporary directory beside `path` under their final names,
// then renamed into place, the main file first; side files a previous write of `path` by the
// same driver left and this one does not write are then removed. A failure removes the
// temporary directory, leaves the previous files, and throws FileError naming `path` and the
// reason. Returns GDAL's warnings, in order.
std::vector<std::string> writeRaster(const std::string& path, const RasterDriver& driver,
                                     const Raster& raster);

// One band written as writeRaster writes it, with the values given as they are computed, a
// block of rows at a time, so that no copy of the whole raster is held in memory: the values
// go to a file in writeRaster's temporary directory beside `path`, which at finish() is the
// driver's source (CreateCopy from a dataset over that file, the same bytes as writeRaster
// writes) and what the written file is read back against, a block of rows at a time; then the
// files are put in place as writeRaster puts them. `frame` gives the size, type,
// georeferencing, no-data value and CRS (its values are not used). Destroyed without a
// finish(), nothing is put in place and the temporary directory is removed. Throws as
// writeRaster (the constructor for a raster it could not write, writeRows for a full disk).
class RasterRowWriter {
 public:
  RasterRowWriter(const std::string& path, const RasterDriver& driver, const Raster& frame);
  ~RasterRowWriter();
  RasterRowWriter(const RasterRowWriter&) = delete;
  RasterRowWriter& operator=(const RasterRowWriter&) = delete;
  // The next `rows` rows, `frame.cols` values each, row-major.
  void writeRows(const double* values, std::size_t rows);
  // Once every row is written: returns GDAL's warnings, in order.
  std::vector<std::string> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A raster file as GDAL reads it back: the first band's values, size, georeferencing, no-data
// value and CRS, the band's type as GDAL names it, the CRS's authority code ("EPSG:28992"; empty
// without one) and GDAL's list of the dataset's files. Opens with the named driver only when
// `driver` is given. Throws FileError when GDAL cannot open or read it.
struct RasterFile {
  Raster raster;
  std::string bandType;
  std::string crsCode;
  std::vector<std::string> files;
};
RasterFile readRaster(const std::string& path, const std::string& driver = {});

// Several bands over one grid: `grid`'s size, type, georeferencing, no-data value and CRS (its
// values are not used), each band's values and description, and the dataset's metadata items.
struct BandedRaster {
  Raster grid;
  std::vector<std::vector<double>> bands;
  std::vector<std::string> descriptions;  // per band; fewer: the others have none
  std::vector<std::pair<std::string, std::string>> metadata;
};
// Whether the driver writes a file of several bands and reads it back so (GTiff does, AAIGrid
// does not): a probe write of a small raster in GDAL's memory file system.
bool driverWritesBands(const RasterDriver& driver);
// Writes every band as writeRaster writes one (the same temporary directory, check and
// renames), each read back and compared. Throws as writeRaster.
std::vector<std::string> writeBandedRaster(const std::string& path, const RasterDriver& driver,
                                           const BandedRaster& raster);
// Every band of a raster file, its descriptions and the dataset's metadata; for a virtual raster
// (VRT) without metadata of its own, that of the first of its source files that has some.
// Throws FileError when GDAL cannot open or read it.
BandedRaster readBandedRaster(const std::string& path, const std::string& driver = {});

}  // namespace tarvolin
