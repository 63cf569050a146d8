#include "app/varmap.h"

#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "app/guard.h"
#include "app/longrun.h"
#include "app/state.h"
#include "platform/errors.h"
#include "platform/ui/sliderwidget.h"
#include "structure/varmap.h"

namespace tarvolin::app {
namespace {

constexpr int kMapFigure = 5;

std::optional<MapPoint> pointerOf(const figure::Event& e) {
  if (!e.data) return std::nullopt;
  return MapPoint{e.data->x, e.data->y};
}

// Registers the handlers (once per window: the keys keep a single registration), then draws
// over the map already in figure 5.
void drawEllipse(const EllipseDrawing& d) {
  figure::Figure f = figure::select(kMapFigure);
  f.connect(figure::EventKind::Press, "btpress_ellipse",
            [](const figure::Event& e) { guarded([&] { btpress_ellipse(e); }); });
  f.connect(figure::EventKind::Motion, "btmotion_ellipse",
            [](const figure::Event& e) { guarded([&] { btmotion_ellipse(e); }); });

  auto one = [](double v) { return std::array<double, 1>{v}; };
  auto spoke = [](double v) { return std::array<double, 2>{0.0, v}; };
  f.scatter(one(d.longPoint.x), one(d.longPoint.y), {.marker = "o", .size = 20, .color = "black"});
  f.scatter(one(d.shortPoint.x), one(d.shortPoint.y), {.marker = "o", .size = 20});
  for (const MapPoint& p : {d.longPoint, d.shortPoint})
    f.plot(spoke(p.x), spoke(p.y), {.color = "pink", .dash = "--"});
  std::vector<double> x, y;
  for (const MapPoint& p : d.curve) {
    x.push_back(p.x);
    y.push_back(p.y);
  }
  f.plot(x, y, {.color = "darkorange"});
  // Texts placed in map units, 10 right of and 10 below their point.
  f.annotate({.text = d.angleText,
              .anchor = {d.longPoint.x, d.longPoint.y},
              .textAt = {d.angleTextAt.x, d.angleTextAt.y},
              .offsetPoints = false});
  f.annotate({.text = d.factorText,
              .anchor = {d.shortPoint.x, d.shortPoint.y},
              .textAt = {d.factorTextAt.x, d.factorTextAt.y},
              .offsetPoints = false});
}

}  // namespace

void semivarmapshow() {
  AppState& s = state();
  static LongRunSlot slot;
  if (slot.busy()) {
    slot.raise();
    return;
  }
  if (!s.w_rg) throw Error("The Range slider is missing: no semivariogram map can be computed");
  const double range = s.w_rg->real();
  auto controls = std::make_shared<VariogramControls>(readVariogramControls());
  // The main window's panels are frozen while the map computes: the study must not change
  // under it (every panel control reruns the semivariogram).
  runLong<SemivarMapResult>(
      slot, {.freezePanels = true, .disable = {}},
      [&study = s.study, range, controls](Progress& progress) {
        // 26 rows for the 51 x 51 map: the rows evaluated, the northern half being the mirror.
        return computeSemivarMap(study, *controls, range,
                                 [&progress](int lin) { progress.step(lin, kMapGridSize / 2 + 1); });
      },
      [controls](SemivarMapResult& result) {
        AppState& st = state();
        storeVariogramControls(*controls);
        st.semivar = std::move(result.semivar);
        st.lim_fig5 = result.lim_fig5;
        const EllipseDrawing first = startEllipse(st.ellipse, st.lim_fig5);
        show_varmap();
        drawEllipse(first);
        figure::select(kMapFigure).show();
      });
}

void show_varmap() {
  const AppState& s = state();
  if (s.semivar.size <= 0) throw Error("There is no semivariogram map to draw yet");
  figure::Figure f = figure::select(kMapFigure);
  f.clear();
  figure::useStyle("classic");
  f.setXLabel("E-W Separation distance");
  f.setYLabel("N-S Separation distance");
  f.setTitle("Semivariogram Map");
  const double lim = s.lim_fig5;
  const auto side = static_cast<std::size_t>(s.semivar.size);
  // Row 0 of the map is north and is drawn at the top.
  f.image(s.semivar.cells, side, side, {-lim, lim, -lim, lim}, {.colormap = "Blues"});
  f.colorBar();
  // The view stays on the map while the ellipse is dragged, even where the ellipse leaves it.
  f.setXLim(-lim, lim);
  f.setYLim(-lim, lim);
}

void show_ellipse_rot(double a, double b, double ang_rad) {
  drawEllipse(rotatedEllipse(state().ellipse, a, b, ang_rad));
}

void btpress_ellipse(const figure::Event& event) {
  AppState& s = state();
  ellipsePress(s.ellipse, s.lim_fig5, pointerOf(event));
}

void btmotion_ellipse(const figure::Event& event) {
  const std::optional<EllipseDrawing> d = ellipseMotion(state().ellipse, pointerOf(event));
  if (!d) return;
  show_varmap();
  drawEllipse(*d);
}

}  // namespace tarvolin::app
