/*
 * Runs the estimations of the main window and shows, saves and exports their results. Each
 * operation reads the entries into PredictionSettings, checks what it can, and passes runLong()
 * one function that computes and one that takes the finished result; both work on copies taken at
 * the start. The finishing function draws the figures or a text window. For grids it also writes
 * the files and stores the result in state().lastGrids, which the export and paging actions read
 * when they are pressed. The handlers for the sample file, duplicates and mask set what the next
 * run reads.
 */
#include "app/estimate.h"

#include <fmt/format.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

#include "app/copycommand.h"
#include "app/guard.h"
#include "app/lifecycle.h"
#include "app/longrun.h"
#include "app/mainwindow.h"
#include "app/riskmaps.h"
#include "app/samplelayer.h"
#include "app/state.h"
#include "app/variogram.h"
#include "estimate/export.h"
#include "estimate/grid.h"
#include "estimate/idw.h"
#include "estimate/krige.h"
#include "estimate/riskmaps.h"
#include "estimate/simulation.h"
#include "estimate/transformed.h"
#include "estimate/validation.h"
#include "model/modelfile.h"
#include "platform/crs.h"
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
// The QPointer turns null when its widget is deleted. Throwing here stops the operation with a
// message instead of reading through a null pointer.
std::string text(const QPointer<QLineEdit>& e) {
  if (!e) throw Error("The main window is gone");
  return e->text().toStdString();
}

// The samples the estimations use: the file the sample-file entry names, read afresh.
// Reports a missing file and returns nothing.
std::optional<LocatedPoints> estimationSamples(const PredictionSettings& p, const QString& missingText) {
  if (!fileExists(p.samplePath)) {
    ui::errorBox(state().master, kError, missingText);
    return std::nullopt;
  }
  return readLocatedPoints(p.samplePath, p.sampleOptions);
}

// The saved model; reports a missing model file and returns nothing.
std::optional<FittedModel> savedModel() {
  std::optional<FittedModel> m = readFittedModelFile(kModelFileName);
  if (!m) {
    const QString text =
        QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram");
    std::cerr << text.toStdString() << std::endl;
    ui::errorBox(state().master, kError, text);
  }
  return m;
}

// The coordinate system of the points' file (a layer's own; none for a table or a file that
// can no longer be read).
std::string pointsCrs(const std::string& path) {
  // Only the coordinate system is wanted, and only for a later save. A failed read therefore gives
  // an empty system instead of keeping the result window from opening.
  try {
    return readLocatedPoints(path, {}).crsWkt;
  } catch (const std::exception&) {
    return {};
  }
}

// "Save CSV..." and "Save Points..." under a result window's text: the prediction table of its
// points, as text or as a point layer in the coordinate system of the points' file `pointsFile`.
void addSaveCsvButton(const ui::TextWindow& w, const PointSet& points, const PointPredictions& predictions,
                      const std::string& pointsFile) {
  if (!w.window || !w.window->layout()) return;
  auto* row = new QWidget(w.window);
  // offerCopyCommand() looks for the names "buttons" and "status" to add its button to this row
  // and share this label. Renaming either would give the window a second row or status line.
  row->setObjectName(QStringLiteral("buttons"));
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* button = new QPushButton(QStringLiteral("Save CSV..."), row);
  button->setObjectName(QStringLiteral("saveCsv"));
  auto* pointsButton = new QPushButton(QStringLiteral("Save Points..."), row);
  pointsButton->setObjectName(QStringLiteral("savePoints"));
  rowLayout->addWidget(button);
  rowLayout->addWidget(pointsButton);
  // The stretch must stay the last item, since offerCopyCommand() inserts its button just before
  // it.
  rowLayout->addStretch(1);
  w.window->layout()->addWidget(row);
  // The window's status line: what the last save wrote.
  auto* status = new QLabel(w.window);
  status->setObjectName(QStringLiteral("status"));
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  w.window->layout()->addWidget(status);
  // The text is made once, while the predictions are at hand, and shared with the button's
  // function. Each save writes this same table, whatever has been changed in the main window
  // since.
  auto table = std::make_shared<const std::string>(predictionsCsvText(points, predictions));
  const std::size_t rows = points.size();
  QObject::connect(
      button, &QPushButton::clicked, w.window,
      [window = QPointer<QWidget>(w.window), status = QPointer<QLabel>(status), table, rows] {
        guarded([&] {
          const QString path =
              ui::saveFileDialog(window, QStringLiteral("Save the results as a table"),
                                 QStringLiteral("results.csv"), QStringLiteral("CSV table (*.csv)"));
          if (path.isEmpty()) return;
          writeFileReplacing(path.toStdString(), *table);
          if (status)
            status->setText(
                QStringLiteral("Saved %1 rows to %2").arg(rows).arg(QDir::toNativeSeparators(path)));
        });
      });
  // The points and predictions are copied because the caller's objects need not outlive this call,
  // while the button can be pressed for as long as the window is open.
  auto layer = std::make_shared<const std::pair<PointSet, PointPredictions>>(points, predictions);
  auto crs = std::make_shared<const std::string>(pointsCrs(pointsFile));
  QObject::connect(
      pointsButton, &QPushButton::clicked, w.window,
      [window = QPointer<QWidget>(w.window), status = QPointer<QLabel>(status), layer, crs, rows] {
        guarded([&] {
          const QString file = ui::saveFileDialog(window, QStringLiteral("Save the results as points"),
                                                  QStringLiteral("results.gpkg"),
                                                  QStringLiteral("Point layer (*.gpkg *.geojson *.json)"));
          if (file.isEmpty()) return;
          writePredictionsLayer(file.toStdString(), layer->first, layer->second, *crs);
          if (status)
            status->setText(
                QStringLiteral("Saved %1 points to %2").arg(rows).arg(QDir::toNativeSeparators(file)));
        });
      });
}

// Above this many samples a map marks them with one-pixel dots.
constexpr std::size_t kManySamples = 5000;

// Whether the user hid the sample dots of a map (figures 6 to 8), for the figure's later drawings.
bool& samplesHidden(int fignumber) {
  // operator[] adds a missing figure as false, so a map starts with its dots shown. The reference
  // lets the toggle change the stored choice directly.
  static std::map<int, bool> hidden;
  return hidden[fignumber];
}

// The map's toolbar toggle of its sample dots.
void offerSamplesToggle(int fignumber, figure::Scatter markers) {
  // Each press flips the stored choice and calls this function again, which applies it and offers
  // the action under the opposite label. From the start, a press hides the dots and the label
  // becomes "Show samples". The action holds the markers of one drawing, so plot_grid() has to
  // offer it again after each redraw, or it would act on markers no longer shown.
  markers.setVisible(!samplesHidden(fignumber));
  figure::select(fignumber).addAction("samples", samplesHidden(fignumber) ? "Show samples" : "Hide samples",
                                      [fignumber, markers] {
                                        samplesHidden(fignumber) = !samplesHidden(fignumber);
                                        offerSamplesToggle(fignumber, markers);
                                      });
}

ui::TextWindow resultWindow(const QString& title, const std::string& content) {
  ui::TextWindow w = ui::openTextWindow(state().master, 50, 30, q(content));
  w.window->setObjectName(QStringLiteral("resultWindow"));
  w.window->setWindowTitle(title);
  return w;
}

}  // namespace

// The entries are kept as text and turned into numbers by the functions that use them, so a bad
// number is reported there and not here.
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
  // This entry may be absent, unlike those read through text(), which throws for a missing one.
  // Without it the mean keeps its initial value.
  if (s.entrymean) p.mean = s.entrymean->text().toStdString();
  p.maskPath = s.maskPath.toStdString();  // its only layer (a file of several is refused)
  p.sampleOptions = optionsFor(p.samplePath, s.sampleOptions);
  // With no raster chosen the list keeps its initial value instead of receiving an empty path.
  if (!s.driftPath.isEmpty()) p.driftPaths = {s.driftPath.toStdString()};
  return p;
}

namespace {

void showMask(const QString& path) {
  // The path, the label and the state of the clearing button are changed together here, so they
  // cannot disagree. An empty path stands for no mask.
  AppState& s = state();
  s.maskPath = path;
  showChosenFile(path, s.masklabel, s.nomaskbutton, QStringLiteral("No mask"));
}

}  // namespace

void chosemask() {
  AppState& s = state();
  const QString path = ui::openMaskFileDialog(s.master);
  if (path.isEmpty()) return;
  // Read now, so that a file that is no polygon layer (or holds several layers) is told at once;
  // the estimations read it again in the samples' system.
  readMask(path.toStdString(), std::string(), std::string());
  // Reached only when the read above succeeded, so a refused file leaves the earlier mask in
  // place.
  showMask(path);
}

void clearmask() { showMask(QString()); }

void choseinputfile() {
  AppState& s = state();
  const std::string path =
      ui::openSampleFileDialog(s.master, QStringLiteral("Select the input file")).toStdString();
  if (!fileExists(path)) {
    ui::errorBox(s.master, kError, QStringLiteral("Could not read csv file of samples"));
    return;
  }
  // A vector file's layer, fields and reprojection: cancelled keeps the samples as they were,
  // and a refusal (samples in degrees, ...) shows its message and changes nothing.
  std::optional<SampleOptions> options;
  // The results of the reading wait in these locals, so that a cancelled question or an error
  // returns before any entry or option has been changed.
  GridTexts g;
  std::vector<std::string> notes;
  try {
    options = askSampleOptions(path, s.sampleOptions);
    if (!options) return;
    SampleFile read = readSampleFile(path, *options, SampleUse::Distances);
    g = gridTextsFromTable(read.table);
    notes = std::move(read.notes);
  } catch (const Error& e) {
    ui::errorBox(s.master, kError, q(windowWords(e.what())));
    return;
  }
  // The options and the file name belong together: the estimations read the named file with these
  // options. Both are therefore set only after the file has been read with them.
  s.sampleOptions = *options;
  showStatus(notes);
  s.entrysamplename->setText(q(path));
  s.entrybbxmin->setText(q(g.xmin));
  s.entrybbxmax->setText(q(g.xmax));
  s.entrybbymin->setText(q(g.ymin));
  s.entrybbymax->setText(q(g.ymax));
  s.entryresx->setText(q(g.resx));
  s.entryresy->setText(q(g.resy));
  // The radius is taken from a slider of the window, not from the file as the limits and steps
  // above are.
  s.entryradius->setText(q(shortest(s.w_rg->read())));
}

void choseduplicates(int index) {
  AppState& s = state();
  const QStringList choices = duplicatesChoices();
  if (index < 0 || index >= choices.size()) return;
  // The cast relies on the choices standing in the box in the same order as the values of
  // Duplicates, starting at 0. The test above also turns away -1, which Qt gives for no selection.
  const auto mode = static_cast<Duplicates>(index);
  const auto showMode = [&s](Duplicates d) {
    // Without the blocker, setting the index would send the box's change signal and could start
    // this handler again.
    const QSignalBlocker quiet(s.comboboxDuplicates.data());
    s.comboboxDuplicates->setCurrentIndex(static_cast<int>(d));
  };
  if (mode == s.sampleOptions.duplicates) return;
  // Both readings first, so that a refusal leaves the samples and the box as they were.
  SampleOptions studyOptions = s.studySampleOptions;
  // The study and the estimations may use different files with separate options, so the new mode
  // is tried on copies of both before either is changed.
  studyOptions.duplicates = mode;
  Study fresh;
  std::vector<std::string> notes;
  try {
    whileShowingProgress([&] { notes = loadStudy(fresh, s.study.filename, studyOptions); },
                         QStringLiteral("Reading and pairing the samples of %1")
                             .arg(QFileInfo(q(s.study.filename)).fileName()));
    const std::string estimation = text(s.entrysamplename);
    // This reading is made for its notes and to find out whether the file is refused in the new
    // mode; the table is dropped. It is skipped when both uses name the same file, which
    // loadStudy() has just read, or when the estimation file is missing.
    if (estimation != s.study.filename && fileExists(estimation)) {
      SampleOptions o = optionsFor(estimation, s.sampleOptions);
      o.duplicates = mode;
      for (std::string& n : readSampleFile(estimation, o, SampleUse::Values).notes)
        notes.push_back(std::move(n));
    }
  } catch (const Error& e) {
    // The box already shows the new choice at this point, so it is set back to the mode still in
    // force.
    showMode(s.sampleOptions.duplicates);
    ui::errorBox(s.master, kError, q(windowWords(e.what())));
    return;
  }
  // Both sets of options get the mode before the semivariogram is calculated again, and `fresh`
  // replaces the study first, so that the calculation finds the new pairs.
  s.sampleOptions.duplicates = mode;
  s.studySampleOptions.duplicates = mode;
  s.study = std::move(fresh);
  showStatus(notes);
  calcvariogexp();
}

figure::ScatterStyle sampleMarkers(std::size_t count) {
  figure::ScatterStyle points;
  // The limit itself still gets crosses: 5,000 samples are drawn with '+', 5,001 with ','. The
  // drift figure takes its markers from here too.
  points.marker.assign(1, count > kManySamples ? ',' : '+');
  points.size = 5;
  points.color = "black";
  return points;
}

void showChosenFile(const QString& path, QLabel* label, QPushButton* clear, const QString& none) {
  // The label and the button may each be null and are then passed over. The label shows the bare
  // file name and the tooltip the whole path.
  if (label) {
    label->setText(path.isEmpty() ? none : QFileInfo(path).fileName());
    label->setToolTip(path);
  }
  if (clear) clear->setEnabled(!path.isEmpty());
}

void plot_grid(int fignumber, const Grid& grid, const PointSet& data, const GridTexts& t,
               const std::string& givenName, const std::string& givenBar, const Mask* outline) {
  figure::Figure f = figure::select(fignumber);
  f.clear();
  figure::useStyle("default");
  const figure::Extent extent{toReal(t.xmin, "Xmin"), toReal(t.xmax, "Xmax"), toReal(t.ymin, "Ymin"),
                              toReal(t.ymax, "Ymax")};
  f.image(grid.values, grid.rows, grid.cols, extent, {"jet", {}, {}});
  // Many samples would hide the map under their crosses: one-pixel dots, which the toolbar
  // can hide (the choice holds for the figure's later drawings).
  const bool many = data.x.size() > kManySamples;
  const figure::ScatterStyle points = sampleMarkers(data.x.size());
  const figure::Scatter markers = f.scatter(data.x, data.y, points);
  if (outline) {
    figure::LineStyle line;
    line.color = "black";
    line.width = 1.5;
    for (const std::vector<Ring>& polygon : outline->polygons)
      for (const Ring& ring : polygon) {
        std::vector<double> xs, ys;
        for (const auto& [x, y] : ring) {
          xs.push_back(x);
          ys.push_back(y);
        }
        // A ring given as (0,0), (1,0), (1,1) gets (0,0) added, while one that already ends where
        // it starts is left alone. The test for an empty ring must come first, because front() and
        // back() need an element.
        if (!ring.empty() && ring.front() != ring.back()) {  // closed on the figure
          xs.push_back(ring.front()[0]);
          ys.push_back(ring.front()[1]);
        }
        // Each ring is a line of its own, so no stroke joins one ring to the next.
        f.plot(xs, ys, line);
      }
  }
  // A figure that once offered the toggle keeps it working on its current markers.
  const std::vector<std::string> actions = f.describe().actions;
  // The action is looked up by its two possible labels. If a map of 6,000 samples is followed by
  // one of 200 in the same figure, the toggle is still there and has to be tied to the new
  // crosses, although so few would not call for it.
  const bool offered = std::find(actions.begin(), actions.end(), "Hide samples") != actions.end() ||
                       std::find(actions.begin(), actions.end(), "Show samples") != actions.end();
  if (many || offered) offerSamplesToggle(fignumber, markers);
  // A map at true scale, named after what it shows (figures 7 and 8 otherwise differ only by
  // their number).
  f.setEqualScale(true);
  const auto [name, bar] = fignumber == 6   ? std::pair{"inverse distance", "estimate"}
                           : fignumber == 7 ? std::pair{"kriging estimates", "estimate"}
                           : fignumber == 8 ? std::pair{"kriging variances", "variance"}
                                            : std::pair{"", ""};
  // A name or bar label from the caller wins over the one set by the figure number. Kriging uses
  // this by passing an empty bar text, which keeps "estimate", or a probability label for an
  // indicator model.
  f.setName(givenName.empty() ? std::string(name) : givenName);
  f.colorBar(givenBar.empty() ? std::string(bar) : givenBar);
  // Only the figure's number is kept. exportgrid() looks up the stored result at the press, so an
  // operation must store its grid in lastGrids for the export to find it.
  f.addAction("exportgrid", "Export grid...", [fignumber] { guarded([&] { exportgrid(fignumber); }); });
  f.show(figure::Raise::Yes);
}

namespace {

constexpr int kRealisationFigure = 10, kSimulationMapFigure = 11;

// "Export grid..." of a figure: the dialog (path, format, coordinate system), then the raster
// `make` builds for the system chosen, written; GDAL's warnings are shown.
void exportThroughDialog(int fignumber, const std::string& stem, const std::string& samplesCrs,
                         const std::function<Raster(const std::string& crs)>& make);

// The export dialog for a grid of `geometry`'s nodes (figures 10 and 11), as for the kriging's.
void exportNodeGrid(int fignumber, const std::string& stem, const std::string& samplesCrs,
                    const GridGeometry& geometry, const KrigingNodes& nodes, const Grid& grid);

void exportSimulationGrid(int fignumber) {
  const std::optional<SimulationShown>& sim = state().lastGrids.simulation;
  if (!sim) throw Error("There is no grid in this figure to export yet");
  if (fignumber == kRealisationFigure) {
    const std::size_t k = sim->shownRealisation;
    // The list can be empty even after a successful run, when a single realisation is larger than
    // the space set aside for keeping them. File names count from 1, so index 0 is offered as
    // grid_sim_r1.
    if (k >= sim->kept.size()) throw Error("There is no realisation in this figure to export yet");
    exportNodeGrid(fignumber, fmt::format("grid_sim_r{}.grx", k + 1), sim->crsWkt, sim->geometry, sim->nodes,
                   Grid{sim->nodes.ys.size(), sim->nodes.xs.size(), sim->kept[k]});
    return;
  }
  if (sim->shownMap >= sim->maps.size()) throw Error("There is no map in this figure to export yet");
  const RiskMap& m = sim->maps[sim->shownMap];
  exportNodeGrid(fignumber, m.fileName, sim->crsWkt, sim->geometry, sim->nodes, m.grid);
}

}  // namespace

void exportgrid(int fignumber) {
  AppState& s = state();
  const LastGrids& g = s.lastGrids;
  if (fignumber == kRealisationFigure || fignumber == kSimulationMapFigure) {
    exportSimulationGrid(fignumber);
    return;
  }
  const bool idwFigure = fignumber == 6;
  // The optional read below depends on the figure: 6 uses the inverse-distance result, the others
  // that come this far use the kriging one. Throwing here keeps an empty one from being read.
  if (idwFigure ? !g.idw : !g.kriging) throw Error("There is no grid in this figure to export yet");
  const bool mapFigure = fignumber == 9;
  if (mapFigure && g.shownMap >= g.maps.size()) throw Error("There is no map in this figure to export yet");
  const std::string stem = idwFigure        ? g.idw->fileName
                           : mapFigure      ? g.maps[g.shownMap].fileName
                           : fignumber == 7 ? kKrigingEstimateFile
                                            : kKrigingVarianceFile;
  const std::string& samplesCrs = idwFigure ? g.idw->crsWkt : g.kriging->crsWkt;
  // The raster is built only after the dialog has given a coordinate system, so a cancelled export
  // costs nothing. Figures 7 and 9 pick the estimate and the map shown; what is left is the
  // variance.
  exportThroughDialog(fignumber, stem, samplesCrs, [&](const std::string& crs) {
    return idwFigure ? idwRaster(g.idw->geometry, g.idw->grid, crs)
                     : krigingRaster(g.kriging->geometry, g.kriging->nodes,
                                     mapFigure        ? g.maps[g.shownMap].grid
                                     : fignumber == 7 ? g.kriging->grids.estimate
                                                      : g.kriging->grids.variance,
                                     crs);
  });
}

namespace {

void exportThroughDialog(int fignumber, const std::string& stem, const std::string& samplesCrs,
                         const std::function<Raster(const std::string& crs)>& make) {
  AppState& s = state();
  // The dialogs belong to the figure the export was chosen from, which stays in front.
  figure::Figure f = figure::select(fignumber);
  QWidget* owner = f.window() ? f.window() : s.master.data();
  // The samples' own system (a layer's, or the one they were reprojected into) is offered, and
  // written as the samples hold it; another system typed is kept for the rest of the run.
  const QString samplesLabel = q(crsLabel(samplesCrs));
  // Only the extension of the file name is replaced, so grid_sim_r1.grx is offered as
  // grid_sim_r1.tif. A system typed in an earlier export is offered before the samples' own.
  const std::optional<ui::GridExportChoice> choice =
      ui::gridExportDialog(owner, q(std::filesystem::path(stem).replace_extension(".tif").string()),
                           s.exportCrs.isEmpty() ? samplesLabel : s.exportCrs);
  if (!choice) return;
  // The choice counts as the samples' own when the text comes back equal to their label. Their
  // full definition is then used as it is, without reading the label back. Samples without a
  // system never match, so an empty choice does not pass for one of theirs.
  const bool samplesOwn = !samplesCrs.empty() && choice->crs == samplesLabel;
  // Choosing the samples' own system does not replace the remembered one, which is offered again
  // next time.
  if (!samplesOwn) s.exportCrs = choice->crs;
  const std::string crs = samplesOwn              ? samplesCrs
                          : choice->crs.isEmpty() ? std::string()
                                                  : crsWktFromUserText(choice->crs.toStdString());
  const Raster raster = make(crs);
  const std::vector<std::string> warnings =
      exportGrid(choice->path.toStdString(), choice->driver.toStdString(), raster);
  // GDAL's warnings (an ASCII grid of cells that are not square, ...) reach the user.
  if (!warnings.empty()) {
    std::string text = "The grid was written, with warnings:";
    for (const std::string& w : warnings) {
      std::cerr << choice->path.toStdString() << ": " << w << std::endl;
      text += "\n" + w;
    }
    ui::infoBox(owner, QStringLiteral("Export grid"), q(excerpt(text, 2000)));
  }
  f.setReadout(fmt::format("Exported to {}{}", excerpt(choice->path.toStdString(), 200),
                           warnings.empty() ? "" : " (with warnings)"));
}

void exportNodeGrid(int fignumber, const std::string& stem, const std::string& samplesCrs,
                    const GridGeometry& geometry, const KrigingNodes& nodes, const Grid& grid) {
  exportThroughDialog(fignumber, stem, samplesCrs,
                      [&](const std::string& crs) { return krigingRaster(geometry, nodes, grid, crs); });
}

}  // namespace

void save_grid_grx(const std::string& filename, const Grid& grid, const GridTexts& t) {
  // Building the text stays outside the try block: a fault in the entries goes to the caller, and
  // only a failed write is handled here. As that error is not passed on, a kriging run whose
  // variance file cannot be written still draws and saves its estimates.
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

// The one slot shared by the five operations is what allows only one of them to run at a time.
LongRunSlot& estimationSlot() {
  static LongRunSlot slot;
  return slot;
}

// These must equal the object names of the panel's buttons, since estimationRun() finds the
// buttons by them. A new estimation needs its button here to be disabled during the other runs.
constexpr const char* kEstimationButtons[] = {"Inv. Dist. Weighted", "Ordinary Kriging", "OK Validation",
                                              "OK Cross Validation", "Simulation"};

LongRunOptions estimationRun(const char* button, const QString& what) {
  LongRunOptions o;
  o.title = QString::fromLatin1(button);
  o.what = what;
  if (!state().panels) return o;
  // The running operation's own button stays enabled, so that pressing it can bring the progress
  // window forward. The string_view compares the characters, where two plain pointers would
  // compare addresses.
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
    // Entries that give no valid geometry throw here and leave `nodes` empty, so the line reads
    // just "from 2,000 samples".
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

// The mask a run was clipped by, in its samples' system, for the outline; none without one.
std::optional<Mask> runMask(const PredictionSettings& p, const std::string& samplesCrsWkt) {
  if (p.maskPath.empty()) return std::nullopt;
  try {
    // The mask is read again in the system of the samples, so that its rings lie in the same
    // coordinates as the map they are drawn on.
    return readMask(p.maskPath, p.maskLayer, samplesCrsWkt);
  } catch (const Error& e) {
    // Changed since the run read it: the maps are shown without the outline.
    std::cerr << e.what() << std::endl;
    return std::nullopt;
  }
}

// True when an estimation is running: its progress window is raised instead.
bool estimationRunning() {
  // Each operation asks this before it opens a dialog or reads a file, so a second press has no
  // other effect than showing the running one.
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
  // The first function computes and the second receives the result. The capture `command` is
  // evaluated at this call, before the run, so it holds the settings the run started with even if
  // the entries are edited meanwhile.
  runLong<IdwRun>(
      estimationSlot(),
      estimationRun("Inv. Dist. Weighted", QStringLiteral("Inverse distance weighting ") + gridLine(p)),
      [p](Progress& progress) { return computeIdw(p, progress.callback()); },
      [p, command = resultCommand("idw")](IdwRun& run) {
        std::optional<Mask> mask = runMask(p, run.crsWkt);
        plot_grid(6, run.grid, run.samples, p.grid, {}, {}, mask ? &*mask : nullptr);
        offerCopyCommand(6, command);
        // Moved only after the drawing, which uses a pointer into this optional.
        state().lastGrids.idwMask = std::move(mask);
        save_grid_grx(run.fileName, run.grid, p.grid);
        // This must come last, because the move empties the run whose grid, samples and file name
        // are used above.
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
  // The model is read once here and copied into the run, so saving another one during the run does
  // not change a result under way.
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  runLong<KrigingRun>(
      estimationSlot(), estimationRun("Ordinary Kriging", QStringLiteral("Kriging ") + gridLine(p)),
      [p, m = *model](Progress& progress) { return computeKriging(p, m, progress.callback()); },
      [p, m = *model, command = resultCommand("krige")](KrigingRun& run) {
        // The variance is the transformed values' kriging variance; an indicator model's estimate
        // a probability.
        std::optional<Mask> mask = runMask(p, run.crsWkt);
        const Mask* outline = mask ? &*mask : nullptr;
        // Both figures are raised as they are drawn, so with the variance first, the estimates
        // come to the front after it.
        plot_grid(8, run.grids.variance, run.samples, p.grid, {}, varianceLabel(run.transform), outline);
        offerCopyCommand(8, command);
        save_grid_grx(kKrigingVarianceFile, run.grids.variance, p.grid);
        // An empty text leaves the bar at plot_grid()'s "estimate". For a continuous indicator
        // with the cutoff 2.5 it reads "probability z1 <= 2.5"; any other indicator is labelled
        // with the probability of the class.
        const std::string bar = !run.indicator ? std::string()
                                : m.type == kTypeIndicatorContinuous
                                    ? "probability z1 <= " + m.cutoff.value_or("")
                                    : std::string("probability of the class");
        plot_grid(7, run.grids.estimate, run.samples, p.grid, {}, bar, outline);
        offerCopyCommand(7, command);
        save_grid_grx(kKrigingEstimateFile, run.grids.estimate, p.grid);
        AppState& s = state();
        // From here on `run` is empty, so the kept copy is used below. The maps of the previous
        // kriging are cleared before drawRiskMaps() starts from the new result, so that none of
        // them stays beside estimates it was not made from.
        s.lastGrids.kriging = std::move(run);
        s.lastGrids.krigingTexts = p.grid;
        s.lastGrids.krigingMask = std::move(mask);
        s.lastGrids.maps.clear();
        s.lastGrids.krigingCommand = command;
        drawRiskMaps(*s.lastGrids.kriging, p.grid);
      });
}

namespace {

// The drift rasters of the settings, read and checked against the samples' system before a run.
std::shared_ptr<const std::vector<DriftRaster>> driftRasters(const PredictionSettings& p,
                                                             const std::string& samplesCrsWkt) {
  // The rasters are read before the run starts, so a bad file is reported without a progress
  // window. The shared pointer keeps them alive for the run without copying their values.
  auto drifts = std::make_shared<const std::vector<DriftRaster>>(readDriftRasters(p.driftPaths));
  checkDriftSystems(*drifts, samplesCrsWkt, p.samplePath);
  return drifts;
}

}  // namespace

void valid() {
  if (estimationRunning()) return;
  AppState& s = state();
  const std::string validationPath =
      ui::openSampleFileDialog(s.master, QStringLiteral("Select the validation input file")).toStdString();
  if (!fileExists(validationPath)) {
    ui::errorBox(s.master, kError, QStringLiteral("Could not read csv file of validation samples"));
    return;
  }
  const PredictionSettings p = readPredictionSettings();
  const std::optional<LocatedPoints> read =
      estimationSamples(p, QStringLiteral("Could not read csv valid file of samples"));
  if (!read) return;
  // The validation file is read with the samples' options and coordinate system, so that both sets
  // of points can be compared and their distances measured in one system.
  auto validation = std::make_shared<const PointSet>(
      readValidationPoints(validationPath, p.sampleOptions, read->crsWkt).points);
  auto samples = std::make_shared<const PointSet>(read->points);
  // Everything a run needs is checked before it starts: a failure shows its box and no window.
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  const Anisotropy anisotropy = anisotropyFromEntries(p.factor, p.azimuth);
  const std::optional<double> mean = simpleKrigingMean(p.mean);
  // The kriging works at the points as they were read, while the result text and the saved tables
  // use these, prepared from them with the model.
  auto compared = std::make_shared<const PointSet>(comparedPoints(*validation, *model));
  auto drifts = driftRasters(p, read->crsWkt);
  runLong<PointPredictions>(
      estimationSlot(),
      estimationRun("OK Validation", QStringLiteral("Kriging %1 validation points from %2 samples")
                                         .arg(groupedCount(static_cast<long long>(validation->size())),
                                              groupedCount(static_cast<long long>(samples->size())))),
      [samples, validation, m = *model, anisotropy, mean, drifts](Progress& progress) {
        return validationKriging(*samples, m, anisotropy, *validation, progress.callback(), std::nullopt,
                                 mean, *drifts);
      },
      [samples, compared, samplePath = p.samplePath, validationPath,
       command = resultCommand("validate", validationPath)](PointPredictions& r) {
        const ui::TextWindow w =
            resultWindow(QStringLiteral("OK Validation"),
                         validationText(samplePath, *samples, validationPath, *compared, r.predicted));
        // The order of these two calls matters: offerCopyCommand() joins the row of buttons if it
        // finds one and would otherwise make its own. The validation file is passed because the
        // saved points are its points.
        addSaveCsvButton(w, *compared, r, validationPath);
        offerCopyCommand(w, command);
      });
}

void crossvalid() {
  if (estimationRunning()) return;
  const PredictionSettings p = readPredictionSettings();
  const std::optional<LocatedPoints> read =
      estimationSamples(p, QStringLiteral("Could not read csv file of samples"));
  if (!read) return;
  auto samples = std::make_shared<const PointSet>(read->points);
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  const std::optional<double> mean = simpleKrigingMean(p.mean);
  // The samples play both parts here: each is estimated from the others and then compared with its
  // own value. With 2,000 samples the progress line therefore names "the other 1,999".
  auto compared = std::make_shared<const PointSet>(comparedPoints(*samples, *model));
  auto drifts = driftRasters(p, read->crsWkt);
  runLong<PointPredictions>(
      estimationSlot(),
      estimationRun("OK Cross Validation",
                    QStringLiteral("Kriging each of %1 samples from the other %2")
                        .arg(groupedCount(static_cast<long long>(samples->size())),
                             groupedCount(static_cast<long long>(samples->size()) - 1))),
      [samples, m = *model, a = anisotropyFromEntries(p.factor, p.azimuth), mean,
       drifts](Progress& progress) {
        return crossValidationKriging(*samples, m, a, {}, std::nullopt, progress.callback(), mean, *drifts);
      },
      [compared, samplePath = p.samplePath, command = resultCommand("crossvalidate")](PointPredictions& r) {
        const ui::TextWindow w = resultWindow(QStringLiteral("OK Cross Validation"),
                                              crossValidationText(samplePath, *compared, r.predicted));
        // The points written are the samples themselves, so their own file gives the coordinate
        // system.
        addSaveCsvButton(w, *compared, r, samplePath);
        offerCopyCommand(w, command);
      });
}

namespace {

// Realisations kept for figure 10: as many as fit in this many values (512 MB).
constexpr std::size_t kKeptRealisationValues = std::size_t{64} << 20;

// A whole number of an entry from `low` to `high`; SettingsError naming the entry otherwise.
std::int64_t wholeEntry(const std::string& t, const char* what, std::int64_t low, std::int64_t high) {
  const double v = toReal(t, what);
  // The range test is written as a negation because a NaN fails both comparisons and is refused
  // that way. The floor test then turns away fractions such as 2.5.
  if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high)) || v != std::floor(v))
    throw SettingsError(
        fmt::format("{}: '{}' is not a whole number from {} to {}", what, excerpt(t, 40), low, high));
  return static_cast<std::int64_t>(v);
}

void showRealisation(std::size_t index);
void showSimulationMap(std::size_t index);

// What the computing function hands to the finishing one. `summary` stays unset if no realisation
// was produced; `kept` holds the first ones in the order they were made, and may hold fewer than
// the summary has counted.
struct SimulationResult {
  SimulationRun run;
  std::optional<SimulationSummary> summary;
  std::vector<std::vector<double>> kept;
};

void showRealisation(std::size_t index) {
  std::optional<SimulationShown>& sim = state().lastGrids.simulation;
  // The paging actions keep the index and count of the drawing that offered them. A later run may
  // have kept fewer realisations, and an index beyond its end is ignored here.
  if (!sim || index >= sim->kept.size()) return;
  sim->shownRealisation = index;
  const Grid grid{sim->nodes.ys.size(), sim->nodes.xs.size(), sim->kept[index]};
  plot_grid(kRealisationFigure, grid, sim->samples, sim->texts, "realisation", "value",
            sim->mask ? &*sim->mask : nullptr);
  figure::Figure f = figure::select(kRealisationFigure);
  const std::size_t n = sim->kept.size();
  if (n > 1) {
    // Adding n before subtracting 1 keeps the unsigned index from going below zero: of 5, the one
    // before index 0 is (0 + 5 - 1) % 5 = 4, and the one after 4 is 0. Each drawing offers the
    // actions again, so that they start from the index now shown.
    f.addAction("previousrealisation", "Previous realisation",
                [index, n] { guarded([&] { showRealisation((index + n - 1) % n); }); });
    f.addAction("nextrealisation", "Next realisation",
                [index, n] { guarded([&] { showRealisation((index + 1) % n); }); });
  }
  // The readout names the full number too when only part was kept, as in "Realisation 1 of the
  // first 171 kept of 200".
  const bool all = static_cast<std::int64_t>(n) == sim->total;
  const std::string which =
      all ? fmt::format("Realisation {} of {}", index + 1, n)
          : fmt::format("Realisation {} of the first {} kept of {}", index + 1, n, sim->total);
  // Above the map too: a narrow window's toolbar may fold its readout away.
  f.setTitle(which);
  f.setReadout(which);
}

void showSimulationMap(std::size_t index) {
  std::optional<SimulationShown>& sim = state().lastGrids.simulation;
  if (!sim || index >= sim->maps.size()) return;
  sim->shownMap = index;
  const RiskMap& m = sim->maps[index];
  plot_grid(kSimulationMapFigure, m.grid, sim->samples, sim->texts, m.name, m.bar,
            sim->mask ? &*sim->mask : nullptr);
  figure::Figure f = figure::select(kSimulationMapFigure);
  const std::size_t n = sim->maps.size();
  // Paging is offered without a test of the count, because simulation() always stores the mean and
  // the variance, which makes at least two maps.
  f.addAction("previousmap", "Previous map",
              [index, n] { guarded([&] { showSimulationMap((index + n - 1) % n); }); });
  f.addAction("nextmap", "Next map", [index, n] { guarded([&] { showSimulationMap((index + 1) % n); }); });
  f.setReadout(fmt::format("Map {} of {}: {} of {} realisations", index + 1, n, m.name, sim->total));
}

}  // namespace

void simulation() {
  if (estimationRunning()) return;
  AppState& s = state();
  const PredictionSettings p = readPredictionSettings();
  if (!fileExists(p.samplePath)) {
    ui::errorBox(s.master, kError, QStringLiteral("Could not read csv file of samples"));
    return;
  }
  SimulationOptions o;
  // All entries and thresholds are read before the run, so a faulty one is reported before any
  // computing and the earlier results stay on show.
  o.realisations = wholeEntry(text(s.entryrealisations), "Realisations", 1, 1000000);
  o.neighbours = wholeEntry(text(s.entrysimneighbours), "Neighbours", 1, 100000);
  // The upper limit is the largest 32-bit unsigned number, so the cast loses nothing.
  o.seed = static_cast<std::uint32_t>(wholeEntry(text(s.entryseed), "Seed", 0, 4294967295LL));
  const std::vector<double> thresholds =
      numberList(s.mapThresholds.toStdString(), "Probability above thresholds");
  const std::optional<FittedModel> model = savedModel();
  if (!model) return;
  // A model the simulation cannot follow is told before anything starts.
  checkSimulationModel(*model, kModelFileName);
  runLong<SimulationResult>(
      estimationSlot(),
      estimationRun(
          "Simulation",
          QStringLiteral("%1 realisations of ").arg(groupedCount(static_cast<long long>(o.realisations))) +
              gridLine(p)),
      [p, m = *model, o, thresholds](Progress& progress) {
        SimulationResult r;
        std::size_t keep = 0;
        r.run = computeSimulation(
            p, m, o,
            [&](std::int64_t, const std::vector<double>& values) {
              // The summary is made on the first realisation because it needs the size of the
              // grid, and the run's own nodes are only returned at the end. The size is worked out
              // from the same entries.
              if (!r.summary) {
                const GridGeometry g = gridGeometry(p.grid);
                const KrigingNodes nodes = krigingNodes(g);
                r.summary.emplace(nodes.ys.size(), nodes.xs.size(), thresholds);
                // This is how many whole realisations fit in the space set aside. A grid of 625 x
                // 625 has 390,625 values, and 67,108,864 / 390,625 gives 171. A grid with more
                // values than the limit gives 0, so none is kept, though the maps are still made.
                keep = values.empty() ? 0 : kKeptRealisationValues / values.size();
              }
              // Each realisation goes into the summary, kept or not, so the mean, variance and
              // probabilities do not depend on the limit.
              r.summary->add(values);
              if (r.kept.size() < keep) r.kept.push_back(values);
            },
            progress.callback(), kModelFileName);
        return r;
      },
      [p, command = resultCommand("simulate")](SimulationResult& r) {
        // Without a single realisation there is nothing to draw, and the previous simulation stays
        // stored and shown.
        if (!r.summary) return;
        AppState& st = state();
        SimulationShown sim;
        sim.samples = std::move(r.run.samples);
        sim.crsWkt = r.run.crsWkt;
        sim.geometry = r.run.geometry;
        sim.nodes = std::move(r.run.nodes);
        sim.texts = p.grid;
        sim.total = r.summary->count();
        sim.kept = std::move(r.kept);
        sim.mask = runMask(p, sim.crsWkt);
        // The files the batch tool's simulate writes, and the maps of figure 11.
        sim.maps.push_back({kSimulationMeanFile, "mean of the realisations", "mean", r.summary->mean()});
        sim.maps.push_back(
            {kSimulationVarianceFile, "variance of the realisations", "variance", r.summary->variance()});
        // The probability maps follow the mean and the variance, one for each threshold in the
        // summary's order, so the map of threshold k stands at index k + 2.
        for (std::size_t k = 0; k < r.summary->thresholds().size(); ++k) {
          const double c = r.summary->thresholds()[k];
          sim.maps.push_back({simulationExceedanceFileName(c), fmt::format("probability above {}", c),
                              "probability", r.summary->probability(k)});
        }
        // The files are written while `sim` still holds the maps; the next step moves them away.
        for (const RiskMap& m : sim.maps) save_grid_grx(m.fileName, m.grid, p.grid);
        // The result must be stored before the two calls that show it, since they read it from the
        // state and take only an index.
        st.lastGrids.simulation = std::move(sim);
        // Index 2 is the first probability map. Without thresholds there are only two maps, and
        // the mean at index 0 is shown.
        showSimulationMap(st.lastGrids.simulation->maps.size() > 2 ? 2 : 0);
        showRealisation(0);
        offerCopyCommand(kSimulationMapFigure, command);
        offerCopyCommand(kRealisationFigure, command);
      });
}

}  // namespace tarvolin::app
