/*
 * Computes the experimental semivariogram and matches the model sliders to it. The entry points go
 * through one run function, which computes the lags at once or, for a large set counting every
 * pair, in a long run. Either way a completed run is handed over in one place: lag file, extents,
 * report, then chart. Auto Fit starts from the lag file rather than from values in memory, so it
 * needs a completed run's file. Controls, extents and slider widgets are shared through the
 * application state.
 */
#include "app/variogram.h"

#include <fmt/format.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/chart.h"
#include "app/copycommand.h"
#include "app/guard.h"
#include "app/longrun.h"
#include "app/mainwindow.h"
#include "app/state.h"
#include "app/structures.h"
#include "model/fit.h"
#include "model/nestedfit.h"
#include "model/vgmodel.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"
#include "structure/lagfile.h"
#include "structure/lagfit.h"
#include "structure/report.h"
#include "structure/transform.h"

namespace tarvolin::app {

namespace {

// Samples up to which a run counting every pair is made on the window thread: it takes well
// under half a second there (bench/large_bench). Larger sets run as long runs, showing the
// progress window once they take longer than that, and can be stopped.
constexpr std::size_t kQuickRunSamples = 20000;

// What the report shown was made from.
std::optional<ResultCommand>& reportCommand() {
  // Kept from the run itself, so that controls moved afterwards do not alter the command given for
  // the report on show.
  static std::optional<ResultCommand> command;
  return command;
}

// The hand-over of a completed run: the lag file, extents, report and chart.
void showRun(const VariogramControls& c, const std::vector<LagValue>& lags) {
  // Stored before the report is made, because printvarexp reads the controls again instead of
  // taking c.
  storeVariogramControls(c);
  // The table as written, not as read back: another run in this directory may replace the file.
  const std::vector<LagLine> lines = writeLagFile(kLagFileName, lags);
  // The extents must be set before widenModelSliders, which works out the upper ends from them.
  calc_bbox_varexp(lines);
  state().residualsShown = c.residuals();
  widenModelSliders();
  printvarexp(lines);
  try {
    reportCommand() = resultCommand("variogram");
  } catch (const Error&) {
    // Without a command for this run the entry is emptied; keeping the old one would pair the new
    // report with an earlier run's command.
    reportCommand().reset();
  }
  readandshow_varexp();
  fitandshow_varfit();
}

// The one slot shared by every way of starting a run, so a second long run cannot begin while one
// is going.
LongRunSlot& variogramSlot() {
  static LongRunSlot slot;
  return slot;
}

// One run with the current controls, then `then` (when the run completes).
void runVariogram(const std::function<void()>& then) {
  AppState& s = state();
  LongRunSlot& slot = variogramSlot();
  // A request during a long run only brings that run forward: the new controls are not read and
  // `then` is never called.
  if (slot.busy()) {
    slot.raise();
    return;
  }
  VariogramControls c = readVariogramControls();
  // The cutoff entry follows the chosen type whether or not the run succeeds.
  s.entrycutoff->setEnabled(isIndicatorType(c.type));
  // A limit on pairs per lag makes a run quick at any size. With every pair counted, 20000 samples
  // still run here and 20001 go to a long run.
  const bool quick = c.pairsPerLag != kEveryPair || s.study.listsamp.size() <= kQuickRunSamples;
  std::vector<LagValue> lags;
  int lcol = 0;
  try {
    lcol = prepareVariogram(s.study, c);
    if (quick) lags = variogramLags(s.study, c, lcol);
  } catch (...) {
    // A failed run still stores its controls, but showRun is not reached, so the previous lag
    // file, extents and report stay as they were.
    storeVariogramControls(c);
    throw;
  }
  if (quick) {
    showRun(c, lags);
    if (then) then();
    return;
  }
  // The transform is made; the sweep reads the study only, and the panels (whose controls
  // would change it) take no input meanwhile.
  auto controls = std::make_shared<VariogramControls>(c);
  // Returns before the result exists: whatever needs the new lags belongs in `then`, not after the
  // call. The controls are held by a shared pointer because both the sweep and the hand-over use
  // them after this function has ended.
  runLong<std::vector<LagValue>>(
      slot,
      {.title = QStringLiteral("Semivariogram"),
       .what = QStringLiteral("Semivariogram of %1 samples, every pair counted")
                   .arg(groupedCount(static_cast<long long>(s.study.listsamp.size()))),
       .freezePanels = true,
       .disable = {}},
      [&study = s.study, controls, lcol](Progress& progress) {
        return variogramLags(study, *controls, lcol, progress.callback());
      },
      [controls, then](std::vector<LagValue>& result) {
        showRun(*controls, result);
        if (then) then();
      });
}

// Builds the sliders afresh from the extents, dropping their current positions, whereas
// widenModelSliders starts from the present ones. The model is drawn again because showRun drew it
// with the old sliders.
void rebuildModelSliders() {
  const Study& st = state().study;
  installModelSliders(modelSlidersFromExtents(st.xmaxvexp, st.ymaxvexp, st.distmax));
  fitandshow_varfit();
}

}  // namespace

void calcvariogexp() { runVariogram({}); }

std::optional<ResultCommand> variogramReportCommand() { return reportCommand(); }

// For a small set calcvariogexp makes the first run and updatewvarfit a second, whose follow-up
// builds the model sliders. Both finish before they return, so the calls can simply stand in
// sequence.
void startVariogram() {
  if (state().study.listsamp.size() <= kQuickRunSamples) {
    calcvariogexp();
    readandshow_varexp();
    updatewvarfit();
    fitandshow_varfit();
    return;
  }
  // One run for a large set, with what the two runs above leave.
  runVariogram(rebuildModelSliders);
}

void calc_bbox_varexp() {
  AppState& s = state();
  // Reset first, so that a missing lag file leaves no extents of an earlier run behind.
  s.study.xmaxvexp = s.study.ymaxvexp = kNoExtent;
  if (!fileExists(kLagFileName)) {
    ui::errorBox(s.master, QStringLiteral("Answer"),
                 QStringLiteral("Experimental Semivariogram pts_varexp.dat not found"));
    return;
  }
  calc_bbox_varexp(readLagFile(kLagFileName));
}

void calc_bbox_varexp(const std::vector<LagLine>& lines) {
  AppState& s = state();
  const LagExtents e = lagExtents(lines);
  s.study.xmaxvexp = e.xmax;
  s.study.ymaxvexp = e.ymax;
}

void printvarexp() { printvarexp(readLagFile(kLagFileName)); }

void printvarexp(const std::vector<LagLine>& lines) {
  AppState& s = state();
  const std::string text = varexpReportText(s.study, readVariogramControls(), lines);
  // Without the text widget the report is still composed, but nothing is shown.
  if (!s.txtvarexp) return;
  s.txtvarexp->setPlainText(QString::fromStdString(text));
  if (s.wprintvarexp && !s.wprintvarexp->isVisible()) s.wprintvarexp->show();
}

// Replaces the three slider widgets by new ones. The old widgets are deleted before `set` is read,
// so it must hold its own copies of their sliders, as the callers' sets do. Pointers to the old
// widgets must not be kept across this call.
void installModelSliders(const ModelSliderSet& set) {
  AppState& s = state();
  for (QPointer<ui::SliderWidget>* w : {&s.w_ne, &s.w_c0, &s.w_rg}) {
    if (*w) delete w->data();
    *w = nullptr;
  }
  s.w_ne = new ui::SliderWidget(QStringLiteral("Nugget Effect"), set.nugget, Qt::Vertical, s.varfit);
  s.w_c0 = new ui::SliderWidget(QStringLiteral("Contribution"), set.contribution, Qt::Vertical, s.varfit);
  s.w_rg = new ui::SliderWidget(QStringLiteral("Range"), set.range, Qt::Horizontal, s.varfit);
  s.w_ne->setObjectName(QStringLiteral("w_ne"));
  s.w_c0->setObjectName(QStringLiteral("w_c0"));
  s.w_rg->setObjectName(QStringLiteral("w_rg"));
  for (ui::SliderWidget* w : {s.w_ne.data(), s.w_c0.data(), s.w_rg.data()}) {
    s.varfitSliders->addWidget(w);
    // The slider is also the connection's context, so the connection goes when the slider is
    // deleted at the next rebuild.
    QObject::connect(w, &ui::SliderWidget::released, w, [] { guarded(fitandshow_varfit); });
  }
  fitMainWindowToScreen();
}

void widenModelSliders() {
  AppState& s = state();
  // Before the sliders are first built there is nothing to widen; rebuildModelSliders creates
  // them.
  if (!s.w_ne || !s.w_c0 || !s.w_rg) return;
  const Study& st = s.study;
  ModelSliderSet now{s.w_ne->slider(), s.w_c0->slider(), s.w_rg->slider()};
  if (widenUpperEnds(now, modelSlidersFromExtents(st.xmaxvexp, st.ymaxvexp, st.distmax)))
    installModelSliders(now);
}

Slider smoothnessSlider() { return makeSlider(kFitMinSmoothness, kFitMaxSmoothness, 0.1, 2, 0.5); }

void showSmoothnessSlider() {
  AppState& s = state();
  if (!s.w_sm) return;
  const bool matern = modelKindFromExactName(s.varmodel.get().toStdString()) == ModelKind::Matern;
  // isVisibleTo asks whether the slider would show if its panel did. isVisible would be false
  // while the window is hidden, and the comparison would then mislead.
  if (s.w_sm->isVisibleTo(s.varfit) == matern) return;
  s.w_sm->setVisible(matern);
  fitMainWindowToScreen();
}

namespace {

// Auto Fit of several structures: the nested fit of their families; every structure's sliders
// take its values by their rule.
void autofitNested(const std::vector<FitLag>& lags, const FitSettings& settings) {
  AppState& s = state();
  std::vector<StructureControls> all = structureControls();
  std::vector<ModelKind> kinds;
  // Every family is checked before fitting, so a refusal leaves all structures unchanged. "All",
  // which autofit lets through, is refused here if it names no family.
  for (const StructureControls& c : all) {
    const std::optional<ModelKind> kind = modelKindFromExactName(c.model.toStdString());
    if (!kind)
      throw SettingsError(
          fmt::format("'{}' is not a model to fit with several structures: choose a "
                      "family in Model for every structure",
                      excerpt(c.model.toStdString())));
    kinds.push_back(*kind);
  }
  const NestedFit fit = fitNestedModel(lags, kinds, NestedFitSettings{settings, std::nullopt});
  Slider nugget = s.w_ne->slider();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Structure& st = fit.model.structures[i];
    // Each structure pairs its own contribution and range with the one nugget they share. The
    // nugget slider is taken from the first pass only.
    ModelSliderSet sliders{s.w_ne->slider(), all[i].contribution, all[i].range};
    holdFitted(sliders, ModelFit{st.kind, fit.model.nugget, st.contribution, st.range, fit.wsse});
    if (i == 0) nugget = sliders.nugget;
    s.structures[i].contribution = sliders.contribution;
    s.structures[i].range = sliders.range;
    if (st.kind == ModelKind::Matern) s.structures[i].smoothness.set(st.smoothness);
  }
  // The widgets show one structure at a time, so only the chosen one's sliders are installed; the
  // others keep their values in the state.
  const StructureControls& chosen = s.structures[static_cast<std::size_t>(chosenStructure())];
  installModelSliders({nugget, chosen.contribution, chosen.range});
  s.w_sm->setValue(chosen.smoothness.real());
  // lastFit holds a single-structure fit, which cannot describe this result.
  s.lastFit.reset();
  fitandshow_varfit();
}

}  // namespace

void autofit() {
  AppState& s = state();
  const QString name = s.varmodel.get();
  std::optional<ModelKind> kind;
  // "All" leaves kind empty, which later selects fitBestModel; any other name must match a family
  // exactly.
  if (name != QStringLiteral("All")) {
    kind = modelKindFromExactName(name.toStdString());
    if (!kind)
      throw SettingsError(fmt::format("'{}' is not a model to fit: choose a family or All in Model",
                                      excerpt(name.toStdString())));
  }
  FitSettings settings;
  settings.distmax = s.study.distmax;
  // With the box ticked, the slider's present value is given to the fit as its nugget; otherwise
  // the nugget setting is left at its default.
  if (s.fixNugget && s.fixNugget->isChecked()) settings.nugget = s.w_ne->real();
  const std::vector<FitLag> lags = fitLags(readLagFile(kLagFileName));
  if (structureCount() > 1) {
    autofitNested(lags, settings);
    return;
  }
  ModelFit fit;
  std::optional<double> smoothness;
  if (!kind) {
    fit = fitBestModel(lags, settings);
  } else if (*kind == ModelKind::Spherical || *kind == ModelKind::Exponential ||
             *kind == ModelKind::Gaussian) {
    fit = fitModel(lags, *kind, settings);
  } else {
    // The remaining families go through the nested fit as a list of one, and its only structure is
    // repacked as a ModelFit so the steps below serve every case. Smoothness has no place there
    // and is carried separately.
    const NestedFit nested = fitNestedModel(lags, {*kind}, NestedFitSettings{settings, std::nullopt});
    const Structure& st = nested.model.structures.front();
    fit = ModelFit{st.kind, nested.model.nugget, st.contribution, st.range, nested.wsse};
    if (st.kind == ModelKind::Matern) smoothness = st.smoothness;
  }

  ModelSliderSet sliders{s.w_ne->slider(), s.w_c0->slider(), s.w_rg->slider()};
  holdFitted(sliders, fit);
  installModelSliders(sliders);
  if (smoothness && s.w_sm) s.w_sm->setValue(*smoothness);
  if (!kind) s.varmodel.set(QString::fromUtf8(modelDisplayName(fit.kind).data()));
  s.lastFit = fit;
  // Read back from the new widgets rather than copied from the fit, so these are the values the
  // sliders really hold.
  s.lastFitSliders = {s.w_ne->real(), s.w_c0->real(), s.w_rg->real()};
  fitandshow_varfit();
}

void updatewvarfit() { runVariogram(rebuildModelSliders); }

bool variogramRunning() { return variogramSlot().busy(); }

// `then` runs after the sliders are rebuilt and can rely on them. For a large set that is after
// this function has returned.
void updatewvarfitThen(const std::function<void()>& then) {
  runVariogram([then] {
    rebuildModelSliders();
    then();
  });
}

}  // namespace tarvolin::app
