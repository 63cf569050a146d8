#pragma once
// What the semivariogram chart shows and how its handles are taken and dragged, as plain
// data: the window only draws a ChartContent and forwards pointer events.
#include <optional>
#include <string>
#include <vector>

#include "structure/lagfile.h"

namespace tarvolin {

enum class ChartHandle { None, Range, Sill, Nugget };

// Drag state of the chart: the handle taken, whether it is held, and the last pointer
// position of this drag in data units (none until the pointer moves after the take).
struct ChartDrag {
  ChartHandle picked = ChartHandle::None;
  bool btpressed = false;
  std::optional<double> x, y;
};

struct ModelParams {
  double nugget = 0.0;
  double contribution = 0.0;
  double range = 0.0;
};

// The values the three model sliders can hold, lowest and highest: a dragged line never goes
// where its slider cannot follow.
struct ModelSpans {
  double nuggetLo = 0.0, nuggetHi = 0.0;
  double contributionLo = 0.0, contributionHi = 0.0;
  double rangeLo = 0.0, rangeHi = 0.0;
};

// The line a press at `at` would take (None outside the plot area): the range line within 3% of
// the range (strictly), else the sill line, else the nugget line, each within 3% of the
// contribution.
ChartHandle handleAt(std::optional<std::pair<double, double>> at, const ModelParams& sliders);

// A press on the chart (any button): a held handle is released and nothing is taken; outside
// the plot area nothing happens; otherwise the range line is taken within 3% of the range
// (strictly), else the sill line, else the nugget line, each within 3% of the contribution.
// Returns what the press did.
enum class PressResult { Nothing, Took, Dropped };
PressResult chartPress(ChartDrag& drag, std::optional<std::pair<double, double>> at,
                       const ModelParams& sliders);

// A motion with a handle held: the pointer position is stored and the slider value it sets is
// returned (range: x; nugget: y; contribution: y minus the current nugget).
struct SliderMove {
  ChartHandle slider;
  double value;
};
std::optional<SliderMove> chartMotion(ChartDrag& drag, std::optional<std::pair<double, double>> at,
                                      const ModelParams& sliders);

struct ChartLine {
  std::vector<double> x, y;
  std::string colour;
  bool dashed = true;
  std::string label;  // empty: not in the legend
};

struct ChartContent {
  std::vector<double> pointX, pointY;  // lags with more than 10 pairs
  ChartLine variance, rangeLine, sillLine, nuggetLine;
  std::vector<ChartLine> curves;  // in the order drawn; each followed by the legend
  bool decorated = false;         // titles and axis limits set (range above 0)
  double xlim = 0.0, ylim = 0.0;  // axes from 0 to these when decorated
};

struct ChartInputs {
  double variance = 0.0;
  double xmaxvexp = 0.0;
  double ymaxvexp = 0.0;
  double distmax = 0.0;
  std::string model;        // a family as the Model box lists it, "All" or any text
  ModelParams sliders;      // as the model sliders read
  double smoothness = 0.5;  // the Smoothness slider, for a Matern
  ModelSpans spans;         // the model sliders' ends
};

// The points kept from the lag table (pair count above 10).
void chartPoints(const std::vector<LagLine>& lines, ChartContent& out);
// The whole chart: points, variance line, the three handle lines (a held handle following the
// pointer, its value kept within its slider's ends: a sill below the nugget draws contribution
// 0 where that is the slider's lower end), and the selected model curves from xmaxvexp/80 to
// xmaxvexp when the range is above 0.
ChartContent chartContent(const std::vector<LagLine>& lines, const ChartInputs& in, const ChartDrag& drag);

inline constexpr int kCurvePoints = 80;
inline constexpr long kMinPairsDrawn = 11;

}  // namespace tarvolin
