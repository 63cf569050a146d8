/*
 * Turns pointer positions on the chart into slider moves and builds the points, lines and curves
 * to draw. A press picks the handle near the pointer and stores it in ChartDrag; each motion then
 * records the position there and returns the slider value it stands for. chartContent reads the
 * same drag state, so a held quantity is drawn from the pointer, kept within its span, and the
 * others from the sliders.
 */
#include "structure/chart.h"

#include <algorithm>

#include "model/vgmodel.h"

namespace tarvolin {

ChartHandle handleAt(std::optional<std::pair<double, double>> at, const ModelParams& p) {
  if (!at) return ChartHandle::None;
  const auto [x, y] = *at;
  const double a = p.range, c0 = p.nugget, c = p.contribution;
  // The range is tested first, so it wins where the bands cross. With a range of 100 the pointer
  // must lie strictly between 97 and 103.
  if (0.97 * a < x && x < 1.03 * a) return ChartHandle::Range;
  // Both height bands scale with the contribution: nugget 2 and contribution 10 give 11.7 to 12.3
  // here and 1.7 to 2.3 below. A contribution of 0 leaves both empty.
  if (c0 + c - 0.03 * c < y && y < c0 + c + 0.03 * c) return ChartHandle::Sill;
  if (c0 - 0.03 * c < y && y < c0 + 0.03 * c) return ChartHandle::Nugget;
  return ChartHandle::None;
}

PressResult chartPress(ChartDrag& drag, std::optional<std::pair<double, double>> at, const ModelParams& p) {
  // A press while a handle is held only lets it go, wherever the pointer is.
  if (drag.btpressed) {
    drag.btpressed = false;
    return PressResult::Dropped;
  }
  const ChartHandle h = handleAt(at, p);
  if (h == ChartHandle::None) return PressResult::Nothing;
  drag.picked = h;
  drag.btpressed = true;
  // Without a position chartContent draws from the sliders until the first motion, not from where
  // an earlier drag ended.
  drag.x.reset();
  drag.y.reset();
  return PressResult::Took;
}

std::optional<SliderMove> chartMotion(ChartDrag& drag, std::optional<std::pair<double, double>> at,
                                      const ModelParams& p) {
  if (!at || !drag.btpressed) return std::nullopt;
  drag.x = at->first;
  drag.y = at->second;
  switch (drag.picked) {
    case ChartHandle::Range:
      return SliderMove{ChartHandle::Range, at->first};
    case ChartHandle::Nugget:
      return SliderMove{ChartHandle::Nugget, at->second};
    case ChartHandle::Sill:
      // The sill is nugget plus contribution, so a height of 12 over a nugget of 2 moves the
      // contribution to 10.
      return SliderMove{ChartHandle::Sill, at->second - p.nugget};
    case ChartHandle::None:
      break;
  }
  return std::nullopt;
}

void chartPoints(const std::vector<LagLine>& lines, ChartContent& out) {
  for (const LagLine& l : lines)
    if (l.count >= kMinPairsDrawn && l.gamma) {
      out.pointX.push_back(l.meanDistance);
      out.pointY.push_back(*l.gamma);
    }
}

ChartContent chartContent(const std::vector<LagLine>& lines, const ChartInputs& in, const ChartDrag& drag) {
  ChartContent out;
  chartPoints(lines, out);
  out.variance = {{0.0, in.xmaxvexp}, {in.variance, in.variance}, "maroon", true, {}};

  double nugget = in.sliders.nugget, contribution = in.sliders.contribution, range = in.sliders.range;
  const bool held = drag.btpressed && drag.x && drag.y;
  const ModelSpans& s = in.spans;
  // Within the slider's ends; a span that is not a number (ends of a run without values) keeps
  // the pointer's value.
  auto within = [](double v, double lo, double hi) { return lo <= hi ? std::clamp(v, lo, hi) : v; };
  if (held && drag.picked == ChartHandle::Range) range = within(*drag.x, s.rangeLo, s.rangeHi);
  // The range line's height uses the sliders' nugget and contribution.
  out.rangeLine = {
      {range, range}, {0.0, 1.1 * (in.sliders.nugget + in.sliders.contribution)}, "pink", true, {}};
  if (held && drag.picked == ChartHandle::Sill)
    contribution = within(*drag.y - in.sliders.nugget, s.contributionLo, s.contributionHi);
  out.sillLine = {{0.0, in.distmax}, {nugget + contribution, nugget + contribution}, "pink", true, {}};
  // Changed only after the sill line is built: a held nugget leaves that line at the sliders'
  // sill, while the curves below use the new nugget.
  if (held && drag.picked == ChartHandle::Nugget) nugget = within(*drag.y, s.nuggetLo, s.nuggetHi);
  out.nuggetLine = {{0.0, in.distmax}, {nugget, nugget}, "pink", true, {}};
  // A range of zero, below zero or NaN returns the lines without curves, decoration or limits.
  if (!(range > 0)) return out;

  struct Selected {
    const char* name;
    ModelKind kind;
    const char* colour;
  };
  const Selected all[] = {{"Spherical", ModelKind::Spherical, "red"},
                          {"Exponential", ModelKind::Exponential, "green"},
                          {"Gaussian", ModelKind::Gaussian, "blue"},
                          {"Circular", ModelKind::Circular, "darkorange"},
                          {"Pentaspherical", ModelKind::Pentaspherical, "purple"},
                          {"Matern", ModelKind::Matern, "saddlebrown"}};
  for (const Selected& m : all) {
    const bool amongAll = std::ranges::find(kAllChoiceKinds, m.kind) != std::end(kAllChoiceKinds);
    if (in.model != m.name && !(in.model == "All" && amongAll)) continue;
    ChartLine curve{{}, {}, m.colour, true, m.name};
    for (int k = 1; k <= kCurvePoints; ++k) {
      const double x = in.xmaxvexp / kCurvePoints * k;
      curve.x.push_back(x);
      curve.y.push_back(nugget + contribution * modelShape(m.kind, x, range, in.smoothness));
    }
    out.curves.push_back(std::move(curve));
  }
  out.decorated = true;
  out.xlim = 1.1 * in.xmaxvexp;
  out.ylim = 1.1 * in.ymaxvexp;
  return out;
}

}  // namespace tarvolin
