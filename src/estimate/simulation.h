#pragma once
// Sequential Gaussian simulation on the kriging nodes: realisations of the attribute that honour
// the samples and follow the semivariogram model fitted on their normal scores.
//
// One realisation:
// - The samples' normal scores (model/attrtransform.h, built from every sample).
// - Samples on nodes: a sample within half a cell of a node inside the grid and the mask (|x -
//   node x| <= resx / 2 and |y - node y| <= resy / 2) is assigned to that node, which takes its
//   score and is not simulated. Several samples on one node: the one nearest to it in the plain
//   distance keeps it (the first in file order among equally near ones); the others are not used
//   (SimulationInfo counts them). Samples on no node (beyond the grid's edge, or at nodes outside
//   the mask) condition the simulation at their own places.
// - A random path over the other nodes inside the mask. With the multiple grid (the default) the
//   nodes whose row and column are multiples of s are visited first, for s = 16, 8, 4, 2 down to
//   1, from the largest s with s times the larger cell side at most a quarter of the model's
//   largest range: the coarse nodes settle the long-range structure before the fine ones are
//   drawn among them, which reproduces the model with a small K. The path of each level is
//   shuffled by Fisher-Yates (below), levels coarse first.
// - At each node of the path: simple kriging with mean 0 from the K nearest of the conditioning
//   samples and the nodes already simulated or assigned, nearest in the model's anisotropic
//   metric (the frame of kriging/kriging.h: Azimuth and Factor as in kriging), within the
//   model's largest range. Equally distant neighbours: samples before nodes, samples in file
//   order, nodes by row offset, then column offset (north and west first). A neighbour whose
//   covariances repeat those of nearer ones (its Cholesky pivot below 1e-10 of the sill) is left
//   out of the system. The node's score is drawn from the normal of the kriging estimate and
//   variance (a variance below 0 by rounding is 0); with no neighbour, from N(0, sill).
// - The scores back-transformed by B (AttributeTransform::backward: between the lowest and the
//   highest sample value). Nodes outside the mask are NaN.
//
// Random numbers: realisation i (from 1) uses std::mt19937_64 seeded with std::seed_seq{S, i}
// (both exactly defined by the C++ standard). From it, in this order: the shuffles of the path's
// levels, coarse first, then one normal draw per node along the path. A uniform u in [0, 1) is
// (x >> 11) 2^-53 of one 64-bit output x; an integer below n is x mod n of the first x at or
// above (2^64 mod n) (rejection, no bias); the shuffle of a[0..n) swaps a[k] with a[j], j drawn
// below k + 1, for k from n - 1 down to 1; the normal draw is Marsaglia's polar method: u1, v1 =
// 2 u - 1 from two uniforms, s = u1^2 + v1^2, drawn again while s >= 1 or s = 0, the pair
// u1 f, v1 f with f = sqrt(-2 ln s / s), the first used now and the second at the next draw.
// So realisation i is the same, byte for byte, in any run that includes it, however the
// realisations are split over runs, threads or machines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "estimate/grid.h"
#include "estimate/krige.h"
#include "estimate/settings.h"
#include "model/modelfile.h"
#include "platform/progress.h"

namespace tarvolin {

inline constexpr const char* kSimulationMeanFile = "grid_sim_mean.grx";
inline constexpr const char* kSimulationVarianceFile = "grid_sim_var.grx";
inline constexpr std::int64_t kDefaultSimulationNeighbours = 32;
// The raster metadata item in which the simulation records its grid's texts (GridTexts, the six
// joined by '|'), so that summaries of its exports write the grid files' headers as a whole run.
inline constexpr const char* kSimulationGridMetadata = "TARVOLIN_SIMULATION_GRID";

// "grid_sim_prob_C.grx", C in its shortest form.
std::string simulationExceedanceFileName(double c);
// "realisation N": the band description of realisation N in an exported raster.
std::string realisationDescription(std::int64_t number);

struct SimulationOptions {
  std::int64_t realisations = 1;  // how many, 1 or more
  std::int64_t first = 1;         // the number of the first (realisations first .. first + realisations - 1)
  std::uint32_t seed = 1;
  std::int64_t neighbours = kDefaultSimulationNeighbours;  // K, 1 or more
  bool multipleGrid = true;
  bool scores = false;   // deliver the normal scores instead of the back-transformed values (for checks)
  unsigned threads = 0;  // realisations computed at once; 0: the available cores (at most 8)
};

// Refuses, with a message saying why, a model the simulation cannot follow: one not fitted on
// normal scores (the model file's "Attribute Transform" line must say Normal Score), an
// indicator type, a model with a trend. `modelPath` names the file in the messages.
void checkSimulationModel(const FittedModel& model, const std::string& modelPath);

// What became of the samples (SimulationInfo in the header's terms).
struct SimulationInfo {
  std::size_t onNodes = 0;    // assigned to a node
  std::size_t beside = 0;     // conditioning at their own places
  std::size_t unused = 0;     // on a node another sample took
  std::size_t simulated = 0;  // nodes drawn in each realisation
};

// Receives each realisation in order of number, on the calling thread: the values of every node,
// row-major, row 0 north (NaN outside the mask). The vector is reused after the call returns.
using RealisationSink = std::function<void(std::int64_t number, const std::vector<double>& values)>;

// Simulates realisations first .. first + realisations - 1 of the samples (x, y, z; the attribute's
// values) with the model on the nodes (g: the grid's resolutions), calling `sink` for each in
// order. Realisations are computed in parallel, one per thread; the results do not depend on the
// number of threads. `progress` hears, on the calling thread, of the nodes done over all
// realisations; a throw from it stops the work between blocks of nodes, and passes out.
// Throws SettingsError for options out of range, a model checkSimulationModel refuses (with
// `modelPath`), and as the kriging's settings checks do (kriging/kriging.h).
SimulationInfo simulateRealisations(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                    const GridGeometry& g, const KrigingNodes& nodes,
                                    const SimulationOptions& options, const RealisationSink& sink,
                                    const ProgressFn& progress = {}, const std::string& modelPath = {});

// The "Simulation" operation without its figures and files: reads the sample file the settings
// name, the grid geometry, its nodes and the mask as computeKriging does, and simulates.
struct SimulationRun {
  PointSet samples;
  std::string crsWkt;  // the samples' coordinate system; empty: none
  GridGeometry geometry;
  KrigingNodes nodes;
  SimulationInfo info;
};
SimulationRun computeSimulation(const PredictionSettings& s, const FittedModel& model,
                                const SimulationOptions& options, const RealisationSink& sink,
                                const ProgressFn& progress = {}, const std::string& modelPath = {});

// The summaries of realisations added in order of number: the mean, the variance (divisor N) and
// for each threshold C the fraction of realisations above C, node by node (Welford's running mean
// and sum of squared deviations, in the order added: the same realisations added in the same
// order give the same bits). NaN nodes stay NaN.
class SimulationSummary {
 public:
  SimulationSummary(std::size_t rows, std::size_t cols, std::vector<double> thresholds);
  void add(const std::vector<double>& values);
  std::int64_t count() const { return count_; }
  Grid mean() const;
  Grid variance() const;
  Grid probability(std::size_t threshold) const;
  const std::vector<double>& thresholds() const { return thresholds_; }

 private:
  std::size_t rows_, cols_;
  std::vector<double> thresholds_;
  std::int64_t count_ = 0;
  std::vector<double> mean_, squares_;
  std::vector<std::int64_t> above_;  // per threshold, per node
};

}  // namespace tarvolin
