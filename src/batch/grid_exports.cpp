#include "batch/grid_exports.h"

#include <fmt/format.h>

#include "estimate/export.h"
#include "platform/errors.h"

namespace tarvolin::batch {

GridExports gridExports(const Args& a, RasterType type) {
  GridExports e;
  e.drivers = exportDrivers(a.getAll("export"), type);
  if (const auto crs = a.get("crs")) e.crsWkt = crsWktFromUserText(*crs);
  return e;
}

void writeGridExports(const GridExports& e, const std::string& gridFile, const Raster& raster,
                      const char* command, std::ostream& out, std::ostream& err, std::string& failures) {
  for (const RasterDriver& d : e.drivers) {
    const std::string path = exportFileName(gridFile, d);
    try {
      for (const std::string& w : writeRaster(path, d, raster))
        err << fmt::format("tarvolin-batch {}: warning: {}: {}\n", command, path, w);
      out << fmt::format("{} written ({})\n", path, d.name);
    } catch (const FileError& f) {
      failures +=
          fmt::format("{}Grid export could not be written: {}", failures.empty() ? "" : "\n", f.what());
    }
  }
}

}  // namespace tarvolin::batch
