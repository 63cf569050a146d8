#pragma once
// Ordinary kriging of the prediction grid: the node coordinates, the solver's configuration
// from the samples, the saved model and the anisotropy entries, and the grid run.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimate/grid.h"
#include "estimate/mask.h"
#include "estimate/settings.h"
#include "kriging/kriging.h"
#include "model/modelfile.h"
#include "platform/progress.h"

namespace tarvolin {

inline constexpr const char* kKrigingEstimateFile = "grid_ok_est.grx";
inline constexpr const char* kKrigingVarianceFile = "grid_ok_std.grx";  // variances, despite the name

// The cells' western and northern edges: x = xmin + k resx for k = 0 .. ceil((xmax - xmin) / resx) - 1,
// west to east; y = ymax - k resy likewise, north to south. The ceil counts are the grid file's
// rounded counts or one more. Throws SettingsError for a resolution that is not a finite
// number above 0, bounds that are not finite, no nodes, or a grid too large to hold.
// `inside` says which nodes are estimated (a mask's); every operation over the nodes leaves the
// others without an estimate (NaN).
struct KrigingNodes {
  std::vector<double> xs, ys;
  NodeMask inside;  // empty: every node
};
// `bytesPerNode`: the memory the caller's results take per node (refused when it is not there).
KrigingNodes krigingNodes(const GridGeometry& g, std::size_t bytesPerNode = 4 * sizeof(double));

// The anisotropy as the solver takes it: the Factor entry as it stands, the angle minus the
// Azimuth Angle entry (degrees).
struct Anisotropy {
  double factor = 1.0;
  double angle = 0.0;
};
// Reads the two entries' texts; NumberError for one that is not a number.
Anisotropy anisotropyFromEntries(const std::string& factorText, const std::string& azimuthText);

// Samples x, y, z; the model's kind (SettingsError naming the name, lower-cased, when it stands
// for none); sill = contribution + nugget, range and nugget as the model file gives them.
KrigingConfig krigingConfig(const PointSet& samples, const FittedModel& model, Anisotropy a);

// How the kriging operations krige: from every sample (the default), or each target from its
// K nearest samples (a moving neighbourhood, for sample sets too large for one global system);
// and, for a grid, every row or only a band of rows.
struct RowBand {
  long long first = 0, last = 0;  // grid rows counted from the north, 0-based, `last` included
};
struct KrigingOptions {
  std::optional<std::int64_t> neighbours;
  std::optional<RowBand> rows;
};

// Refuses, before any work, global kriging of more samples than the memory holds, saying how
// much it needs and pointing to the moving neighbourhood of the batch tool.
void requireGlobalKriging(std::size_t samples);

// Estimates and variances at the nodes, rows north to south, columns west to east.
struct KrigedGrids {
  Grid estimate;
  Grid variance;
  std::vector<double> lagrange = {};  // per node when the configuration keeps it (kriging.h)
};
// `progress` hears of the node rows done; the results are the same with or without it.
// With `neighbours`, each node is kriged from its K nearest samples. Nodes outside the nodes'
// mask are NaN in both grids; those inside are the same, bit for bit, as without the mask.
KrigedGrids krigeGrid(const KrigingConfig& config, const KrigingNodes& nodes, const ProgressFn& progress = {},
                      std::optional<std::int64_t> neighbours = std::nullopt);

// The "Ordinary Kriging" operation without its figures and files: reads the sample file the
// settings name (the caller checks beforehand that it exists), the grid geometry and its nodes
// (all checked before the solver starts), configures the solver with the saved model and the
// anisotropy entries, and estimates every node (or the band of rows the options name: the
// geometry, nodes and grids are then those of the band alone, its first row the band's first).
//
// The kriging follows the model file: the transform it records (the estimate grid is then
// back in the attribute's units, the variance grid the transformed values' kriging variance),
// or for an indicator type the 0/1 indicator at its cutoff (the estimate the probability,
// clipped to [0, 1]); simple kriging with the settings' mean when given (estimate/transformed.h).
//
// With a mask in the settings, only the nodes inside it (SettingsError when there are none).
struct KrigingRun {
  PointSet samples;
  std::string crsWkt;     // the samples' coordinate system; empty: none
  GridGeometry geometry;  // the grid files' geometry: ncols x nlins of the nodes' cells
  KrigingNodes nodes;
  KrigedGrids grids;
  TransformKind transform = TransformKind::None;
  bool indicator = false;
  // The attribute's transform built from the samples, and the kriging estimate of the transformed
  // values at each node (the estimate grid itself without a transform).
  AttributeTransform attributeTransform = {};
  std::vector<double> krigedEstimate = {};
};
KrigingRun computeKriging(const PredictionSettings& s, const FittedModel& model,
                          const ProgressFn& progress = {}, const KrigingOptions& options = {});

// computeKriging a band of rows at a time, so that a grid is written as its rows are computed
// and only one band is held: the constructor reads and checks everything computeKriging does
// and prepares the solver (the global system is factorised once); band() krigs the nodes' rows
// [first, last) and returns them as a run of their own (geometry, nodes and grids of the band,
// its first row the band's first; no samples), the same numbers node by node as
// computeKriging's. The global solver krigs its targets in blocks, so there a band starts at a
// multiple of bandUnit() rows (and ends at one or at the last row); the moving neighbourhood
// takes any band (its unit is 1).
class KrigingBands {
 public:
  KrigingBands(const PredictionSettings& s, const FittedModel& model, const KrigingOptions& options = {});
  ~KrigingBands();
  // Everything but the grids, with the geometry and nodes of the whole grid (or of --rows's band).
  const KrigingRun& run() const;
  std::size_t rows() const;  // the nodes' rows
  std::size_t bandUnit() const;
  // Rows per band: `asked` rounded up to a multiple of bandUnit(), or without it the most whole
  // units whose nodes take at most 64 MB at `bytesPerNode` (one unit at least); never more than
  // rows().
  std::size_t bandRows(std::optional<std::size_t> asked, std::size_t bytesPerNode) const;
  KrigingRun band(std::size_t first, std::size_t last) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvolin
