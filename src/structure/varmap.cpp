/*
 * Computes a square map of semivariogram values around zero separation and runs the ellipse that
 * is dragged over it. Only half of the rows are evaluated and the rest mirrored, because a
 * separation and its opposite describe the same pairs. The ellipse functions share an
 * EllipseState: the start places both handles, a press takes or releases one, and a motion redraws
 * from the stored positions, so the start has to come first.
 */
#include "structure/varmap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

constexpr double kPi = 3.14159265358979323846;

double norm(double x, double y) { return std::sqrt(x * x + y * y); }

}  // namespace

SemivarMap eval_semivarmap(const Study& study, VariogramControls& controls, int grid_size, double incrtol,
                           const MapRowCallback& onRow) {
  if (!(incrtol > 0) || !std::isfinite(incrtol))
    throw SettingsError(
        fmt::format("The Range must be greater than 0 to compute the semivariogram map "
                    "(the map's cell step would be {})",
                    shortest(incrtol * 2)));
  // An odd size gives the map a centre cell, which stands for zero separation.
  if (grid_size < 1 || grid_size % 2 == 0)
    throw SettingsError(
        fmt::format("The semivariogram map needs an odd number of cells across (not {})", grid_size));

  // One setting for the whole map: events run from the callback may move the sliders.
  VariogramControls work = controls;
  // With 5 cells across, half is 2 and last is 4, so offsets run from -2 to 2 cells in both
  // directions.
  const int half = grid_size / 2;
  const int last = grid_size - 1;
  SemivarMap map;
  map.size = grid_size;
  map.cells.assign(static_cast<std::size_t>(grid_size) * static_cast<std::size_t>(grid_size), 0.0);
  auto cell = [&](int r, int c) -> double& {
    return map.cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(grid_size) +
                     static_cast<std::size_t>(c)];
  };
  if (work.pairsPerLag == kEveryPair) {
    // Every cell's window filled in one sweep over the pairs; the callback hears of the rows'
    // worth of the sweep done.
    clampTolerance(work);
    std::vector<LagQuery> queries;
    std::vector<std::pair<int, int>> at;  // (lin, col) of each query
    for (int lin = 0; lin <= half; ++lin)
      for (int col = 0; col < grid_size; ++col) {
        const PairGeometry g = pairGeometry(0.0, 0.0, (col - half) * incrtol * 2, (lin - half) * incrtol * 2);
        // The centre cell has no direction or distance to query, so it is left out here; the list
        // of positions lets the later loop tell which cells have a result.
        if (g.distance == 0) continue;
        queries.push_back(lagQuery(work, g.distance, g.azimuth, study.lc));
        at.emplace_back(lin, col);
      }
    int reported = -1;
    auto rows = [&](long long done, long long total) {
      if (!onRow) return;
      // Scales pairs done to rows. With half at 2, 50 of 100 pairs give 50 * 3 / 100 = 1, so rows
      // 0 and 1 have been reported. A finished sweep gives 3, which is capped at 2, and a total of
      // 0 does not divide by zero.
      const auto lin = static_cast<int>(std::min<long long>(half, done * (half + 1) / std::max(total, 1LL)));
      while (reported < lin) onRow(++reported);
    };
    // Announces row 0 before the sweep starts.
    rows(0, 1);
    const std::vector<LagValue> values = study.listdistang.evaluateEveryPair(queries, study.listsamp, rows);
    // Reports the rows the sweep did not reach, so the callback hears of each row from 0 to half
    // once, in rising order.
    if (onRow)
      while (reported < half) onRow(++reported);
    // Stored as the cells are evaluated one by one below, in the same order.
    std::size_t k = 0;
    for (int lin = 0; lin <= half; ++lin)
      for (int col = 0; col < grid_size; ++col) {
        double value = std::numeric_limits<double>::quiet_NaN();
        // Cells are visited in the order the queries were added, so one index is enough to pair
        // them. The centre finds no match and stays NaN.
        if (k < at.size() && at[k] == std::pair{lin, col}) {
          if (values[k].gamma) value = *values[k].gamma;
          ++k;
        }
        // Row 0 holds the largest positive dy. With 5 cells across, lin 0 and col 1 mean an offset
        // of (-1, -2) cells, stored at row 4, column 1, and its opposite (1, 2) goes to row 0,
        // column 3. Middle-row cells are written from both sides and the later column wins.
        cell(last - lin, col) = value;
        cell(lin, last - col) = value;
      }
    // The map ran on a copy of the controls, so the caller's tolerance slider has to be clamped
    // separately.
    clampTolerance(controls);
    return map;
  }
  for (int lin = 0; lin <= half; ++lin) {
    if (onRow) onRow(lin);
    for (int col = 0; col < grid_size; ++col) {
      const double dx = (col - half) * incrtol * 2;
      const double dy = (lin - half) * incrtol * 2;
      // Distance and folded azimuth of the separation vector, as for a pair.
      const PairGeometry g = pairGeometry(0.0, 0.0, dx, dy);
      double value = std::numeric_limits<double>::quiet_NaN();
      if (g.distance != 0) {
        const LagValue v = evalvarexp(study, work, g.distance, g.azimuth, study.lc);
        if (v.gamma) value = *v.gamma;
      }
      cell(last - lin, col) = value;
      cell(lin, last - col) = value;
    }
  }
  clampTolerance(controls);
  return map;
}

SemivarMapResult computeSemivarMap(const Study& study, VariogramControls& controls, double range,
                                   const MapRowCallback& onRow) {
  // A range of 100 gives 2 here and a cell step of 4, as the map doubles this value. The limit
  // below is therefore half the map's full width.
  const double incrtol = range / 50;
  SemivarMapResult r;
  r.semivar = eval_semivarmap(study, controls, kMapGridSize, incrtol, onRow);
  r.lim_fig5 = kMapGridSize * incrtol;
  return r;
}

EllipseDrawing rotatedEllipse(EllipseState& s, double a, double b, double ang_rad) {
  EllipseDrawing d;
  d.curve.reserve(kEllipseSamples);
  const double step = 2 * kPi / (kEllipseSamples - 1);
  const double ca = std::cos(ang_rad), sa = std::sin(ang_rad);
  for (int i = 0; i < kEllipseSamples; ++i) {
    // The last parameter is 2 pi exactly, closing the curve.
    const double t = i == kEllipseSamples - 1 ? 2 * kPi : i * step;
    // The point is taken on an unrotated ellipse with a along x, then turned by the angle. Sample
    // 0 is (a, 0) before turning, which makes it the long axis end.
    const double x = a * std::cos(t), y = b * std::sin(t);
    d.curve.push_back({x * ca - y * sa, x * sa + y * ca});
  }
  d.longPoint = d.curve[0];
  d.shortPoint = d.curve[kShortHandleSample];
  // The short handle is moved onto the drawn curve, while the long handle is left to the callers.
  s.xcshort = d.shortPoint.x;
  s.ycshort = d.shortPoint.y;

  // The shown angle runs clockwise from the y axis: pi/2 reads 0, an angle of 0 reads 90 and -pi/2
  // reads 180.
  d.angleText = fmt::format("α: {:.1f}", 90 - ang_rad * 180 / kPi);
  const double longAxis = norm(d.longPoint.x, d.longPoint.y);
  const double shortAxis = norm(d.shortPoint.x, d.shortPoint.y);
  // A long axis of length 0 (the pointer exactly on the origin) has no factor.
  const double factor = longAxis > 0 ? shortAxis / longAxis : std::numeric_limits<double>::quiet_NaN();
  d.factorText = "af: " + fixed(factor, 2);
  return d;
}

EllipseDrawing startEllipse(EllipseState& s, double lim_fig5) {
  s.xclong = 0.0;
  s.yclong = lim_fig5 * 0.7;
  s.xcshort = lim_fig5 * 0.3;
  s.ycshort = 0.0;
  return rotatedEllipse(s, s.yclong, s.xcshort, kPi / 2);
}

EllipseHandle ellipseHandleAt(const EllipseState& s, double lim_fig5, std::optional<MapPoint> pointer) {
  if (!pointer) return EllipseHandle::None;
  // With a limit of 30 the pointer must be less than 1 unit from a handle in both x and y. The
  // long handle is tested first and wins where the two boxes overlap.
  const double box = lim_fig5 / 30;
  auto near = [&](double hx, double hy) {
    return std::fabs(pointer->x - hx) < box && std::fabs(pointer->y - hy) < box;
  };
  if (near(s.xclong, s.yclong)) return EllipseHandle::Long;
  if (near(s.xcshort, s.ycshort)) return EllipseHandle::Short;
  return EllipseHandle::None;
}

void ellipsePress(EllipseState& s, double lim_fig5, std::optional<MapPoint> pointer) {
  // Dragging works by two presses: one takes a handle and the next, wherever it falls, lets go.
  if (s.btpressed_ell) {
    s.btpressed_ell = false;
    return;
  }
  const EllipseHandle h = ellipseHandleAt(s, lim_fig5, pointer);
  if (h == EllipseHandle::None) return;
  s.picked_ell = h;
  s.btpressed_ell = true;
}

std::optional<EllipseDrawing> ellipseMotion(EllipseState& s, std::optional<MapPoint> pointer) {
  if (!s.btpressed_ell || !pointer) return std::nullopt;
  const double x = pointer->x, y = pointer->y;
  std::optional<EllipseDrawing> drawing;
  if (s.picked_ell == EllipseHandle::Long) {
    const double angle = std::atan2(y, x);
    const double a = norm(x, y);
    double b = norm(s.xcshort, s.ycshort);
    // The short axis may not exceed the long one: pulling the long handle in to 3 with a short
    // axis of 5 draws both as 3.
    if (b > a) b = a;
    // Only angles in the right half plane are drawn. Elsewhere the result is empty, though the
    // handle position still follows the pointer.
    if (-kPi / 2 <= angle && angle <= kPi / 2) drawing = rotatedEllipse(s, a, b, angle);
    s.xclong = x;
    s.yclong = y;
  } else if (s.picked_ell == EllipseHandle::Short) {
    const double angle = std::atan2(s.yclong, s.xclong);
    double a = norm(s.xclong, s.yclong);
    const double b = norm(x, y);
    // Here the long axis gives way: a short handle pulled out to 6 against a long axis of 4 draws
    // a circle of 6. The direction still comes from the long handle, so only the pointer's
    // distance counts.
    if (a < b) a = b;
    drawing = rotatedEllipse(s, a, b, angle);
    // Must follow the drawing, which stored the curve's own short point; the handle is then found
    // where the pointer left it.
    s.xcshort = x;
    s.ycshort = y;
  }
  return drawing;
}

}  // namespace tarvolin
