#pragma once
// The idw and krige commands' raster exports: --export DRIVER (repeatable), in the samples'
// coordinate system.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "batch/options.h"
#include "estimate/grid.h"
#include "platform/raster.h"

namespace tarvolin::batch {

struct GridExports {
  std::vector<RasterDriver> drivers;
  std::string crsWkt;  // the samples' system (set once they are read); empty: none
};

// Reads and checks the options before any work is done: every driver usable for `type`, no two
// with one extension (SettingsError), --crs a coordinate reference system GDAL reads without
// files or network.
GridExports gridExports(const Args& a, RasterType type);

// Writes `raster` beside the grid file `gridFile` through every driver, printing each file's
// name on `out` and GDAL's warnings on `err` (prefixed by "tarvolin-batch COMMAND: "). A file
// that cannot be written does not keep the others from being written: its reason is added to
// `failures` (one per line).
void writeGridExports(const GridExports& e, const std::string& gridFile, const Raster& raster,
                      const char* command, std::ostream& out, std::ostream& err, std::string& failures);

// One grid's exports written as its rows are computed (platform/raster.h's RasterRowWriter), the
// same files as writeGridExports of the whole grid: started before the first band, given each
// band's rows in turn, finished at the end, when each file is named on `out` and GDAL's warnings
// on `err`. A file that cannot be written does not keep the others from being written: its
// reason is added to `failures` at finish().
class StreamedGridExports {
 public:
  // `frame`: the raster without its values; `g` the grid's geometry (its ncols x nlins cells).
  StreamedGridExports(const GridExports& e, const std::string& gridFile, const GridGeometry& g,
                      const Raster& frame);
  ~StreamedGridExports();
  // The grid's next rows (those beyond its nlins are left out).
  void append(const Grid& rows);
  void finish(const char* command, std::ostream& out, std::ostream& err, std::string& failures);

 private:
  struct File;
  GridGeometry g_;
  std::size_t rows_ = 0;
  std::vector<File> files_;
};

}  // namespace tarvolin::batch
