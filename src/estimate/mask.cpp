/*
 * Decides which grid nodes a polygon layer covers. readMask loads the polygons and brings them
 * into the samples' coordinate system, which has to happen before nodeMask compares them with node
 * coordinates. nodeMask then asks Mask::contains for each node, row by row from the first y.
 */
#include "estimate/mask.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/crs.h"
#include "platform/errors.h"

namespace tarvolin {
namespace {

// Whether a horizontal ray from (x, y) to the east crosses the ring an odd number of times.
bool insideRing(const Ring& r, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    const double xi = r[i][0], yi = r[i][1], xj = r[j][0], yj = r[j][1];
    // Comparing with > on both ends counts a vertex level with the ray for one side only, and it
    // skips horizontal edges, so yj - yi is not 0 in the division.
    if ((yi > y) != (yj > y) && x < xi + (y - yi) / (yj - yi) * (xj - xi)) in = !in;
  }
  return in;
}

}  // namespace

bool Mask::contains(double x, double y) const {
  for (const std::vector<Ring>& polygon : polygons) {
    bool in = false;
    // A point in a hole flips twice, once for the outer ring and once for the hole, and ends
    // outside. Empty rings are skipped because insideRing starts from r.size() - 1.
    for (const Ring& r : polygon)
      if (!r.empty() && insideRing(r, x, y)) in = !in;
    if (in) return true;
  }
  return false;
}

Mask readMask(const std::string& path, const std::string& layer, const std::string& samplesCrsWkt) {
  PolygonLayer l = readPolygonLayer(path, layer);
  if (!l.crsWkt.empty() && !samplesCrsWkt.empty() && !sameCrs(l.crsWkt, samplesCrsWkt))
    for (auto& polygon : l.polygons)
      for (Ring& r : polygon) {
        std::vector<double> x(r.size()), y(r.size());
        for (std::size_t k = 0; k < r.size(); ++k) {
          x[k] = r[k][0];
          y[k] = r[k][1];
        }
        reprojectPoints(l.crsWkt, samplesCrsWkt, x, y);
        for (std::size_t k = 0; k < r.size(); ++k) r[k] = {x[k], y[k]};
      }
  return Mask{std::move(l.polygons)};
}

NodeMask nodeMask(const Mask& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                  const std::string& path) {
  NodeMask out(xs.size() * ys.size(), 0);
  std::size_t at = 0, inside = 0;
  for (double y : ys)
    for (double x : xs) {
      out[at] = mask.contains(x, y) ? 1 : 0;
      inside += out[at++];
    }
  if (inside == 0)
    throw SettingsError(
        fmt::format("The mask {} covers no node of the grid: check its place and the grid's bounds", path));
  return out;
}

}  // namespace tarvolin
