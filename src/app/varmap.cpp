#include "app/varmap.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "app/chart.h"
#include "app/copycommand.h"
#include "app/guard.h"
#include "app/longrun.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/variogram.h"
#include "model/fit.h"
#include "model/modelsliders.h"
#include "model/nestedfit.h"
#include "platform/errors.h"
#include "platform/ui/sliderwidget.h"
#include "structure/anisotropy.h"
#include "structure/transform.h"
#include "structure/varmap.h"

namespace tarvolin::app {
namespace {

constexpr int kMapFigure = 5;
constexpr const char* kHandleColour = "red";
constexpr double kLabelOffset = 6;  // points

figure::Pointer pointerFor(EllipseHandle h, bool held) {
  if (h == EllipseHandle::None) return figure::Pointer::Arrow;
  return held ? figure::Pointer::ClosedHand : figure::Pointer::OpenHand;
}

std::string readout(const EllipseState& e) {
  if (!e.btpressed_ell) return {};
  return e.picked_ell == EllipseHandle::Long ? "long axis handle held: click to drop"
                                             : "short axis handle held: click to drop";
}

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
  f.connect(figure::EventKind::Release, "btrelease_ellipse",
            [](const figure::Event& e) { guarded([&] { btrelease_ellipse(e); }); });

  auto one = [](double v) { return std::array<double, 1>{v}; };
  auto spoke = [](double v) { return std::array<double, 2>{0.0, v}; };
  // Both handles in a colour that stands out on the blue image.
  f.scatter(one(d.longPoint.x), one(d.longPoint.y), {.marker = "o", .size = 20, .color = kHandleColour});
  f.scatter(one(d.shortPoint.x), one(d.shortPoint.y), {.marker = "o", .size = 20, .color = kHandleColour});
  for (const MapPoint& p : {d.longPoint, d.shortPoint})
    f.plot(spoke(p.x), spoke(p.y), {.color = "pink", .dash = "--"});
  std::vector<double> x, y;
  for (const MapPoint& p : d.curve) {
    x.push_back(p.x);
    y.push_back(p.y);
  }
  f.plot(x, y, {.color = "darkorange"});
  // Texts a few points right of and below their point, whatever the map's units.
  for (const auto& [text, at] :
       {std::pair{&d.angleText, d.longPoint}, std::pair{&d.factorText, d.shortPoint}})
    f.annotate({.text = *text,
                .anchor = {at.x, at.y},
                .textAt = {kLabelOffset, -kLabelOffset},
                .offsetPoints = true});
}

// The model Fit Ellipse scales: the chosen families fitted to the omnidirectional lags (the
// nugget held with "Fix nugget"); with one structure of the first three families (or "All"), the
// one-structure fit, as Auto Fit makes it.
VariogramModel omnidirectionalModel(const std::vector<FitLag>& lags, const FitSettings& settings) {
  const std::vector<StructureControls> all = structureControls();
  std::vector<ModelKind> kinds;
  for (const StructureControls& c : all) {
    const std::string name = c.model.toStdString();
    const std::optional<ModelKind> kind = modelKindFromExactName(name);
    if (!kind && !(name == "All" && all.size() == 1))
      throw SettingsError(fmt::format("'{}' is not a model to fit: choose a model in the Model box{}",
                                      excerpt(name), all.size() > 1 ? " for every structure" : ""));
    if (kind) kinds.push_back(*kind);
  }
  const bool classic = kinds.empty() || (kinds.size() == 1 && (kinds[0] == ModelKind::Spherical ||
                                                               kinds[0] == ModelKind::Exponential ||
                                                               kinds[0] == ModelKind::Gaussian));
  if (!classic) return fitNestedModel(lags, kinds, NestedFitSettings{settings, std::nullopt}).model;
  const ModelFit omni = kinds.empty() ? fitBestModel(lags, settings) : fitModel(lags, kinds[0], settings);
  return VariogramModel{omni.nugget, {Structure{omni.kind, omni.contribution, omni.range, 0.5}}};
}

// "Fit Ellipse": the model of the Model boxes fitted to the omnidirectional lags of the current
// controls, then the anisotropy from the directional semivariograms; sets the ellipse's handles,
// the Azimuth and Factor entries and every structure's Range slider to its range across the
// long axis (the other sliders stay).
void fitEllipse() {
  AppState& s = state();
  if (!s.w_ne || !s.w_c0 || !s.w_rg) throw Error("The model sliders are missing: no ellipse can be fitted");
  if (!(s.lim_fig5 > 0)) throw Error("There is no semivariogram map to fit the ellipse on yet");
  const VariogramControls c = readVariogramControls();
  const int lcol = variogramColumn(c);
  FitSettings settings;
  settings.distmax = s.study.distmax;
  if (s.fixNugget && s.fixNugget->isChecked()) settings.nugget = s.w_ne->real();
  const std::vector<FitLag> omniLags = directionalLags(s.study, c, lcol, 0.0, 90.0);
  const VariogramModel model = omnidirectionalModel(omniLags, settings);
  const AnisotropyFit fit = fitAnisotropy(s.study, c, lcol, model);

  // The handles: the long one at 0.7 of the map's half-width along the azimuth, the short one
  // across it at that times the factor.
  const double a = 0.7 * s.lim_fig5, b = a * fit.factor;
  const double ang = (90.0 - fit.azimuth) * std::numbers::pi / 180.0;  // counter-clockwise from east
  s.ellipse.xclong = a * std::cos(ang);
  s.ellipse.yclong = a * std::sin(ang);
  show_varmap();
  drawEllipse(rotatedEllipse(s.ellipse, a, b, ang));
  if (s.entryazmtangle) s.entryazmtangle->setText(QString::fromStdString(fmt::format("{:.1f}", fit.azimuth)));
  if (s.entryazmtfactor)
    s.entryazmtfactor->setText(QString::fromStdString(fmt::format("{:.2f}", fit.factor)));

  // Each structure's Range slider takes its range by the fit's rule; the shown structure's
  // sliders are installed again.
  storeChosenStructure();
  for (std::size_t i = 0; i < fit.model.structures.size() && i < s.structures.size(); ++i) {
    StructureControls& sc = s.structures[i];
    ModelSliderSet withRange{s.w_ne->slider(), sc.contribution, sc.range};
    setFitted(withRange, ModelFit{fit.model.structures[i].kind, s.w_ne->real(), sc.contribution.real(),
                                  fit.model.structures[i].range, 0.0});
    sc.range = withRange.range;
  }
  const StructureControls& shown = s.structures[static_cast<std::size_t>(chosenStructure())];
  installModelSliders({s.w_ne->slider(), s.w_c0->slider(), shown.range});
  fitandshow_varfit();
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
      slot,
      {.title = QStringLiteral("Semivariogram Map"),
       .what = QStringLiteral("Semivariogram map of %1 x %1 cells from %2 samples")
                   .arg(groupedCount(kMapGridSize),
                        groupedCount(static_cast<long long>(s.study.listsamp.size()))),
       .freezePanels = true,
       .disable = {}},
      [&study = s.study, range, controls](Progress& progress) {
        // 26 rows for the 51 x 51 map: the rows evaluated, the northern half being the mirror.
        return computeSemivarMap(study, *controls, range,
                                 [&progress](int lin) { progress.step(lin, kMapGridSize / 2 + 1); });
      },
      [controls, command = resultCommand("map")](SemivarMapResult& result) {
        AppState& st = state();
        storeVariogramControls(*controls);
        st.semivar = std::move(result.semivar);
        st.lim_fig5 = result.lim_fig5;
        const EllipseDrawing first = startEllipse(st.ellipse, st.lim_fig5);
        show_varmap();
        drawEllipse(first);
        figure::Figure f = figure::select(kMapFigure);
        f.addAction("fit_ellipse", "Fit Ellipse", [] { guarded(fitEllipse); });
        offerCopyCommand(kMapFigure, command);
        f.show(figure::Raise::Yes);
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
  f.setName("semivariogram map");
  f.setEqualScale(true);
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
  const bool held = s.ellipse.btpressed_ell;
  ellipsePress(s.ellipse, s.lim_fig5, pointerOf(event));
  s.mapGesture.takenAt = !held && s.ellipse.btpressed_ell ? std::optional(event.pixel) : std::nullopt;
  figure::Figure f = figure::select(kMapFigure);
  f.setReadout(readout(s.ellipse));
  f.setPointer(pointerFor(ellipseHandleAt(s.ellipse, s.lim_fig5, pointerOf(event)), s.ellipse.btpressed_ell));
}

void btrelease_ellipse(const figure::Event& event) {
  AppState& s = state();
  if (!s.ellipse.btpressed_ell || !s.mapGesture.releaseDrops(event.pixel)) return;
  s.ellipse.btpressed_ell = false;
  s.mapGesture.takenAt.reset();
  figure::select(kMapFigure).setReadout(readout(s.ellipse));
}

void btmotion_ellipse(const figure::Event& event) {
  AppState& s = state();
  const std::optional<EllipseDrawing> d = ellipseMotion(s.ellipse, pointerOf(event));
  figure::Figure f = figure::select(kMapFigure);
  f.setPointer(s.ellipse.btpressed_ell
                   ? figure::Pointer::ClosedHand
                   : pointerFor(ellipseHandleAt(s.ellipse, s.lim_fig5, pointerOf(event)), false));
  if (!d) return;
  show_varmap();
  drawEllipse(*d);
}

}  // namespace tarvolin::app
