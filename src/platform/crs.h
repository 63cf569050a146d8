#pragma once
// Coordinate reference systems through GDAL/PROJ, held as WKT texts (empty: none): what kind a
// system is, a short name for messages, and the reprojection of points and rings. PROJ uses
// the files Debian installs and never the network. Axes are in the GIS order: x east (or
// longitude), y north (or latitude), whatever the system's own axis order.
#include <string>
#include <vector>

namespace tarvolin {

// Whether the system's coordinates are longitude and latitude. False for an empty text.
bool crsIsGeographic(const std::string& wkt);
// "EPSG:28992" when the system has an authority code, else its name; "" for an empty text.
std::string crsLabel(const std::string& wkt);
// Whether two texts name the same system (both empty is the same; one empty is not).
bool sameCrs(const std::string& a, const std::string& b);

// Moves the points from system `from` into system `to` in place. Throws SettingsError naming
// both systems when PROJ has no transformation between them or a point cannot be transformed
// (its index from 0 given). NaN coordinates stay NaN.
void reprojectPoints(const std::string& from, const std::string& to, std::vector<double>& x,
                     std::vector<double>& y);

}  // namespace tarvolin
