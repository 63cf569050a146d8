/*
 * Estimates a grid by inverse-distance weighting. computeIdw reads the samples, parameters,
 * geometry and mask, then idwGrid builds one search over the samples and idwGridWith walks the
 * cells row by row from the north. For each cell inside the mask the search fills a neighbour
 * list, idwEstimate turns it into a value and toGridValue rounds that to 32 bits. Cells without an
 * estimate stay NaN.
 */
#include "estimate/idw.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

// Bytes per cell while a grid is estimated and written: the values and the file's text.
constexpr std::size_t kIdwBytesPerCell = sizeof(double) + 12;

// Rounds an estimate to the grid's 32-bit reals; a value beyond their range has no 32-bit form.
double toGridValue(double v, long long row, long long col) {
  if (std::isnan(v)) return v;
  // Checked before the cast, because converting a double beyond float's range is undefined
  // behaviour in C++.
  if (std::fabs(v) > std::numeric_limits<float>::max())
    throw SettingsError(
        fmt::format("The estimate at grid row {}, column {} ({}) is beyond the range of the "
                    "grid's 32-bit values: check the sample values",
                    row + 1, col + 1, shortest(v)));
  return static_cast<double>(static_cast<float>(v));
}

}  // namespace

Grid idwGridWith(const PointSet& samples, const GridGeometry& g, const IdwParams& p,
                 const NeighbourSearch& find, const ProgressFn& progress, const NodeMask& inside) {
  Grid grid;
  grid.rows = static_cast<std::size_t>(g.nlins);
  grid.cols = static_cast<std::size_t>(g.ncols);
  grid.values.assign(grid.rows * grid.cols, std::numeric_limits<double>::quiet_NaN());
  // A limit of 0 is accepted and gives a grid with no estimates at all.
  if (p.npts <= 0) return grid;
  const auto k = static_cast<std::size_t>(p.npts);
  std::vector<Neighbour> nb;
  std::size_t at = 0;
  for (long long l = 0; l < g.nlins; ++l) {
    const double y = g.centreY(l);
    // The index advances in the loop header, so a cell skipped by the mask still counts and the
    // mask and values stay aligned.
    for (long long c = 0; c < g.ncols; ++c, ++at) {
      if (!inside.empty() && !inside[at]) continue;
      find(g.centreX(c), y, k, p.radius, nb);
      grid.values[at] = toGridValue(idwEstimate(samples, nb), l, c);
    }
    if (progress) progress(l + 1, g.nlins);
  }
  return grid;
}

IdwParams readIdwParams(const std::string& nptsText, const std::string& radiusText) {
  IdwParams p;
  p.npts = toWhole(nptsText, "Maximum Npts");
  if (p.npts < 0) throw SettingsError(fmt::format("Maximum Npts must be 0 or more (it is {})", p.npts));
  p.radius = toReal(radiusText, "Radius");
  // Only NaN is refused here; an infinite radius passes this check.
  if (std::isnan(p.radius)) throw SettingsError("The radius must be a number (it is nan)");
  return p;
}

const char* idwFileName(long long npts) { return npts == 1 ? kNearestFileName : kIdwFileName; }

double idwEstimate(const PointSet& samples, const std::vector<Neighbour>& neighbours) {
  if (neighbours.empty()) return std::numeric_limits<double>::quiet_NaN();
  const Neighbour& first = neighbours.front();
  const double firstSq = first.distance * first.distance;
  // The square can underflow: a distance of 1e-170 squares to 0, and 1e-160 to about 1e-320, whose
  // inverse is infinite. Either would spoil the sums with infinities or NaN, so the nearest
  // sample's value is returned.
  if (!(firstSq > 0) || std::isinf(1.0 / firstSq)) return samples.z[first.index];
  double sumZ = 0.0, sumW = 0.0;
  for (const Neighbour& n : neighbours) {
    const double dSq = n.distance * n.distance;
    // For z = 10 at distance 1 and z = 20 at distance 2, the sums are 10 + 5 = 15 and 1 + 0.25 =
    // 1.25, giving 12.
    sumZ += samples.z[n.index] / dSq;
    sumW += 1.0 / dSq;
  }
  // Reached when every squared distance is so large that its inverse is 0; dividing would be 0/0
  // or worse.
  if (sumW == 0.0) return std::numeric_limits<double>::quiet_NaN();
  return sumZ / sumW;
}

NodeMask cellMask(const Mask& mask, const GridGeometry& g, const std::string& path) {
  // Negative counts are raised to 0, as converting them to an unsigned size would ask for an
  // enormous vector.
  std::vector<double> xs(static_cast<std::size_t>(std::max(0LL, g.ncols))),
      ys(static_cast<std::size_t>(std::max(0LL, g.nlins)));
  for (std::size_t c = 0; c < xs.size(); ++c) xs[c] = g.centreX(static_cast<long long>(c));
  for (std::size_t l = 0; l < ys.size(); ++l) ys[l] = g.centreY(static_cast<long long>(l));
  return nodeMask(mask, xs, ys, path);
}

Grid idwGrid(const PointSet& samples, const GridGeometry& g, const IdwParams& p, const ProgressFn& progress,
             const NodeMask& inside) {
  const NearestSamples search(samples);
  return idwGridWith(
      samples, g, p,
      [&](double x, double y, std::size_t k, double r, std::vector<Neighbour>& nb) {
        search.find(x, y, k, r, nb);
      },
      progress, inside);
}

IdwRun computeIdw(const PredictionSettings& s, const ProgressFn& progress) {
  IdwRun run;
  LocatedPoints samples = readLocatedPoints(s.samplePath, s.sampleOptions);
  run.samples = std::move(samples.points);
  // Must be set before the mask is read below, since readMask is given the samples' coordinate
  // system.
  run.crsWkt = std::move(samples.crsWkt);
  run.params = readIdwParams(s.npts, s.radius);
  run.geometry = gridGeometry(s.grid, kIdwBytesPerCell);
  run.fileName = idwFileName(run.params.npts);
  if (!s.maskPath.empty())
    run.inside = cellMask(readMask(s.maskPath, s.maskLayer, run.crsWkt), run.geometry, s.maskPath);
  run.grid = idwGrid(run.samples, run.geometry, run.params, progress, run.inside);
  return run;
}

}  // namespace tarvolin
