#pragma once
// External drift rasters: band 1 of a raster GDAL reads (platform/raster.h), whose value at a
// place is that of the cell containing it, for kriging with an external drift and the
// semivariogram of its residuals. A sample or validation point outside a raster or on a
// no-data cell is refused, naming it; a grid node there gets no estimate.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/raster.h"

namespace tarvolin {

struct DriftRaster {
  std::string path;
  Raster raster;
  // The value of the cell containing (x, y): a cell covers its west and north edges (its
  // corner at the geotransform's origin side); NaN outside the raster and on a no-data cell.
  double valueAt(double x, double y) const;
  // Whether (x, y) lies in a cell of the raster (no-data or not).
  bool covers(double x, double y) const { return cellOf(x, y).has_value(); }
  // The index in raster.values of the cell containing (x, y), as valueAt reads it.
  std::optional<std::size_t> cellOf(double x, double y) const;
};

// Reads band 1 of the raster at `path`. Throws FileError when GDAL cannot read it,
// SettingsError for a rotated raster.
DriftRaster readDriftRaster(const std::string& path);
std::vector<DriftRaster> readDriftRasters(const std::vector<std::string>& paths);

// Refuses (SettingsError naming both) drift rasters whose coordinate system differs from the
// samples' (`samplesName` their file), when both are known.
void checkDriftSystems(const std::vector<DriftRaster>& drifts, const std::string& samplesCrsWkt,
                       const std::string& samplesName);

// The drifts' values at the points, one column per raster. A point outside a raster or on a
// no-data cell is refused with SettingsError naming the raster, the points' file and the line
// when known (`lines[i]`), else the point's number and place; `what` names the points
// ("sample", "validation point").
std::vector<std::vector<double>> driftsAtPoints(const std::vector<DriftRaster>& drifts,
                                                const std::vector<double>& xs, const std::vector<double>& ys,
                                                const std::string& file,
                                                const std::vector<std::size_t>& lines, const char* what);

}  // namespace tarvolin
