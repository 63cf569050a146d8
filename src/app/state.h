#pragma once
// The one application state of a run: the structural-analysis data, the main window and its
// controls by name, and the shared text variables. Every operation reads the controls at the
// moment it runs.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/copycommand.h"
#include "app/structures.h"
#include "data/study.h"
#include "estimate/idw.h"
#include "estimate/krige.h"
#include "estimate/mask.h"
#include "model/fit.h"
#include "platform/figure/figure.h"
#include "structure/chart.h"
#include "structure/semivariogram.h"
#include "structure/varmap.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QWidget;

namespace tarvolin::ui {
class SliderWidget;
}

namespace tarvolin::app {

// A text shared by several choose-only boxes (the model name of the main window and of every
// edit dialog): choosing in one changes it everywhere.
class SharedText {
 public:
  QString get() const { return value_; }
  void set(const QString& v);
  // Binds a box: it shows the value now and writes back what the user chooses.
  void bind(QComboBox* box);

 private:
  QString value_;
  std::vector<QPointer<QComboBox>> boxes_;
};

// Press-drag-release beside click-move-click: where the press that took the held handle was.
// A release after the pointer moved at least the platform's drag distance from there drops
// the handle; a release without that movement keeps holding it.
struct DragGesture {
  std::optional<figure::Point> takenAt;  // widget pixels of the taking press; none when no press took
  bool releaseDrops(const figure::Point& releasePixel) const;
};

// A probability or quantile map of figure 9: its grid file's name, the figure's name for it,
// its colour bar's label and the grid.
struct RiskMap {
  std::string fileName, name, bar;
  Grid grid;
};

// The last simulation's realisations (those kept: as many as fit in the memory set aside for
// them) and its summary maps, for figures 10 and 11.
struct SimulationShown {
  PointSet samples;
  std::string crsWkt;
  GridGeometry geometry;
  KrigingNodes nodes;
  GridTexts texts;
  std::int64_t total = 0;                 // realisations simulated
  std::vector<std::vector<double>> kept;  // realisations 1 .. kept.size(), row-major
  std::vector<RiskMap> maps;              // mean, variance, then the probability maps
  std::size_t shownRealisation = 0, shownMap = 0;
  std::optional<Mask> mask;
};

// The grids of the last completed estimations, for "Export grid...".
struct LastGrids {
  std::optional<IdwRun> idw;
  std::optional<KrigingRun> kriging;
  GridTexts krigingTexts;     // the grid entries the kriging started with
  std::vector<RiskMap> maps;  // figure 9's, from that kriging
  GridTexts mapTexts;
  std::size_t shownMap = 0;
  // The masks the last estimations were clipped by, in their samples' system (their outlines
  // are drawn over the maps); none: not clipped.
  std::optional<Mask> idwMask, krigingMask;
  std::optional<SimulationShown> simulation;
  std::optional<ResultCommand> krigingCommand;  // what the last kriging was made from
};

struct AppState {
  Study study;
  // How the sample-file entry's file is read (a vector file's layer, fields and reprojection,
  // chosen in the "Sample layer" dialog); the study was read with the same at start.
  SampleOptions sampleOptions;
  SampleOptions studySampleOptions;  // those the samples of the semivariogram were read with

  QPointer<QMainWindow> master;
  QPointer<QWidget> panels;        // the five panels, inside the main window's scroll area
  QPointer<QWidget> wprintvarexp;  // report window
  QPointer<QPlainTextEdit> txtvarexp;

  SharedText vartype;
  SharedText varmodel;

  // Panel varcreate
  QPointer<QComboBox> comboboxVartype;
  QPointer<QLineEdit> entrycutoff;
  QPointer<QComboBox> comboboxPairs;      // "Pairs per lag": pairsPerLagChoices() in that order
  QPointer<QComboBox> comboboxTransform;  // "Transform": None, Logarithmic, Normal Score
  QPointer<QComboBox> comboboxTrend;      // "Trend": None, Linear, Quadratic
  QString driftPath;                      // "Drift raster...": the external drift; empty: none
  QPointer<QLabel> driftlabel;            // its file's name, or "No drift raster"
  QPointer<QPushButton> nodriftbutton;    // "No drift": clears it
  bool residualsShown = false;            // the chart's points are of residuals (its title says so)
  QPointer<ui::SliderWidget> w_nlags, w_incr, w_tol, w_dirang, w_tolang, w_bwang;

  // Panel varfit; the three model sliders are rebuilt by updatewvarfit, so look them up here
  // each time rather than keeping them.
  QPointer<QWidget> varfit;
  QPointer<QBoxLayout> varfitSliders;
  QPointer<QComboBox> comboboxModel;
  QPointer<ui::SliderWidget> w_ne, w_c0, w_rg;
  // "Smoothness" of a Matern model (built once, shown only while the model box shows Matern).
  QPointer<ui::SliderWidget> w_sm;
  // "Structures" (1 to 3) and "Structure" (the one the Model box and the sliders show); every
  // structure's controls (app/structures.h: the chosen one's entry is brought up to date from
  // the controls when read).
  QPointer<QSpinBox> spinStructures;
  QPointer<QComboBox> comboboxStructure;
  std::vector<StructureControls> structures;
  int chosenStructure = 0;
  QPointer<QCheckBox> fixNugget;
  // The last automatic fit and the slider values it set: its weighted sum of squares shows with
  // the chart while the model is still the fitted one.
  std::optional<ModelFit> lastFit;
  ModelParams lastFitSliders;

  // Drag state of the semivariogram chart (figure 1).
  ChartDrag chart;
  DragGesture chartGesture;
  std::optional<std::pair<double, double>> chartAxes;  // the chart's x and y axis ends, as last set
  // The semivariogram map (figure 5): the map, the image's half-width and the ellipse handles.
  SemivarMap semivar;
  double lim_fig5 = 0.0;
  EllipseState ellipse;
  DragGesture mapGesture;

  LastGrids lastGrids;
  QString exportCrs;  // the export dialog's coordinate system, kept for the run

  // Panel varpredict
  QPointer<QLineEdit> entrysamplename, entrybbxmin, entrybbxmax, entrybbymin, entrybbymax, entryresx,
      entryresy, entrynpts, entryradius, entryazmtangle, entryazmtfactor;
  QPointer<QLineEdit> entrymean;  // "Simple kriging, mean": empty for ordinary kriging
  QPointer<QLineEdit> entryrealisations, entrysimneighbours, entryseed;  // "Simulation"'s
  QString maskPath;                        // "Mask...": the polygon layer that clips the grids; empty: none
  QPointer<QLabel> masklabel;              // its file's name, or "No mask"
  QPointer<QPushButton> nomaskbutton;      // "No mask": clears it
  QPointer<QComboBox> comboboxDuplicates;  // "Duplicates": Keep, Mean, First, Refuse
  QPointer<QLabel> statusline;             // the main window's status line
  QString mapThresholds, mapQuantiles;     // the "Maps..." dialog's lists, kept for the run
};

// The model box's items: "Spherical", "Exponential", "Gaussian", "Circular", "Pentaspherical",
// "Matern", "All".
QStringList modelNames();
// The "Duplicates" box's items, in the order of Duplicates: "Keep", "Mean", "First", "Refuse".
QStringList duplicatesChoices();

// The "Pairs per lag" box's items and the pairs per lag of each: "All" (every pair, the
// default) and "1000, first in file order".
QStringList pairsPerLagChoices();
long pairsPerLagOf(int choice);

AppState& state();
// Starts a new run's state (tests start several in one process).
void resetState();

// The semivariogram controls as they stand, and the tolerance a run may have clamped.
VariogramControls readVariogramControls();
void storeVariogramControls(const VariogramControls& c);

}  // namespace tarvolin::app
