#pragma once
// The idw and krige commands' raster exports: --export DRIVER (repeatable), in the samples'
// coordinate system.
#include <ostream>
#include <string>
#include <vector>

#include "batch/options.h"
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

}  // namespace tarvolin::batch
