#include "app/estimate.h"

#include <QApplication>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <iostream>

#include "app/guard.h"
#include "app/longrun.h"
#include "app/state.h"
#include "estimate/export.h"
#include "estimate/grid.h"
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

// "Save CSV..." under a result window's text: the prediction table of its points.
void addSaveCsvButton(const ui::TextWindow& w, const PointSet& points, const PointPredictions& predictions) {
  if (!w.window || !w.window->layout()) return;
  auto* button = new QPushButton(QStringLiteral("Save CSV..."), w.window);
  button->setObjectName(QStringLiteral("saveCsv"));
  w.window->layout()->addWidget(button);
  auto table = std::make_shared<const std::string>(predictionsCsvText(points, predictions));
  QObject::connect(button, &QPushButton::clicked, w.window, [window = QPointer<QWidget>(w.window), table] {
    guarded([&] {
      const QString path =
          ui::saveFileDialog(window, QStringLiteral("Save the results as a table"),
                             QStringLiteral("results.csv"), QStringLiteral("CSV table (*.csv)"));
      if (!path.isEmpty()) writeFileReplacing(path.toStdString(), *table);
    });
  });
}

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

void plot_grid(int fignumber, const Grid& grid, const PointSet& data, const GridTexts& t) {
  figure::Figure f = figure::select(fignumber);
  f.clear();
  figure::useStyle("default");
  const figure::Extent extent{toReal(t.xmin, "Xmin"), toReal(t.xmax, "Xmax"), toReal(t.ymin, "Ymin"),
                              toReal(t.ymax, "Ymax")};
  f.image(grid.values, grid.rows, grid.cols, extent, {"jet", {}, {}});
  figure::ScatterStyle points;
  points.marker = "+";
  points.size = 5;
  points.color = "black";
  f.scatter(data.x, data.y, points);
  // A map at true scale, named after what it shows (figures 7 and 8 otherwise differ only by
  // their number).
  f.setEqualScale(true);
  const auto [name, bar] = fignumber == 6   ? std::pair{"inverse distance", "estimate"}
                           : fignumber == 7 ? std::pair{"kriging estimates", "estimate"}
                           : fignumber == 8 ? std::pair{"kriging variances", "variance"}
                                            : std::pair{"", ""};
  f.setName(name);
  f.colorBar(bar);
  f.addAction("exportgrid", "Export grid...", [fignumber] { guarded([&] { exportgrid(fignumber); }); });
  f.show(figure::Raise::Yes);
}

void exportgrid(int fignumber) {
  AppState& s = state();
  const LastGrids& g = s.lastGrids;
  const bool idwFigure = fignumber == 6;
  if (idwFigure ? !g.idw : !g.kriging) throw Error("There is no grid in this figure to export yet");
  const std::string stem = idwFigure        ? g.idw->fileName
                           : fignumber == 7 ? kKrigingEstimateFile
                                            : kKrigingVarianceFile;
  const std::optional<ui::GridExportChoice> choice = ui::gridExportDialog(
      s.master, q(std::filesystem::path(stem).replace_extension(".tif").string()), s.exportCrs);
  if (!choice) return;
  s.exportCrs = choice->crs;  // kept for the rest of the run
  const std::string crs =
      choice->crs.isEmpty() ? std::string() : crsWktFromUserText(choice->crs.toStdString());
  const Raster raster =
      idwFigure ? idwRaster(g.idw->geometry, g.idw->grid, crs)
                : krigingRaster(g.kriging->geometry, g.kriging->nodes,
                                fignumber == 7 ? g.kriging->grids.estimate : g.kriging->grids.variance, crs);
  const std::vector<std::string> warnings =
      exportGrid(choice->path.toStdString(), choice->driver.toStdString(), raster);
  // GDAL's warnings (an ASCII grid of cells that are not square, ...) reach the user.
  if (!warnings.empty()) {
    std::string text = "The grid was written, with warnings:";
    for (const std::string& w : warnings) {
      std::cerr << choice->path.toStdString() << ": " << w << std::endl;
      text += "\n" + w;
    }
    ui::infoBox(s.master, QStringLiteral("Export grid"), q(excerpt(text, 2000)));
  }
}

void save_grid_grx(const std::string& filename, const Grid& grid, const GridTexts& t) {
  const std::string content = gridFileText(t, gridGeometry(t), grid);
  try {
    writeGridFile(filename, content);
  } catch (const FileError& e) {
    std::cerr << e.what() << std::endl;
    // The message names the file and the system's reason; the previous file is kept.
    ui::errorBox(state().master, QStringLiteral("Answer"), QString::fromStdString(excerpt(e.what(), 2000)));
  }
}

// The estimations run one at a time: a press of the running one's button brings its progress
// window forward, and the other estimation buttons take no input until it ends.
namespace {

LongRunSlot& estimationSlot() {
  static LongRunSlot slot;
  return slot;
}

constexpr const char* kEstimationButtons[] = {"Inv. Dist. Weighted", "Ordinary Kriging", "OK Validation",
                                              "OK Cross Validation"};

LongRunOptions estimationRun(const char* button, const QString& what) {
  LongRunOptions o;
  o.title = QString::fromLatin1(button);
  o.what = what;
  if (!state().panels) return o;
  for (const char* name : kEstimationButtons)
    if (std::string_view(name) != button)
      o.disable.push_back(state().panels->findChild<QPushButton*>(QString::fromLatin1(name)));
  return o;
}

// "625 x 625 nodes from 2,000 samples" for the grid entries and the sample file, as far as they
// are known before the run (the samples are counted when they are the loaded ones).
QString gridLine(const PredictionSettings& p) {
  QString nodes;
  try {
    const GridGeometry g = gridGeometry(p.grid);
    nodes = QStringLiteral("%1 x %2 nodes ").arg(groupedCount(g.ncols), groupedCount(g.nlins));
  } catch (const Error&) {
    // The run reports the entries' fault.
  }
  const Study& study = state().study;
  const QString from =
      study.filename == p.samplePath
          ? QStringLiteral("from %1 samples").arg(groupedCount(static_cast<long long>(study.listsamp.size())))
          : QStringLiteral("from the samples of %1").arg(QFileInfo(q(p.samplePath)).fileName());
  return nodes + from;
}

// True when an estimation is running: its progress window is raised instead.
bool estimationRunning() {
  if (!estimationSlot().busy()) return false;
  estimationSlot().raise();
  return true;
}

}  // namespace

void idw() {
  if (estimationRunning()) return;
  const PredictionSettings p = readPredictionSettings();
  if (!fileExists(p.samplePath)) {
    ui::errorBox(state().master, kError, QStringLiteral("Could not read csv file of samples"));
    return;
  }
  runLong<IdwRun>(
      estimationSlot(),
      estimationRun("Inv. Dist. Weighted", QStringLiteral("Inverse distance weighting ") + gridLine(p)),
      [p](Progress& progress) { return computeIdw(p, progress.callback()); },
      [p](IdwRun& run) {
        plot_grid(6, run.grid, run.samples, p.grid);
        save_grid_grx(run.fileName, run.grid, p.grid);
        state().lastGrids.idw = std::move(run);
      });
}

void ordkrig() {
  if (estimationRunning()) return;
  const PredictionSettings p = readPredictionSettings();
  if (!fileExists(p.samplePath)) {
    ui::errorBox(state().master, kError, QStringLiteral("Could not read csv file of samples"));
    return;
  }
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  runLong<KrigingRun>(
      estimationSlot(), estimationRun("Ordinary Kriging", QStringLiteral("Kriging ") + gridLine(p)),
      [p, m = *model](Progress& progress) { return computeKriging(p, m, progress.callback()); },
      [p](KrigingRun& run) {
        plot_grid(8, run.grids.variance, run.samples, p.grid);
        save_grid_grx(kKrigingVarianceFile, run.grids.variance, p.grid);
        plot_grid(7, run.grids.estimate, run.samples, p.grid);
        save_grid_grx(kKrigingEstimateFile, run.grids.estimate, p.grid);
        state().lastGrids.kriging = std::move(run);
      });
}

void valid() {
  if (estimationRunning()) return;
  AppState& s = state();
  const std::string validationPath =
      ui::openSampleFileDialog(s.master, QStringLiteral("Select the validation input file")).toStdString();
  if (!fileExists(validationPath)) {
    ui::errorBox(s.master, kError, QStringLiteral("Could not read csv file of validation samples"));
    return;
  }
  auto validation = std::make_shared<const PointSet>(readPointSet(validationPath));
  const PredictionSettings p = readPredictionSettings();
  const std::optional<PointSet> read =
      estimationSamples(p.samplePath, QStringLiteral("Could not read csv valid file of samples"));
  if (!read) return;
  auto samples = std::make_shared<const PointSet>(*read);
  const ui::TextWindow w =
      resultWindow(validationHeaderText(p.samplePath, *samples, validationPath, *validation));
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  const QPointer<QPlainTextEdit> text = w.text;
  const QPointer<QWidget> window = w.window;
  runLong<PointPredictions>(
      estimationSlot(),
      estimationRun("OK Validation", QStringLiteral("Kriging %1 validation points from %2 samples")
                                         .arg(groupedCount(static_cast<long long>(validation->size())),
                                              groupedCount(static_cast<long long>(samples->size())))),
      [samples, validation, m = *model, a = anisotropyFromEntries(p.factor, p.azimuth)](Progress& progress) {
        return validationKriging(*samples, m, a, *validation, progress.callback());
      },
      [text, window, samples, validation, samplePath = p.samplePath, validationPath](PointPredictions& r) {
        if (!text) return;
        text->setPlainText(q(validationText(samplePath, *samples, validationPath, *validation, r.predicted)));
        addSaveCsvButton({window, text}, *validation, r);
      });
}

void crossvalid() {
  if (estimationRunning()) return;
  const PredictionSettings p = readPredictionSettings();
  const std::optional<PointSet> read =
      estimationSamples(p.samplePath, QStringLiteral("Could not read csv file of samples"));
  if (!read) return;
  auto samples = std::make_shared<const PointSet>(*read);
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  runLong<PointPredictions>(
      estimationSlot(),
      estimationRun("OK Cross Validation",
                    QStringLiteral("Kriging each of %1 samples from the other %2")
                        .arg(groupedCount(static_cast<long long>(samples->size())),
                             groupedCount(static_cast<long long>(samples->size()) - 1))),
      [samples, m = *model, a = anisotropyFromEntries(p.factor, p.azimuth)](Progress& progress) {
        return crossValidationKriging(*samples, m, a, {}, std::nullopt, progress.callback());
      },
      [samples, samplePath = p.samplePath](PointPredictions& r) {
        addSaveCsvButton(resultWindow(crossValidationText(samplePath, *samples, r.predicted)), *samples, r);
      });
}

}  // namespace tarvolin::app
