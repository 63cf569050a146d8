/*
 * Writes a grid to one raster file per chosen driver, either at once from a full raster or in
 * bands of rows as they are computed. Both ways catch a FileError at the file it concerns and add
 * its text to the caller's `failures`, leaving it to the caller to throw. The streamed way keeps
 * one row count for all its files.
 */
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
    // The try block sits inside the loop so that one failure does not end it.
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

// A file being streamed; a null writer makes append() and finish() skip the writing.
struct StreamedGridExports::File {
  std::string path;
  std::string driver;
  std::unique_ptr<RasterRowWriter> writer;  // none once it failed
  std::string failure;
};

StreamedGridExports::StreamedGridExports(const GridExports& e, const std::string& gridFile,
                                         const GridGeometry& g, const Raster& frame)
    : g_(g) {
  for (const RasterDriver& d : e.drivers) {
    File f{exportFileName(gridFile, d), d.name, nullptr, {}};
    try {
      f.writer = std::make_unique<RasterRowWriter>(f.path, d, frame);
    } catch (const FileError& x) {
      f.failure = x.what();
    }
    // Kept even when opening failed, so that finish() can report the reason.
    files_.push_back(std::move(f));
  }
}

// Defined here because destroying the vector needs the complete File, which the header only
// declares.
StreamedGridExports::~StreamedGridExports() = default;

void StreamedGridExports::append(const Grid& rows) {
  if (files_.empty()) return;
  const std::vector<double> cells = rasterRowCells(g_, rows, rows_);
  // Cells come back for whole rows: 600 cells at 200 columns are 3 rows. The max avoids a division
  // by zero.
  const std::size_t count = cells.size() / static_cast<std::size_t>(std::max<long long>(g_.ncols, 1));
  // Advances even if a writer fails, so the remaining files keep their place in the grid.
  rows_ += count;
  for (File& f : files_) {
    if (!f.writer || count == 0) continue;
    try {
      f.writer->writeRows(cells.data(), count);
    } catch (const FileError& x) {
      f.writer.reset();
      f.failure = x.what();
    }
  }
}

void StreamedGridExports::finish(const char* command, std::ostream& out, std::ostream& err,
                                 std::string& failures) {
  // Rows of the grid without nodes: no estimate.
  const auto nlins = static_cast<std::size_t>(g_.nlins);
  // If 248 of 250 rows were appended, a grid of 2 rows without columns supplies the rest. This
  // must precede the writers' finish().
  if (rows_ < nlins) {
    const Grid none{nlins - rows_, 0, {}};
    append(none);
  }
  for (File& f : files_) {
    if (f.writer) {
      try {
        for (const std::string& w : f.writer->finish())
          err << fmt::format("tarvolin-batch {}: warning: {}: {}\n", command, f.path, w);
        out << fmt::format("{} written ({})\n", f.path, f.driver);
      } catch (const FileError& x) {
        f.failure = x.what();
      }
      // Released whether or not finishing succeeded; a failure just caught is reported below with
      // the earlier ones.
      f.writer.reset();
    }
    if (!f.failure.empty())
      failures +=
          fmt::format("{}Grid export could not be written: {}", failures.empty() ? "" : "\n", f.failure);
  }
}

}  // namespace tarvolin::batch
