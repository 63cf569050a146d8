/*
 * Turns samples and a fitted semivariogram model into grids of kriged estimates and variances, in
 * one call or band by band. Both routes start in prepareKriging, which reads and checks the inputs
 * and builds the solver's configuration; the solver then fills the grids, and backTransform runs
 * last because it overwrites the estimates in place. Node arrays are row-major with row 0 in the
 * north, so node k sits in column k % cols of row k / cols. Where the global solver works in
 * bands, their height is a multiple of a unit of rows that fills whole target blocks.
 */
#include "estimate/krige.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>

#include "estimate/transformed.h"
#include "kriging/neighbourhood.h"
#include "kriging/system.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

// ceil((to - from) / step) nodes, the quotient in 64-bit.
std::size_t nodeCount(double from, double to, double step, const char* axis) {
  // Written as a negated comparison so that a NaN step is refused too.
  if (!(step > 0) || !std::isfinite(step))
    throw SettingsError(fmt::format("The grid resolution {} must be a number greater than 0 (it is {})", axis,
                                    shortest(step)));
  if (!std::isfinite(from) || !std::isfinite(to))
    throw SettingsError(fmt::format("The grid's {} bounds must be finite numbers", axis));
  // From 0 to 10 in steps of 3 the quotient 3.33 rounds up to 4 nodes, at 0, 3, 6 and 9; the upper
  // bound itself is not a node when the step divides the extent.
  const double count = std::ceil((to - from) / step);
  // Equal bounds give 0 and reversed bounds a negative count, or -0; both end here.
  if (!(count >= 1))
    throw SettingsError(fmt::format(
        "The kriging grid has no nodes along {}: check the bounding box and the resolution", axis));
  // Must come before the cast: converting a double beyond the range of size_t is undefined, and a
  // tiny step can make the quotient huge or infinite.
  if (count > 1e9)
    throw SettingsError(
        fmt::format("The kriging grid has too many nodes along {} ({})", axis, countText(count)));
  return static_cast<std::size_t>(count);
}

std::vector<double> nodeAxis(double start, double step, std::size_t count) {
  std::vector<double> v(count);
  // Each coordinate is computed from the start instead of by repeated addition, so rounding does
  // not build up along the axis.
  for (std::size_t k = 0; k < count; ++k) v[k] = start + static_cast<double>(k) * step;
  return v;
}

}  // namespace

KrigingNodes krigingNodes(const GridGeometry& g, std::size_t bytesPerNode) {
  const std::size_t cols = nodeCount(g.xmin, g.xmax, g.resx, "X"),
                    rows = nodeCount(g.ymin, g.ymax, g.resy, "Y");
  const std::string what = fmt::format("A kriging grid of {} x {} nodes", cols, rows);
  // The product is taken in double, where it cannot wrap round, before the integer product below
  // is formed.
  if (static_cast<double>(cols) * static_cast<double>(rows) > 4e9)
    throw SettingsError(what + " is too large");
  requireMemory(cols * rows * bytesPerNode, what.c_str());
  KrigingNodes nodes;
  nodes.xs = nodeAxis(g.xmin, g.resx, cols);
  // The negative step walks south from the top edge: ymax 10 with resy 3 gives 10, 7, 4, 1.
  nodes.ys = nodeAxis(g.ymax, -g.resy, rows);
  return nodes;
}

Anisotropy anisotropyFromEntries(const std::string& factorText, const std::string& azimuthText) {
  // Braced initialisers run left to right, so when both texts are bad it is the Factor entry that
  // is reported. An azimuth of 30 becomes an angle of -30.
  return Anisotropy{toReal(factorText, "Factor"), -toReal(azimuthText, "Azimuth Angle")};
}

KrigingConfig krigingConfig(const PointSet& samples, const FittedModel& model, Anisotropy a) {
  KrigingConfig c;
  c.x = samples.x;
  c.y = samples.y;
  c.z = samples.z;
  // Has to precede the dereference of model.kind below; a name that stands for no model ends here.
  if (!model.kind) {
    std::string lower = model.name;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char holds for non-ASCII bytes on many platforms.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    throw SettingsError(
        fmt::format("Unknown semivariogram model '{}': kriging needs spherical, exponential, gaussian, "
                    "circular, pentaspherical or matern",
                    excerpt(lower)));
  }
  c.model = *model.kind;
  c.sill = model.sill;
  c.range = model.range;
  c.nugget = model.nugget;
  c.smoothness = model.smoothness;
  c.further = model.further;
  c.anisotropyScaling = a.factor;
  c.anisotropyAngle = a.angle;
  return c;
}

void requireGlobalKriging(std::size_t samples) {
  const std::size_t need = OrdinaryKriging::bytesNeeded(samples), available = availableMemory();
  // A figure of 0 available bytes skips the check. Otherwise a tenth is left free: with 16 GB
  // available, a need above 14.4 GB is refused. Dividing before multiplying keeps the product from
  // overflowing.
  if (available != 0 && need > available / 10 * 9)
    throw SettingsError(fmt::format(
        "Kriging with all {} samples in every estimate needs {:.1f} GB of memory and only {:.1f} GB are "
        "available. Krige each target from its nearest samples instead, with the batch tool: "
        "tarvolin-batch krige SAMPLES --neighbours 32 (validate and crossvalidate take --neighbours too)",
        samples, static_cast<double>(need) / 1e9, static_cast<double>(available) / 1e9));
}

namespace {

// Everything computeKriging reads and checks before the solver starts.
struct PreparedKriging {
  // Its grids and krigedEstimate are still empty at this stage; the kriging fills them later.
  KrigingRun run;
  KrigedAttribute kriged;
  KrigingConfig config;
};

// `bytesPerCell` and `bytesPerNode`: what the caller holds per cell and per node of the grid.
PreparedKriging prepareKriging(const PredictionSettings& s, const FittedModel& model,
                               const KrigingOptions& options, std::size_t bytesPerCell,
                               std::size_t bytesPerNode) {
  // The order matters: the samples come first because the mask and the drift checks need their
  // coordinate system, and the band is cut before the mask is laid over the nodes.
  KrigingRun run;
  LocatedPoints samples = readLocatedPoints(s.samplePath, s.sampleOptions);
  run.samples = std::move(samples.points);
  run.crsWkt = std::move(samples.crsWkt);
  run.geometry = gridGeometry(s.grid, bytesPerCell);
  run.nodes = krigingNodes(run.geometry, bytesPerNode);
  if (const std::optional<RowBand> band = options.rows) {
    if (!(0 <= band->first && band->first <= band->last && band->last < run.geometry.nlins))
      throw SettingsError(fmt::format("The rows {}:{} are not a band of the grid's rows 0 to {}", band->first,
                                      band->last, run.geometry.nlins - 1));
    // The band's own geometry: its first row is the grid's row `first`.
    const auto first = static_cast<std::ptrdiff_t>(band->first),
               end = static_cast<std::ptrdiff_t>(band->last + 1);
    // The slice is built as a separate vector and then moved in, since its source is the very
    // vector being replaced. Rows 2:4 take the iterators [2, 5) and leave nlins at 3.
    run.nodes.ys = std::vector<double>(run.nodes.ys.begin() + first, run.nodes.ys.begin() + end);
    run.geometry.ymax = run.nodes.ys.front();
    run.geometry.nlins = band->last - band->first + 1;
  }
  // Tested against the nodes left after the band cut, so a mask that touches the grid but not the
  // chosen band is refused as covering no node.
  if (!s.maskPath.empty())
    run.nodes.inside =
        nodeMask(readMask(s.maskPath, s.maskLayer, run.crsWkt), run.nodes.xs, run.nodes.ys, s.maskPath);
  const std::vector<DriftRaster> drifts = readDriftRasters(s.driftPaths);
  checkDriftSystems(drifts, run.crsWkt, s.samplePath);
  KrigedAttribute kriged = krigedAttribute(run.samples, model, simpleKrigingMean(s.mean), drifts);
  KrigingConfig config = krigedConfig(kriged, model, anisotropyFromEntries(s.factor, s.azimuth));
  // Only the global system has to hold all samples at once, so a moving neighbourhood skips this
  // test. It stands before any solver is constructed.
  if (!options.neighbours) requireGlobalKriging(run.samples.size());
  // Copied out of `kriged` while it is still whole; the return statement moves it away.
  run.transform = kriged.transform.kind();
  run.indicator = kriged.indicator;
  run.attributeTransform = kriged.transform;
  return {std::move(run), std::move(kriged), std::move(config)};
}

// The estimates back in the attribute's units (or the probability of an indicator), keeping the
// kriged values of the transformed attribute.
void backTransform(const KrigedAttribute& kriged, KrigingRun& run) {
  // Without a transform or an indicator the estimates are already final, and krigedEstimate stays
  // empty.
  if (kriged.transform.none() && !kriged.indicator) return;
  std::vector<double>& est = run.grids.estimate.values;
  // The copy has to be taken before the loop, which replaces the values of `est` in place.
  run.krigedEstimate = est;
  const std::vector<double>& var = run.grids.variance.values;
  const std::vector<double>& lag = run.grids.lagrange;
  // Node by node, on the solver's workers (the normal score's conditional mean weighs one normal
  // integral per distinct value per node); each node's result is the same on any thread.
  kriging_detail::parallelBlocks(est.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      if (!std::isnan(est[k]))  // a node outside the mask stays without an estimate
        est[k] = backTransformedEstimate(kriged, KrigingPoint{est[k], var[k], lag.empty() ? 0.0 : lag[k]});
  });
}

}  // namespace

KrigingRun computeKriging(const PredictionSettings& s, const FittedModel& model, const ProgressFn& progress,
                          const KrigingOptions& options) {
  // Per cell: the two result grids, their copies and texts on the way to the files; per node the
  // estimates and variances and their copies.
  PreparedKriging p = prepareKriging(s, model, options, 6 * sizeof(double), 4 * sizeof(double));
  // Only the run is moved out of `p`; its config and kriged attribute are still used by the next
  // two calls.
  KrigingRun run = std::move(p.run);
  run.grids = krigeGrid(p.config, run.nodes, progress, options.neighbours);
  backTransform(p.kriged, run);
  return run;
}

namespace {

// Outside the mask, no estimate.
void clearOutside(const NodeMask& inside, KrigedGrids& g) {
  // An empty mask means every node is inside, so there is nothing to clear.
  if (inside.empty()) return;
  for (std::size_t k = 0; k < inside.size(); ++k)
    if (!inside[k]) g.estimate.values[k] = g.variance.values[k] = std::numeric_limits<double>::quiet_NaN();
}

bool anyInside(const NodeMask& inside, std::size_t begin, std::size_t end) {
  // The empty mask is answered first because offsetting its iterators by `begin` would run past
  // the end.
  return inside.empty() || std::any_of(inside.begin() + static_cast<std::ptrdiff_t>(begin),
                                       inside.begin() + static_cast<std::ptrdiff_t>(end),
                                       [](unsigned char v) { return v != 0; });
}

// Each target's own small system: the same results however the targets are grouped. With a
// mask, only the nodes inside.
KrigedGrids neighbourhoodGrids(const NeighbourhoodKriging& nk, const KrigingNodes& nodes) {
  // The inside nodes are packed into a list of points, kriged, and scattered back to their places;
  // the rest keep the NaN the grids are filled with.
  if (!nodes.inside.empty()) {
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < nodes.inside.size(); ++k)
      if (nodes.inside[k]) {
        // With 3 columns, node 7 is column 7 % 3 = 1 of row 7 / 3 = 2.
        xs.push_back(nodes.xs[k % nodes.xs.size()]);
        ys.push_back(nodes.ys[k / nodes.xs.size()]);
      }
    const std::vector<KrigingPoint> points = nk.estimatePoints(xs, ys);
    const std::size_t rows = nodes.ys.size(), cols = nodes.xs.size();
    const double none = std::numeric_limits<double>::quiet_NaN();
    KrigedGrids out{Grid{rows, cols, std::vector<double>(rows * cols, none)},
                    Grid{rows, cols, std::vector<double>(rows * cols, none)}};
    std::size_t p = 0;
    // Walks the mask in the same order as the packing loop, so `p` advances once per inside node
    // and stays matched to its point.
    for (std::size_t k = 0; k < nodes.inside.size(); ++k)
      if (nodes.inside[k]) {
        out.estimate.values[k] = points[p].estimate;
        out.variance.values[k] = points[p++].variance;
      }
    return out;
  }
  KrigingGrid g = nk.estimateGrid(nodes.xs, nodes.ys);
  return {Grid{g.rows, g.cols, std::move(g.estimate)}, Grid{g.rows, g.cols, std::move(g.variance)},
          std::move(g.lagrange)};
}

}  // namespace

KrigedGrids krigeGrid(const KrigingConfig& config, const KrigingNodes& nodes, const ProgressFn& progress,
                      std::optional<std::int64_t> neighbours) {
  // This route has no bands: progress is told once, at the end, that all rows are done.
  if (neighbours) {
    const NeighbourhoodKriging nk(config, *neighbours);
    KrigedGrids out = neighbourhoodGrids(nk, nodes);
    if (progress) progress(static_cast<long long>(nodes.ys.size()), static_cast<long long>(nodes.ys.size()));
    return out;
  }
  // The system's share of the work: its build and factorisation against a triangular solve
  // and a covariance column per node.
  const double n = static_cast<double>(config.z.size());
  const double cells = static_cast<double>(nodes.xs.size()) * static_cast<double>(nodes.ys.size());
  // For 3000 samples and 10000 nodes the system costs about 9.45e9 and the nodes 9.3e10, so the
  // system gets roughly 9% of the progress range. The figures steer only the reporting, not the
  // results.
  const double system = n * n * n / 3.0 + 50.0 * n * n, perNodes = cells * (n * n + 100.0 * n);
  const double share = system / (system + perNodes);
  const OrdinaryKriging ok(config, progressPart(progress, 0.0, share));
  // With nobody to report to and no mask to skip bands by, a single call over the whole grid does.
  if (!progress && nodes.inside.empty()) {
    KrigingGrid g = ok.estimateGrid(nodes.xs, nodes.ys);
    return {Grid{g.rows, g.cols, std::move(g.estimate)}, Grid{g.rows, g.cols, std::move(g.variance)},
            std::move(g.lagrange)};
  }
  // In bands of rows, reporting after each. A band holds a whole number of the solver's blocks
  // of targets, so that every target is kriged in the same block as in one run over the grid
  // and the results are the same bit for bit.
  const std::size_t rows = nodes.ys.size(), cols = nodes.xs.size();
  // The smallest number of rows whose nodes fill whole blocks. If a block were 64 targets and the
  // grid 48 columns wide, the gcd is 16 and the unit 4 rows: 192 nodes, 3 blocks.
  const std::size_t unit = kriging_detail::kTargetBlock / std::gcd(cols, kriging_detail::kTargetBlock);
  // Aims at up to 8192 nodes a band, but at least one unit. With a block of 64 and 100 columns the
  // unit is 16 rows or 1600 nodes, 5 units fit, and a band has 80 rows.
  const std::size_t bandRows =
      unit * std::max<std::size_t>(1, 8192 / (unit * std::max<std::size_t>(cols, 1)));
  KrigedGrids out{Grid{rows, cols, std::vector<double>(rows * cols)},
                  Grid{rows, cols, std::vector<double>(rows * cols)},
                  std::vector<double>(config.keepLagrange ? rows * cols : 0)};
  for (std::size_t first = 0; first < rows; first += bandRows) {
    const std::size_t last = std::min(rows, first + bandRows);
    // A band without a node inside the mask is not kriged.
    if (!anyInside(nodes.inside, first * cols, last * cols)) {
      // A skipped band still counts as done. Its zeros in the output become NaN in clearOutside at
      // the end.
      if (progress)
        progressPart(progress, share, 1.0)(static_cast<long long>(last), static_cast<long long>(rows));
      continue;
    }
    const std::vector<double> ys(nodes.ys.begin() + static_cast<std::ptrdiff_t>(first),
                                 nodes.ys.begin() + static_cast<std::ptrdiff_t>(last));
    // Within the band, its blocks of nodes report too, so that a stop is heard between them.
    const double from = share + (1.0 - share) * static_cast<double>(first) / static_cast<double>(rows),
                 to = share + (1.0 - share) * static_cast<double>(last) / static_cast<double>(rows);
    // Nodes outside the mask are kriged along with the rest of the band: leaving them out would
    // regroup the targets into other blocks and could change the last bits of the inside nodes.
    const KrigingGrid band = ok.estimateGrid(nodes.xs, ys, progressPart(progress, from, to));
    std::copy(band.estimate.begin(), band.estimate.end(),
              out.estimate.values.begin() + static_cast<std::ptrdiff_t>(first * cols));
    std::copy(band.variance.begin(), band.variance.end(),
              out.variance.values.begin() + static_cast<std::ptrdiff_t>(first * cols));
    std::copy(band.lagrange.begin(), band.lagrange.end(),
              out.lagrange.begin() + static_cast<std::ptrdiff_t>(first * cols));
    if (progress)
      progressPart(progress, share, 1.0)(static_cast<long long>(last), static_cast<long long>(rows));
  }
  clearOutside(nodes.inside, out);
  return out;
}

// After construction exactly one of `nk` and `ok` is set, and band() chooses its route by testing
// `nk`. The unit stays 1 for the neighbourhood route.
struct KrigingBands::Impl {
  explicit Impl(PreparedKriging p) : prepared(std::move(p)) {}
  PreparedKriging prepared;
  std::optional<std::int64_t> neighbours;
  std::unique_ptr<NeighbourhoodKriging> nk;
  std::unique_ptr<OrdinaryKriging> ok;
  std::size_t unit = 1;
};

KrigingBands::KrigingBands(const PredictionSettings& s, const FittedModel& model,
                           const KrigingOptions& options)
    // A band's results are held, not the grid's: only the checks of the sizes remain.
    : impl_(std::make_unique<Impl>(prepareKriging(s, model, options, 0, 0))) {
  Impl& k = *impl_;
  k.neighbours = options.neighbours;
  if (k.neighbours) {
    k.nk = std::make_unique<NeighbourhoodKriging>(k.prepared.config, *k.neighbours);
  } else {
    k.ok = std::make_unique<OrdinaryKriging>(k.prepared.config);
    // Whole blocks of the solver's targets, as krigeGrid's bands.
    k.unit =
        kriging_detail::kTargetBlock / std::gcd(k.prepared.run.nodes.xs.size(), kriging_detail::kTargetBlock);
  }
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
KrigingBands::~KrigingBands() = default;

const KrigingRun& KrigingBands::run() const { return impl_->prepared.run; }
std::size_t KrigingBands::rows() const { return impl_->prepared.run.nodes.ys.size(); }
std::size_t KrigingBands::bandUnit() const { return impl_->unit; }

std::size_t KrigingBands::bandRows(std::optional<std::size_t> asked, std::size_t bytesPerNode) const {
  const std::size_t unit = impl_->unit, cols = std::max<std::size_t>(impl_->prepared.run.nodes.xs.size(), 1);
  constexpr std::size_t budget = std::size_t{64} << 20;
  const std::size_t want =
      asked ? *asked : budget / std::max<std::size_t>(cols * std::max<std::size_t>(bytesPerNode, 1), 1);
  // A requested height rounds up, the memory budget rounds down. With a unit of 8, asking for 10
  // rows gives 16; 1000 columns at 32 bytes a node fit 2097 rows into the budget, which gives
  // 2096.
  const std::size_t units = asked ? (want + unit - 1) / unit : want / unit;
  // The cap at rows() may break the multiple of the unit, which band() accepts because such a band
  // ends at the last row.
  return std::min(std::max<std::size_t>(units, 1) * unit, std::max<std::size_t>(rows(), 1));
}

KrigingRun KrigingBands::band(std::size_t first, std::size_t last) const {
  const Impl& k = *impl_;
  const KrigingRun& whole = k.prepared.run;
  const std::size_t rows = whole.nodes.ys.size(), cols = whole.nodes.xs.size();
  // With 20 rows and a unit of 8 the bands 0-8, 8-16 and 16-20 pass, while 16-18 is refused
  // because it ends inside a block short of the last row.
  if (!(first < last && last <= rows && (first % k.unit == 0) && (last % k.unit == 0 || last == rows)))
    throw Error(fmt::format("Kriging the rows {} to {} of {} in blocks of {}", first, last, rows, k.unit));
  KrigingRun run;
  run.crsWkt = whole.crsWkt;
  run.geometry = whole.geometry;
  run.geometry.ymax = whole.nodes.ys[first];
  run.geometry.nlins = static_cast<long long>(last - first);
  run.nodes.xs = whole.nodes.xs;
  run.nodes.ys.assign(whole.nodes.ys.begin() + static_cast<std::ptrdiff_t>(first),
                      whole.nodes.ys.begin() + static_cast<std::ptrdiff_t>(last));
  // The mask is row-major, so the band's part starts at first * cols. An empty mask is left empty
  // and goes on meaning every node.
  if (!whole.nodes.inside.empty())
    run.nodes.inside.assign(whole.nodes.inside.begin() + static_cast<std::ptrdiff_t>(first * cols),
                            whole.nodes.inside.begin() + static_cast<std::ptrdiff_t>(last * cols));
  run.transform = whole.transform;
  run.indicator = whole.indicator;
  run.attributeTransform = whole.attributeTransform;
  const std::size_t cells = (last - first) * cols;
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (!anyInside(run.nodes.inside, 0, cells)) {
    // A band without a node inside the mask is not kriged.
    run.grids = {Grid{last - first, cols, std::vector<double>(cells, none)},
                 Grid{last - first, cols, std::vector<double>(cells, none)}};
  } else if (k.nk) {
    run.grids = neighbourhoodGrids(*k.nk, run.nodes);
  } else {
    KrigingGrid g = k.ok->estimateGrid(run.nodes.xs, run.nodes.ys);
    run.grids = {Grid{g.rows, g.cols, std::move(g.estimate)}, Grid{g.rows, g.cols, std::move(g.variance)},
                 std::move(g.lagrange)};
    clearOutside(run.nodes.inside, run.grids);
  }
  // Works on a band alone because it goes node by node, with the transform built once from all
  // samples in the constructor.
  backTransform(k.prepared.kriged, run);
  return run;
}

}  // namespace tarvolin
