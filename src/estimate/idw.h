#pragma once
// Inverse-distance weighting on the prediction grid: at every cell centre, the nearest
// samples within the search radius weighted by 1/d^2. The window's "Inv. Dist. Weighted"
// handler and the batch tool read the settings, call computeIdw, then draw and write.
#include <functional>
#include <string>
#include <vector>

#include "estimate/grid.h"
#include "estimate/mask.h"
#include "estimate/nearest.h"
#include "estimate/settings.h"
#include "platform/progress.h"

namespace tarvolin {

inline constexpr const char* kIdwFileName = "grid_idw.grx";
inline constexpr const char* kNearestFileName = "grid_nears.grx";

// The neighbour limit and search radius, read from the entries' texts.
struct IdwParams {
  long long npts = 8;
  double radius = 0.0;
};

// Throws NumberError for a text that is not a number (the limit must be a whole number:
// "8.0" is refused) and SettingsError for a negative limit or a radius that is not a number.
IdwParams readIdwParams(const std::string& nptsText, const std::string& radiusText);

// "grid_nears.grx" when the limit is 1, otherwise "grid_idw.grx".
const char* idwFileName(long long npts);

// The estimate from a node's neighbours, nearest first: none (NaN) without neighbours; the
// nearest one's z when it lies at distance 0 (or so near that 1/d^2 is infinite); otherwise
// sum(z/d^2) / sum(1/d^2), both sums in 64 bits in the order given, none when the second is 0.
double idwEstimate(const PointSet& samples, const std::vector<Neighbour>& neighbours);

// The grid of estimates, row 0 north, each rounded to a 32-bit real (held as a double), NaN
// where there is none. Throws SettingsError for an estimate beyond the 32-bit range.
// `progress` hears of every row done. Cells outside `inside` (a mask of the cells, row-major;
// empty: every cell) are not estimated (NaN).
Grid idwGrid(const PointSet& samples, const GridGeometry& g, const IdwParams& p,
             const ProgressFn& progress = {}, const NodeMask& inside = {});

// The same with another search for each cell centre's neighbours (called as search(x, y, k,
// radius, out), filling `out` nearest first).
using NeighbourSearch =
    std::function<void(double x, double y, std::size_t k, double radius, std::vector<Neighbour>& out)>;
Grid idwGridWith(const PointSet& samples, const GridGeometry& g, const IdwParams& p,
                 const NeighbourSearch& search, const ProgressFn& progress = {}, const NodeMask& inside = {});

// The mask of the cells of `g` by their centres (nodeMask). Throws SettingsError as it does.
NodeMask cellMask(const Mask& mask, const GridGeometry& g, const std::string& path);

struct IdwRun {
  PointSet samples;
  std::string crsWkt;  // the samples' coordinate system; empty: none
  GridGeometry geometry;
  IdwParams params;
  Grid grid;
  std::string fileName;
  NodeMask inside;  // the cells estimated; empty: every cell
};

// The operation without its figure and file: reads the sample file the settings name, the
// neighbour limit and radius, the grid geometry and the mask the settings name, if any (all
// checked before any estimate is computed), then estimates. The caller checks beforehand that the sample file
// exists.
IdwRun computeIdw(const PredictionSettings& s, const ProgressFn& progress = {});

}  // namespace tarvolin
