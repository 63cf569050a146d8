/*
 * Turns map coordinates into raster cells and reads the drift there, with no interpolation between
 * cells. Each raster is vetted once on reading, because the lookup divides by the cell size and
 * ignores the rotation terms. Coordinate systems are compared separately by checkDriftSystems,
 * since the lookup takes x and y as already in the raster's system. A single lookup reports a miss
 * as NaN; driftsAtPoints turns such a miss into a SettingsError, so the columns it returns hold
 * finite values only.
 */
#include "data/driftraster.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "platform/crs.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {

std::optional<std::size_t> DriftRaster::cellOf(double x, double y) const {
  const std::array<double, 6>& gt = raster.geoTransform;
  // Cell offsets from the origin, rounded down. The sign of gt[5] settles the row direction: with
  // gt[3] = 200 and gt[5] = -10, y = 195 gives 0.5, so row 0.
  const double c = std::floor((x - gt[0]) / gt[1]), r = std::floor((y - gt[3]) / gt[5]);
  // Tested as doubles before the casts, since converting a negative or huge value to an unsigned
  // index is undefined. The negated form also turns away NaN.
  if (!(c >= 0 && c < static_cast<double>(raster.cols) && r >= 0 && r < static_cast<double>(raster.rows)))
    return std::nullopt;
  return static_cast<std::size_t>(r) * raster.cols + static_cast<std::size_t>(c);
}

double DriftRaster::valueAt(double x, double y) const {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::optional<std::size_t> cell = cellOf(x, y);
  if (!cell) return none;
  const double v = raster.values[*cell];
  // NaN equals nothing, itself included, so a NaN no-data marker needs its own test.
  if (raster.noData && (v == *raster.noData || (std::isnan(v) && std::isnan(*raster.noData)))) return none;
  return std::isfinite(v) ? v : none;
}

DriftRaster readDriftRaster(const std::string& path) {
  DriftRaster d{path, readRaster(path).raster};
  const std::array<double, 6>& gt = d.raster.geoTransform;
  if (gt[2] != 0 || gt[4] != 0)
    throw SettingsError(fmt::format(
        "The drift raster {} is rotated against its coordinate axes: warp it to north-up first", path));
  // cellOf divides by both sizes, so zero is refused; either sign is accepted. NaN passes the
  // comparisons with 0 and is caught by isfinite.
  if (!(gt[1] != 0) || !(gt[5] != 0) || !std::isfinite(gt[1]) || !std::isfinite(gt[5]))
    throw SettingsError(fmt::format("The drift raster {} has no usable cell size", path));
  return d;
}

std::vector<DriftRaster> readDriftRasters(const std::vector<std::string>& paths) {
  std::vector<DriftRaster> out;
  for (const std::string& p : paths) out.push_back(readDriftRaster(p));
  return out;
}

void checkDriftSystems(const std::vector<DriftRaster>& drifts, const std::string& samplesCrsWkt,
                       const std::string& samplesName) {
  for (const DriftRaster& d : drifts)
    if (!d.raster.crsWkt.empty() && !samplesCrsWkt.empty() && !sameCrs(d.raster.crsWkt, samplesCrsWkt))
      throw SettingsError(fmt::format(
          "The drift raster {} is in the coordinate system {} and the samples of {} in {}: give a drift "
          "raster in the samples' system",
          d.path, crsLabel(d.raster.crsWkt), samplesName, crsLabel(samplesCrsWkt)));
}

std::vector<std::vector<double>> driftsAtPoints(const std::vector<DriftRaster>& drifts,
                                                const std::vector<double>& xs, const std::vector<double>& ys,
                                                const std::string& file,
                                                const std::vector<std::size_t>& lines, const char* what) {
  std::vector<std::vector<double>> out;
  for (const DriftRaster& d : drifts) {
    std::vector<double>& column = out.emplace_back(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
      column[i] = d.valueAt(xs[i], ys[i]);
      if (std::isfinite(column[i])) continue;
      const std::string where = i < lines.size()
                                    ? fmt::format("{}: line {}", file, lines[i])
                                    : fmt::format("{} {:04d}{}{}", what, i, file.empty() ? "" : " of ", file);
      // Looked up again only on failure, to tell the two causes apart in the message.
      const bool inside = d.covers(xs[i], ys[i]);
      throw SettingsError(
          fmt::format("{}: the {} at ({}, {}) lies {} the drift raster {}: every {} needs the "
                      "drift's value",
                      where, what, shortest(xs[i]), shortest(ys[i]),
                      inside ? "on a no-data cell of" : "outside", d.path, what));
    }
  }
  return out;
}

}  // namespace tarvolin
