#pragma once
// The semivariogram map (the experimental semivariogram over every separation vector of a
// square grid) and the anisotropy ellipse drawn over it, with the take-and-drag protocol of
// its two handles. The window's handlers read the controls, call these and draw what they
// return; nothing here draws.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/study.h"
#include "structure/semivariogram.h"

namespace tarvolin {

inline constexpr int kMapGridSize = 51;

// size x size cells, row 0 north, column 0 west; NaN is a blank cell.
struct SemivarMap {
  int size = 0;
  std::vector<double> cells;
  double at(int row, int col) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                 static_cast<std::size_t>(col)];
  }
};

// Called with lin before each evaluated row (0 to grid_size/2); with every pair counted, as
// each row's share of the one sweep over the pairs is done. It may run pending window events,
// and may throw to abandon the computation: the exception passes through and neither the map
// nor the controls have changed.
using MapRowCallback = std::function<void(int lin)>;

// Cell (row r, column c) holds the semivariogram for the separation dx = (c - half) x 2 x
// incrtol east, dy = (half - r) x 2 x incrtol north, half = grid_size/2: rows lin = 0 to
// half are evaluated with evalvarexp (direction the folded azimuth of the vector, attribute
// study.lc; counting the pairs as controls.pairsPerLag says, every cell's window filled in one
// sweep when every pair counts) and stored in (grid_size-1-lin, col) and mirrored into
// (lin, grid_size-1-col).
// The centre and cells with 5 or fewer pairs are blank. The controls are read once at the
// start; the tolerance slider is clamped as a run clamps it when the map is complete.
// Throws SettingsError for incrtol not above 0 (a Range of 0 or below) and for a grid_size
// that is not an odd number from 1 up. The study must not change while the callback runs.
SemivarMap eval_semivarmap(const Study& study, VariogramControls& controls, int grid_size, double incrtol,
                           const MapRowCallback& onRow = {});

// "Semivariogram Map": the 51 x 51 map for the Range slider's value (incrtol = range/50) and
// the image's half-width lim_fig5 = 51 x incrtol, so that cell centres fall on multiples of
// the cell step range/25.
struct SemivarMapResult {
  SemivarMap semivar;
  double lim_fig5 = 0.0;
};
SemivarMapResult computeSemivarMap(const Study& study, VariogramControls& controls, double range,
                                   const MapRowCallback& onRow = {});

// A position in map units: distance east and north of the origin.
struct MapPoint {
  double x = 0.0;
  double y = 0.0;
};

enum class EllipseHandle { None, Long, Short };

struct EllipseState {
  double xclong = 0.0, yclong = 0.0;    // long-axis handle
  double xcshort = 0.0, ycshort = 0.0;  // short-axis handle
  EllipseHandle picked_ell = EllipseHandle::None;
  bool btpressed_ell = false;  // a handle is held
};

inline constexpr int kEllipseSamples = 100;
inline constexpr int kShortHandleSample = 74;

// What the ellipse drawing shows.
struct EllipseDrawing {
  std::vector<MapPoint> curve;  // kEllipseSamples points, t evenly from 0 to 2 pi inclusive
  MapPoint longPoint;           // sample 0, a black circle with a dashed line from the origin
  MapPoint shortPoint;          // sample 74, the short handle, with a dashed line from the origin
  std::string angleText;        // "α: %.1f" of the long axis's azimuth, beside the long-axis point
  std::string factorText;       // "af: %.2f" of |short point| / |long point|, beside the short handle
};

// The ellipse with half-axes a (long) and b (short), its long axis ang_rad counter-clockwise
// from east. Moves the stored short handle to sample 74; the stored long handle stays.
EllipseDrawing rotatedEllipse(EllipseState& s, double a, double b, double ang_rad);

// A new map's handles: long 0.7 x lim_fig5 north, short 0.3 x lim_fig5 east (a handle held
// stays held), and the first ellipse over them, long axis north.
EllipseDrawing startEllipse(EllipseState& s, double lim_fig5);

// The handle a press at `pointer` would take: the long, else the short handle when the pointer
// lies strictly within lim_fig5/30 of its stored position in both x and y.
EllipseHandle ellipseHandleAt(const EllipseState& s, double lim_fig5, std::optional<MapPoint> pointer);

// A press on the map (pointer empty when outside the plot area): releases a held handle;
// otherwise takes the long, else the short handle when the pointer lies strictly within
// lim_fig5/30 of its stored position in both x and y. Never draws.
void ellipsePress(EllipseState& s, double lim_fig5, std::optional<MapPoint> pointer);

// A motion over the map while a handle is held. Returns the ellipse to draw over a freshly
// drawn map, or nothing when nothing is redrawn (no handle held, pointer outside, or the long
// handle dragged into the western half, where it still moves).
std::optional<EllipseDrawing> ellipseMotion(EllipseState& s, std::optional<MapPoint> pointer);

}  // namespace tarvolin
