#include "app/estimate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <iostream>

#include "app/longrun.h"
#include "app/state.h"
#include "estimate/idw.h"
#include "estimate/krige.h"
#include "estimate/validation.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/figure/figure.h"
#include "platform/files.h"
#include "platform/numfmt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"
#include "platform/ui/textwindow.h"

namespace tarvolin::app {
namespace {

const QString kError = QStringLiteral("error");

QString q(const std::string& t) { return QString::fromStdString(t); }
std::string text(const QPointer<QLineEdit>& e) {
  if (!e) throw Error("The main window is gone");
  return e->text().toStdString();
}

// The samples the estimations use: the file the sample-file entry names, read afresh.
// Reports a missing file and returns nothing.
std::optional<PointSet> estimationSamples(const std::string& path, const QString& missingText) {
  if (!fileExists(path)) {
    ui::errorBox(state().master, kError, missingText);
    return std::nullopt;
  }
  return readPointSet(path);
}

// The saved model; reports a missing model file and returns nothing.
std::optional<FittedModel> savedModel() {
  std::optional<FittedModel> m = readFittedModelFile(kModelFileName);
  if (!m)
    ui::errorBox(
        state().master, kError,
        QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram"));
  return m;
}

// A wait cursor while an estimation keeps the interface busy.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

ui::TextWindow resultWindow(const std::string& content) {
  ui::TextWindow w = ui::openTextWindow(state().master, 50, 30, q(content));
  w.window->setObjectName(QStringLiteral("resultWindow"));
  return w;
}

}  // namespace

PredictionSettings readPredictionSettings() {
  const AppState& s = state();
  PredictionSettings p;
  p.samplePath = text(s.entrysamplename);
  p.grid = {text(s.entrybbxmin), text(s.entrybbxmax), text(s.entrybbymin),
            text(s.entrybbymax), text(s.entryresx),   text(s.entryresy)};
  p.npts = text(s.entrynpts);
  p.radius = text(s.entryradius);
  p.azimuth = text(s.entryazmtangle);
  p.factor = text(s.entryazmtfactor);
  return p;
}

void choseinputfile() {
  AppState& s = state();
  const std::string path =
      ui::openSampleFileDialog(s.master, QStringLiteral("Select the input file")).toStdString();
  if (!fileExists(path)) {
    ui::errorBox(s.master, kError, QStringLiteral("Could not read csv file of samples"));
    return;
  }
  const GridTexts g = gridTextsFromTable(readTable(path));
  s.entrysamplename->setText(q(path));
  s.entrybbxmin->setText(q(g.xmin));
  s.entrybbxmax->setText(q(g.xmax));
  s.entrybbymin->setText(q(g.ymin));
  s.entrybbymax->setText(q(g.ymax));
  s.entryresx->setText(q(g.resx));
  s.entryresy->setText(q(g.resy));
  s.entryradius->setText(q(shortest(s.w_rg->read())));
}

void plot_grid(int fignumber, const Grid& grid, const PointSet& data) {
  const PredictionSettings p = readPredictionSettings();
  figure::Figure f = figure::select(fignumber);
  f.clear();
  figure::useStyle("default");
  const figure::Extent extent{toReal(p.grid.xmin, "Xmin"), toReal(p.grid.xmax, "Xmax"),
                              toReal(p.grid.ymin, "Ymin"), toReal(p.grid.ymax, "Ymax")};
  f.image(grid.values, grid.rows, grid.cols, extent, {"jet", {}, {}});
  figure::ScatterStyle points;
  points.marker = "+";
  points.size = 5;
  points.color = "black";
  f.scatter(data.x, data.y, points);
  f.colorBar();
  f.show();
}

void save_grid_grx(const std::string& filename, const Grid& grid) {
  const GridTexts t = readPredictionSettings().grid;
  const std::string content = gridFileText(t, gridGeometry(t), grid);
  try {
    writeGridFile(filename, content);
  } catch (const FileError& e) {
    std::cerr << e.what() << std::endl;
    ui::errorBox(
        state().master, QStringLiteral("Answer"),
        QStringLiteral("Grid file could not be created: ") + QString::fromStdString(excerpt(e.what(), 2000)));
  }
}

void idw() {
  if (!fileExists(text(state().entrysamplename))) {
    ui::errorBox(state().master, kError, QStringLiteral("Could not read csv file of samples"));
    return;
  }
  IdwRun run;
  {
    const BusyCursor busy;
    run = computeIdw(readPredictionSettings());
  }
  plot_grid(6, run.grid, run.samples);
  save_grid_grx(run.fileName, run.grid);
}

void ordkrig() {
  const PredictionSettings p = readPredictionSettings();
  if (!fileExists(p.samplePath)) {
    ui::errorBox(state().master, kError, QStringLiteral("Could not read csv file of samples"));
    return;
  }
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  KrigingRun run;
  {
    const BusyCursor busy;
    run = computeKriging(p, *model);
  }
  plot_grid(8, run.grids.variance, run.samples);
  save_grid_grx(kKrigingVarianceFile, run.grids.variance);
  plot_grid(7, run.grids.estimate, run.samples);
  save_grid_grx(kKrigingEstimateFile, run.grids.estimate);
}

void valid() {
  AppState& s = state();
  const std::string validationPath =
      ui::openSampleFileDialog(s.master, QStringLiteral("Select the validation input file")).toStdString();
  if (!fileExists(validationPath)) {
    ui::errorBox(s.master, kError, QStringLiteral("Could not read csv file of validation samples"));
    return;
  }
  const PointSet validation = readPointSet(validationPath);
  const PredictionSettings p = readPredictionSettings();
  const std::optional<PointSet> samples =
      estimationSamples(p.samplePath, QStringLiteral("Could not read csv valid file of samples"));
  if (!samples) return;
  ui::TextWindow w = resultWindow(validationHeaderText(p.samplePath, *samples, validationPath, validation));
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  std::vector<double> predicted;
  {
    const BusyCursor busy;
    predicted =
        validationPredictions(*samples, *model, anisotropyFromEntries(p.factor, p.azimuth), validation);
  }
  if (w.text)
    w.text->setPlainText(q(validationText(p.samplePath, *samples, validationPath, validation, predicted)));
}

void crossvalid() {
  static LongRunSlot slot;
  if (slot.busy()) {
    slot.raise();
    return;
  }
  const PredictionSettings p = readPredictionSettings();
  const std::optional<PointSet> samples =
      estimationSamples(p.samplePath, QStringLiteral("Could not read csv file of samples"));
  if (!samples) return;
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  const Anisotropy anisotropy = anisotropyFromEntries(p.factor, p.azimuth);
  runLong<std::vector<double>>(
      slot, {.steps = static_cast<long long>(samples->size()) - 1},
      [&](Progress& progress) {
        return crossValidationPredictions(*samples, *model, anisotropy, [&progress](std::size_t i) {
          progress.step(static_cast<long long>(i));
          // The entries are read anew for each sample: edits made meanwhile apply from here on.
          return anisotropyFromEntries(text(state().entryazmtfactor), text(state().entryazmtangle));
        });
      },
      [&](std::vector<double>& predicted) {
        resultWindow(crossValidationText(p.samplePath, *samples, predicted));
      });
}

}  // namespace tarvolin::app
