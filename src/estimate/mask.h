#pragma once
// A boundary that clips the prediction grids: the polygons of a vector layer, in the samples'
// coordinate system, and which nodes of a grid lie inside them.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/vector.h"

namespace tarvolin {

// Which nodes of a grid are estimated, row-major (row 0 north) like the grid: 1 inside, 0
// outside. Empty: every node.
using NodeMask = std::vector<unsigned char>;

struct Mask {
  std::vector<std::vector<Ring>> polygons;  // each polygon's outer ring, then its holes
  // Whether (x, y) lies inside a polygon: inside its outer ring and outside its holes (by the
  // even-odd rule over the polygon's rings).
  bool contains(double x, double y) const;
};

// The polygons of the layer `layer` of `path` (its only layer when empty), reprojected from the
// layer's system into `samplesCrsWkt` when both are known and differ. Throws FileError /
// SettingsError from the reader or the reprojection.
Mask readMask(const std::string& path, const std::string& layer, const std::string& samplesCrsWkt);

// The mask of the nodes at xs (west to east) by ys (north to south). Throws SettingsError when
// no node lies inside (naming the mask file `path`).
NodeMask nodeMask(const Mask& mask, const std::vector<double>& xs, const std::vector<double>& ys,
                  const std::string& path);

}  // namespace tarvolin
