#include "app/chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/guard.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/variogram.h"
#include "model/vgmodel.h"
#include "platform/numfmt.h"
#include "platform/ui/sliderwidget.h"
#include "structure/chart.h"
#include "structure/lagfile.h"

namespace tarvolin::app {
namespace {

constexpr int kChart = 1;

void drawLine(figure::Figure& f, const ChartLine& l);

// The handle lines' values: with several structures the sill line stands at the nugget plus the
// contributions up to and including the chosen structure's, which its drag sets.
ModelParams sliderParams() {
  const AppState& s = state();
  return {s.w_ne->real(), contributionsBeforeChosen() + s.w_c0->real(), s.w_rg->real()};
}

ModelSpans sliderSpans() {
  const AppState& s = state();
  const Slider &ne = s.w_ne->slider(), &c0 = s.w_c0->slider(), &rg = s.w_rg->slider();
  const double before = contributionsBeforeChosen();
  return {ne.lowest(), ne.highest(), before + c0.lowest(), before + c0.highest(), rg.lowest(), rg.highest()};
}

// With several structures: the total model's curve and each structure's own curve (faint),
// with the values the handle lines stand at (a held line follows the pointer).
void drawNestedCurves(figure::Figure& f, const ChartInputs& in, const ChartContent& c) {
  std::optional<VariogramModel> model = controlsModel();
  if (!model || !c.decorated) return;
  const double before = contributionsBeforeChosen();
  Structure& chosen = model->structures[static_cast<std::size_t>(chosenStructure())];
  model->nugget = c.nuggetLine.y.front();
  chosen.contribution = c.sillLine.y.front() - model->nugget - before;
  chosen.range = c.rangeLine.x.front();
  const char* faint[] = {"lightcoral", "mediumseagreen", "cornflowerblue"};
  for (std::size_t i = 0; i < model->structures.size(); ++i) {
    const Structure& st = model->structures[i];
    std::vector<double> x, y;
    for (int k = 1; k <= kCurvePoints; ++k) {
      x.push_back(in.xmaxvexp / kCurvePoints * k);
      y.push_back(st.contribution * st.shape(x.back()));
    }
    f.plot(x, y, {faint[i % 3], ":", 1.0, {}});
  }
  ChartLine total{{}, {}, "black", true, model->name()};
  for (int k = 1; k <= kCurvePoints; ++k) {
    total.x.push_back(in.xmaxvexp / kCurvePoints * k);
    total.y.push_back(model->value(total.x.back()));
  }
  drawLine(f, total);
  f.legend({"lower right", true, "small"});
}

std::optional<std::pair<double, double>> dataPoint(const figure::Event& e) {
  if (!e.data) return std::nullopt;
  return std::make_pair(e.data->x, e.data->y);
}

// What the toolbar says: the line held, else the automatic fit while its values stand.
std::string readout(const AppState& s) {
  if (s.chart.btpressed) {
    const char* line = s.chart.picked == ChartHandle::Range  ? "range"
                       : s.chart.picked == ChartHandle::Sill ? "sill"
                                                             : "nugget";
    return fmt::format("{} line held: click to drop", line);
  }
  const ModelParams now = sliderParams();
  if (s.lastFit && structureCount() == 1 && now.nugget == s.lastFitSliders.nugget &&
      now.contribution == s.lastFitSliders.contribution && now.range == s.lastFitSliders.range &&
      s.varmodel.get().toStdString() == modelDisplayName(s.lastFit->kind))
    return fmt::format("{} fit: weighted SSE {}", modelDisplayName(s.lastFit->kind),
                       general(s.lastFit->wsse, 0, 6));
  return {};
}

// The pointer over the chart: the line a press would take, or the one held.
figure::Pointer pointerFor(ChartHandle h) {
  switch (h) {
    case ChartHandle::Range:
      return figure::Pointer::SizeHorizontal;
    case ChartHandle::Sill:
    case ChartHandle::Nugget:
      return figure::Pointer::SizeVertical;
    case ChartHandle::None:
      break;
  }
  return figure::Pointer::Arrow;
}

void drawLine(figure::Figure& f, const ChartLine& l) {
  f.plot(l.x, l.y, {l.colour, l.dashed ? "--" : "-", 1.5, l.label});
}

// Clears figure 1 and draws the lags with more than 10 pairs; returns the lag table.
std::vector<LagLine> drawPoints(figure::Figure& f) {
  f.clear();
  const std::vector<LagLine> lines = readLagFile(kLagFileName);
  ChartContent points;
  chartPoints(lines, points);
  figure::useStyle("ggplot");
  figure::ScatterStyle dots;
  dots.marker = ".";
  dots.size = 30;
  dots.color = "black";
  f.scatter(points.pointX, points.pointY, dots);
  return lines;
}

}  // namespace

void readandshow_varexp() {
  figure::Figure f = figure::select(kChart);
  drawPoints(f);
  f.show();
}

void fitandshow_varfit() {
  AppState& s = state();
  figure::Figure f = figure::select(kChart);
  const std::vector<LagLine> lines = drawPoints(f);
  f.connect(figure::EventKind::Press, "btpress",
            [](const figure::Event& e) { guarded([&] { btpress(e); }); });
  f.connect(figure::EventKind::Motion, "btmotion",
            [](const figure::Event& e) { guarded([&] { btmotion(e); }); });
  f.connect(figure::EventKind::Release, "btrelease",
            [](const figure::Event& e) { guarded([&] { btrelease(e); }); });
  f.setReadout(readout(s));

  ChartInputs in;
  in.variance = s.study.variance;
  in.xmaxvexp = s.study.xmaxvexp;
  in.ymaxvexp = s.study.ymaxvexp;
  in.distmax = s.study.distmax;
  // Several structures: the chart's content draws the handle lines only; the curves are drawn here.
  in.model = structureCount() > 1 ? std::string() : s.varmodel.get().toStdString();
  in.sliders = sliderParams();
  in.spans = sliderSpans();
  if (s.w_sm) in.smoothness = s.w_sm->real();
  const ChartContent c = chartContent(lines, in, s.chart);
  for (const ChartLine* l : {&c.variance, &c.rangeLine, &c.sillLine, &c.nuggetLine}) drawLine(f, *l);
  if (!c.decorated) {
    f.show();
    return;
  }
  if (structureCount() > 1) {
    drawNestedCurves(f, in, c);
    showSmoothnessSlider();
    show_semigvar();
    return;
  }
  for (const ChartLine& curve : c.curves) {
    drawLine(f, curve);
    f.legend({"lower right", true, "small"});
  }
  showSmoothnessSlider();
  show_semigvar();
}

void show_semigvar() {
  AppState& s = state();
  const Study& st = s.study;
  figure::Figure f = figure::select(kChart);
  // The axes reach the experimental extents and every line of the model (the sill line, the
  // range line's top, the range line), so no line is out of reach; while a line is held they
  // stay as they were, so the chart does not move under the pointer.
  if (!s.chart.btpressed || !s.chartAxes) {
    const ModelParams m = sliderParams();
    double sill = m.nugget + m.contribution, right = st.xmaxvexp, range = m.range;
    if (structureCount() > 1) {
      sill = s.w_ne->real();
      range = 0.0;
      for (const StructureControls& c : structureControls()) {
        sill += c.contribution.real();
        range = std::max(range, c.range.real());
      }
    }
    double top = st.ymaxvexp;
    if (std::isfinite(sill) && sill > top && st.ymaxvexp > 0) top = sill;
    if (std::isfinite(range) && range > right && st.xmaxvexp > 0) right = range;
    s.chartAxes = {1.1 * right, 1.1 * top};
  }
  f.setYLim(0, s.chartAxes->second);
  f.setXLim(0, s.chartAxes->first);
  f.setTitle(s.residualsShown ? "Semivariogram Analysis (residuals)" : "Semivariogram Analysis");
  f.setYLabel("Semivariogram");
  f.setXLabel("Distance");
  // Values too large to draw leave the chart empty: it says why.
  const double top = std::max(std::fabs(s.chartAxes->second), std::fabs(s.chartAxes->first));
  if (!(top < figure::kLargestDrawable))
    f.setReadout(fmt::format("Not drawn: values reach {:.3g}, above {:.0e}", top, figure::kLargestDrawable));
  f.show();
}

void btpress(const figure::Event& event) {
  AppState& s = state();
  const PressResult r = chartPress(s.chart, dataPoint(event), sliderParams());
  s.chartGesture.takenAt = r == PressResult::Took ? std::optional(event.pixel) : std::nullopt;
  // A drop redraws the chart from the sliders, so that the line lands where the slider's step
  // put it and the chart shows what a save and the kriging will use.
  if (r == PressResult::Dropped) fitandshow_varfit();
  if (r == PressResult::Took) figure::select(kChart).setReadout(readout(s));
}

void btrelease(const figure::Event& event) {
  AppState& s = state();
  if (!s.chart.btpressed || !s.chartGesture.releaseDrops(event.pixel)) return;
  s.chart.btpressed = false;
  s.chartGesture.takenAt.reset();
  fitandshow_varfit();
}

void btmotion(const figure::Event& event) {
  AppState& s = state();
  figure::select(kChart).setPointer(
      pointerFor(s.chart.btpressed ? s.chart.picked : handleAt(dataPoint(event), sliderParams())));
  const std::optional<SliderMove> move = chartMotion(s.chart, dataPoint(event), sliderParams());
  if (!move) return;
  switch (move->slider) {
    case ChartHandle::Range:
      s.w_rg->setValue(move->value);
      break;
    case ChartHandle::Nugget:
      s.w_ne->setValue(move->value);
      break;
    case ChartHandle::Sill:
      s.w_c0->setValue(move->value - contributionsBeforeChosen());
      break;
    case ChartHandle::None:
      return;
  }
  fitandshow_varfit();
}

}  // namespace tarvolin::app
