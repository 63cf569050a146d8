/*
 * Answers questions about coordinate reference systems given as WKT and transforms points between
 * them, through GDAL and PROJ. Each non-empty text passes through fromWkt, which sets GDAL up,
 * parses the text and fixes the axis order to x before y. Nothing is cached, so each call parses
 * its texts again. GDAL's messages are collected during the work and end up in the SettingsError
 * when parsing or transforming fails.
 */
#include <fmt/format.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <memory>

#include "platform/errors.h"
#include "platform/gis/gdal_ops.h"
#include "platform/gis/gdal_session.h"

namespace tarvolin::gis {
namespace {

using gdal_detail::GdalMessages;
using gdal_detail::initGdal;

// The system of a WKT text, in GIS axis order. Throws SettingsError for a text GDAL cannot read.
OGRSpatialReference fromWkt(const std::string& wkt) {
  initGdal();
  GdalMessages messages;
  OGRSpatialReference srs;
  if (srs.importFromWkt(wkt.c_str()) != OGRERR_NONE)
    throw SettingsError(fmt::format("A coordinate reference system could not be read: {}",
                                    messages.reason("GDAL gave no reason")));
  // Without this, a system such as EPSG:4326 would take latitude first, and reprojectPoints would
  // pass x and y the wrong way round.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

}  // namespace

bool crsIsGeographic(const std::string& wkt) {
  if (wkt.empty()) return false;
  return fromWkt(wkt).IsGeographic() != 0;
}

// Prefers a code such as "EPSG:28992", then the system's name, then a fixed text; an empty WKT
// gives an empty label.
std::string crsLabel(const std::string& wkt) {
  if (wkt.empty()) return "";
  OGRSpatialReference srs = fromWkt(wkt);
  const GdalMessages ignored;
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  if (!authority || !code) {
    // A system read from a file's own WKT may carry no code that PROJ could still find.
    if (srs.AutoIdentifyEPSG() == OGRERR_NONE) {
      // Read again because a successful identification writes the code into `srs`.
      authority = srs.GetAuthorityName(nullptr);
      code = srs.GetAuthorityCode(nullptr);
    }
  }
  if (authority && code) return fmt::format("{}:{}", authority, code);
  const char* name = srs.GetName();
  return name && *name ? name : "an unnamed system";
}

bool sameCrs(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  // Systems that differ in name or axis mapping but describe the same coordinates count as equal.
  const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", "CRITERION=EQUIVALENT", nullptr};
  const OGRSpatialReference first = fromWkt(a), second = fromWkt(b);
  return first.IsSame(&second, options) != 0;
}

// Needs `y` to be at least as long as `x`. A failure throws at the first bad point, with the
// points before it already transformed.
void reprojectPoints(const std::string& from, const std::string& to, std::vector<double>& x,
                     std::vector<double>& y) {
  const OGRSpatialReference src = fromWkt(from), dst = fromWkt(to);
  GdalMessages messages;
  const std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation*)> ct(
      OGRCreateCoordinateTransformation(&src, &dst), &OGRCoordinateTransformation::DestroyCT);
  if (!ct)
    throw SettingsError(fmt::format("No transformation from {} to {} is known: {}", crsLabel(from),
                                    crsLabel(to), messages.reason("PROJ gave no reason")));
  for (std::size_t i = 0; i < x.size(); ++i) {
    // A point with a NaN or infinite coordinate keeps both its values.
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    // Transformed as copies, so the error text can still show the original coordinates.
    double px = x[i], py = y[i];
    if (!ct->Transform(1, &px, &py) || !std::isfinite(px) || !std::isfinite(py))
      throw SettingsError(
          fmt::format("The point ({}, {}) (number {} from 0) could not be transformed from "
                      "{} to {}: {}",
                      x[i], y[i], i, crsLabel(from), crsLabel(to),
                      messages.reason("outside the area of the transformation")));
    x[i] = px;
    y[i] = py;
  }
}

}  // namespace tarvolin::gis
