#pragma once
// The program's dialogs and message boxes, behind one seam: the real Qt dialogs, or a script
// of answers that a test installs (every box shown is then recorded, and nothing blocks).
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace tarvolin::ui {

// "Select the input file" style dialog starting in the working directory, with the filters
// ".csv files" (*.csv) and "all files" (*.*). Returns the chosen path, or an empty text.
QString openSampleFileDialog(QWidget* parent, const QString& title);

// "Mask...": an open dialog for a polygon layer (GeoPackage, Shapefile, GeoJSON, FlatGeobuf),
// starting in the working directory. Returns the chosen path, or an empty text when cancelled.
// A script answers from its `files` like the sample file dialog.
QString openMaskFileDialog(QWidget* parent);

// "Drift raster...": an open dialog for a raster GDAL reads (GeoTIFF, ASCII grid, ...), starting in
// the working directory. Returns the chosen path, or an empty text when cancelled. A script
// answers from its `files`.
QString openRasterFileDialog(QWidget* parent);

// "Open Study...": an open dialog for a study file (*.json), starting in the working directory.
// Returns the chosen path, or an empty text when cancelled. A script answers from its `files`.
QString openStudyFileDialog(QWidget* parent);

// The boxes stand over the window the user is working in (the active window, for example an
// edit dialog or a figure), so that it stays in front when the box closes; over parent when no
// window of the program is active.
// An error-style box with a title, a text and one button.
void errorBox(QWidget* parent, const QString& title, const QString& text);
// The same with an information icon, for a confirmation of success.
void infoBox(QWidget* parent, const QString& title, const QString& text);
// A yes/no question box; true for yes.
bool yesNoBox(QWidget* parent, const QString& title, const QString& text);

// "Export grid...": where to write a grid, in which format (a GDAL driver's short name: "GTiff"
// for GeoTIFF, "AAIGrid" for the ASCII grid) and in which coordinate system (a text GDAL reads,
// such as "EPSG:28992"; empty for none).
struct GridExportChoice {
  QString path;
  QString driver;
  QString crs;
};
// A save dialog offering GeoTIFF (.tif) and ASCII grid (.asc), starting at `suggested`, with a
// field for the coordinate system filled with `crs`. Nothing when cancelled.
std::optional<GridExportChoice> gridExportDialog(QWidget* parent, const QString& suggested,
                                                 const QString& crs);
// A save dialog with a title, a starting name and one filter ("CSV table (*.csv)"); the chosen
// path with the filter's extension added when it has none, or an empty text when cancelled.
QString saveFileDialog(QWidget* parent, const QString& title, const QString& suggested,
                       const QString& filter);

// "Maps...": the thresholds and the quantile orders of the probability and quantile maps, each
// a comma-separated list as typed.
struct RiskMapsChoice {
  QString thresholds;
  QString quantiles;
};
// A dialog titled "Maps" with the two entries filled with `current`. Nothing when cancelled.
std::optional<RiskMapsChoice> riskMapsDialog(QWidget* parent, const RiskMapsChoice& current);

// The layer, fields and target system of a vector sample file: its layers, each with its
// numeric fields, and the choice made in the dialog titled "Sample layer".
struct SampleLayerInfo {
  QString name;
  QStringList fields;  // the layer's numeric fields, in its order
};
struct SampleLayerChoice {
  QString layer;
  QString field;
  QString field2;  // empty: the same as field
  QString toCrs;   // "Reproject to...": empty for none
};
// A dialog with "Layer", "Field", "Field 2" (first entry: the same as Field) and "Reproject
// to...", starting at `current` where its names exist. Nothing when cancelled.
std::optional<SampleLayerChoice> sampleLayerDialog(QWidget* parent, const QString& fileName,
                                                   const std::vector<SampleLayerInfo>& layers,
                                                   const SampleLayerChoice& current);

struct ShownBox {
  enum Kind { FileDialog, Error, Info, YesNo, Form } kind;
  QString title;
  QString text;
};

// Answers for tests. File dialogs take the next path (none left: cancelled); yes/no boxes the
// next answer (none left: no).
struct DialogScript {
  std::deque<QString> files;
  std::deque<GridExportChoice> exports;  // none left: cancelled
  std::deque<QString> saves;             // save dialogs' paths; none left: cancelled
  std::deque<bool> answers;
  std::deque<RiskMapsChoice> maps;       // "Maps..." answers; none left: cancelled
  std::deque<SampleLayerChoice> layers;  // "Sample layer" answers; none left: cancelled
  std::vector<ShownBox> shown;
  QStringList errorTexts() const;
};

// Installs a script (nullptr: back to the real dialogs). The caller keeps it alive.
void setDialogScript(DialogScript* script);
DialogScript* dialogScript();

}  // namespace tarvolin::ui
