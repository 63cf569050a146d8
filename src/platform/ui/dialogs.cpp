/*
 * Shows the program's file choosers, forms and message boxes, or answers in their place from an
 * installed script. The functions that would open a window look at the shared pointer gScript
 * first: when it is set, they record a ShownBox, take the next answer from the queue for that kind
 * of box where one is needed, and build no widget. Without a script the dialog runs modally, and
 * its widgets are read once it is accepted. A cancelled dialog and an empty queue give the same
 * result: an empty string, nullopt or false.
 */
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace tarvolin::ui {
namespace {
// Borrowed, not owned: nothing here deletes it. It has no lock, in keeping with Qt widgets, which
// may be used only from the GUI thread.
DialogScript* gScript = nullptr;

// Falls back to parent when the application has no active window or the active one is hidden,
// since a box should not hang on a window the user cannot see.
QWidget* boxParent(QWidget* parent) {
  QWidget* active = QApplication::activeWindow();
  return active && active->isVisible() ? active : parent;
}
}  // namespace

// Keeps the order in which the errors were shown, repeats included; titles are left out.
QStringList DialogScript::errorTexts() const {
  QStringList out;
  for (const ShownBox& b : shown)
    if (b.kind == ShownBox::Error) out << b.text;
  return out;
}

void setDialogScript(DialogScript* script) { gScript = script; }
DialogScript* dialogScript() { return gScript; }

namespace {

// A file to open, chosen in the dialog or taken from the script.
QString openFileDialog(QWidget* parent, const QString& title, const QString& filter) {
  // Recorded before the queue is looked at, so a dialog answered as cancelled still appears in
  // shown. The sample, mask, study and raster dialogs draw on the same queue, so a script must
  // list its paths in the order the dialogs open.
  if (gScript) {
    gScript->shown.push_back({ShownBox::FileDialog, title, QString()});
    if (gScript->files.empty()) return QString();
    // Copied before pop_front, which destroys the element that front refers to.
    QString path = gScript->files.front();
    gScript->files.pop_front();
    return path;
  }
  return QFileDialog::getOpenFileName(parent, title, QDir::currentPath(), filter);
}

}  // namespace

// Qt splits the filter text at ";;" and starts with the first entry, so the order here decides
// what the user sees listed at first.
QString openSampleFileDialog(QWidget* parent, const QString& title) {
  return openFileDialog(parent, title,
                        QStringLiteral(".csv files (*.csv);;point layers (*.gpkg *.shp *.geojson *.json "
                                       "*.fgb);;all files (*.*)"));
}

QString openMaskFileDialog(QWidget* parent) {
  return openFileDialog(
      parent, QStringLiteral("Select the mask file"),
      QStringLiteral("polygon layers (*.gpkg *.shp *.geojson *.json *.fgb);;all files (*.*)"));
}

QString openStudyFileDialog(QWidget* parent) {
  return openFileDialog(parent, QStringLiteral("Open Study"),
                        QStringLiteral("Tarvolin studies (*.json);;all files (*.*)"));
}

QString openRasterFileDialog(QWidget* parent) {
  return openFileDialog(
      parent, QStringLiteral("Select the drift raster"),
      QStringLiteral("rasters (*.tif *.tiff *.asc *.img *.vrt *.nc *.grd);;all files (*.*)"));
}

std::optional<GridExportChoice> gridExportDialog(QWidget* parent, const QString& suggested,
                                                 const QString& crs) {
  if (gScript) {
    // The suggested name goes into the record, so a test can check what the dialog would have
    // offered.
    gScript->shown.push_back({ShownBox::FileDialog, QStringLiteral("Export grid"), suggested});
    if (gScript->exports.empty()) return std::nullopt;
    GridExportChoice c = gScript->exports.front();
    gScript->exports.pop_front();
    return c;
  }
  // These texts are also compared with the selected filter below, so the filters and the
  // comparisons must share them.
  const QString tiff = QStringLiteral("GeoTIFF (*.tif)"), ascii = QStringLiteral("ASCII grid (*.asc)");
  // A relative name is placed in the working directory; QDir::filePath returns an absolute path
  // unchanged.
  QFileDialog d(parent, QStringLiteral("Export grid"), QDir::current().filePath(suggested));
  d.setOption(QFileDialog::DontUseNativeDialog);  // room for the coordinate system field
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setNameFilters({tiff, ascii});
  auto* crsEdit = new QLineEdit(crs, &d);
  crsEdit->setPlaceholderText(QStringLiteral("optional, for example EPSG:28992"));
  // The cast checks that Qt's own dialog is laid out as a grid before a row is added under it.
  // Were it not, the field would get no row, but its starting text would still be returned.
  if (auto* grid = qobject_cast<QGridLayout*>(d.layout())) {
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(QStringLiteral("Coordinate system:"), &d), row, 0);
    grid->addWidget(crsEdit, row, 1);
  }
  // Keeps the extension added to a bare name in step with the chosen format.
  QObject::connect(&d, &QFileDialog::filterSelected, &d,
                   [&d, tiff](const QString& f) { d.setDefaultSuffix(f == tiff ? "tif" : "asc"); });
  // The signal comes only when the filter changes, so the suffix for the first filter, GeoTIFF, is
  // set by hand.
  d.setDefaultSuffix(QStringLiteral("tif"));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = d.selectedFiles().front();
  // A typed .asc or .tif wins over the filter: map.asc is written as an ASCII grid even under the
  // GeoTIFF filter. For other endings the filter decides, so map.dat under the ASCII filter gives
  // AAIGrid.
  const bool asc =
      path.endsWith(QStringLiteral(".asc"), Qt::CaseInsensitive) ||
      (!path.endsWith(QStringLiteral(".tif"), Qt::CaseInsensitive) && d.selectedNameFilter() == ascii);
  return GridExportChoice{path, asc ? QStringLiteral("AAIGrid") : QStringLiteral("GTiff"),
                          crsEdit->text().trimmed()};
}

// The lists come back as typed, apart from trimmed ends. Nothing here checks that they hold
// numbers, so that is left to the caller.
std::optional<RiskMapsChoice> riskMapsDialog(QWidget* parent, const RiskMapsChoice& current) {
  if (gScript) {
    // Thresholds "500, 1000" and quantiles "0.1" are recorded as "500, 1000; 0.1".
    gScript->shown.push_back(
        {ShownBox::Form, QStringLiteral("Maps"), current.thresholds + "; " + current.quantiles});
    if (gScript->maps.empty()) return std::nullopt;
    RiskMapsChoice c = gScript->maps.front();
    gScript->maps.pop_front();
    return c;
  }
  // The dialog lives on the stack and owns the widgets created with new below, so both returns
  // free them.
  QDialog d(parent);
  // The widget pointers are local; object names let code outside this function find the widgets
  // with findChild.
  d.setObjectName(QStringLiteral("riskMapsDialog"));
  d.setWindowTitle(QStringLiteral("Maps"));
  auto* form = new QFormLayout(&d);
  form->addRow(
      new QLabel(QStringLiteral("Maps drawn from the last kriging (figure 9), each list separated by "
                                "commas:"),
                 &d));
  auto* thresholds = new QLineEdit(current.thresholds, &d);
  thresholds->setObjectName(QStringLiteral("thresholds"));
  thresholds->setPlaceholderText(QStringLiteral("for example 500, 1000"));
  thresholds->setToolTip(
      QStringLiteral("A map of the probability that the attribute exceeds each threshold"));
  auto* quantiles = new QLineEdit(current.quantiles, &d);
  quantiles->setObjectName(QStringLiteral("quantiles"));
  quantiles->setPlaceholderText(QStringLiteral("for example 0.1, 0.9"));
  quantiles->setToolTip(QStringLiteral("A map of the attribute's quantile of each order, between 0 and 1"));
  form->addRow(QStringLiteral("Probability above thresholds:"), thresholds);
  form->addRow(QStringLiteral("Quantiles:"), quantiles);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  // Room for about thirty digits, measured in the dialog's font so that it follows the font size.
  thresholds->setMinimumWidth(d.fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30);
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return RiskMapsChoice{thresholds->text().trimmed(), quantiles->text().trimmed()};
}

std::optional<SampleLayerChoice> sampleLayerDialog(QWidget* parent, const QString& fileName,
                                                   const std::vector<SampleLayerInfo>& layers,
                                                   const SampleLayerChoice& current) {
  const QString title = QStringLiteral("Sample layer");
  if (gScript) {
    QStringList listed;
    // A file s.gpkg with the layer wells and its fields zn and cu is recorded as "s.gpkg; wells:
    // zn, cu".
    for (const SampleLayerInfo& l : layers) listed << l.name + ": " + l.fields.join(", ");
    gScript->shown.push_back({ShownBox::Form, title, fileName + "; " + listed.join("; ")});
    if (gScript->layers.empty()) return std::nullopt;
    SampleLayerChoice c = gScript->layers.front();
    gScript->layers.pop_front();
    return c;
  }
  const QString same = QStringLiteral("(same as Field)");
  QDialog d(parent);
  d.setObjectName(QStringLiteral("sampleLayerDialog"));
  d.setWindowTitle(title);
  auto* form = new QFormLayout(&d);
  form->addRow(new QLabel(QStringLiteral("The samples of %1:").arg(fileName), &d));
  auto* layer = new QComboBox(&d);
  layer->setObjectName(QStringLiteral("layer"));
  for (const SampleLayerInfo& l : layers) layer->addItem(l.name);
  auto* field = new QComboBox(&d);
  field->setObjectName(QStringLiteral("field"));
  auto* field2 = new QComboBox(&d);
  field2->setObjectName(QStringLiteral("field2"));
  auto* target = new QLineEdit(current.toCrs, &d);
  target->setObjectName(QStringLiteral("toCrs"));
  target->setPlaceholderText(QStringLiteral("empty: as they are; for example EPSG:32631"));
  target->setToolTip(
      QStringLiteral("A projected coordinate system in metres to move the samples into before "
                     "any computation (needed for samples in longitude and latitude)"));
  // Rebuilds both field lists for the layer at index. It captures the locals by reference, which
  // holds because it runs only while this function is still active, directly or from the signal
  // during exec.
  const auto fillFields = [&, same](int index) {
    field->clear();
    field2->clear();
    // Added before the index check, so entry 0 of this list means "same as Field" whatever the
    // layer. The result below relies on that position, not on the text.
    field2->addItem(same);
    // An empty combo box reports index -1, as when the file has no layers.
    if (index < 0 || index >= static_cast<int>(layers.size())) return;
    field->addItems(layers[index].fields);
    field2->addItems(layers[index].fields);
    // Looked up in the starting choice on each fill, so switching to another layer and back
    // restores those names, not a later pick. A name the layer lacks leaves the first entry
    // selected.
    const int f = field->findText(current.field), f2 = field2->findText(current.field2);
    if (f >= 0) field->setCurrentIndex(f);
    if (f2 > 0) field2->setCurrentIndex(f2);
  };
  // Connected after the layers are added, so the selection Qt makes on the first addItem does not
  // trigger a fill before the lists are ready.
  QObject::connect(layer, &QComboBox::currentIndexChanged, &d, fillFields);
  const int chosen = layer->findText(current.layer);
  layer->setCurrentIndex(chosen >= 0 ? chosen : 0);
  // setCurrentIndex sends no signal when the index stays the same, as with the first layer, so the
  // lists are filled by hand. If the signal did come, the second fill merely repeats the first,
  // because it starts by clearing.
  fillFields(layer->currentIndex());
  form->addRow(QStringLiteral("Layer"), layer);
  form->addRow(QStringLiteral("Field"), field);
  form->addRow(QStringLiteral("Field 2"), field2);
  form->addRow(QStringLiteral("Reproject to..."), target);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  target->setMinimumWidth(d.fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  // Entry 0 of Field 2 is returned as an empty string, not as its visible label.
  return SampleLayerChoice{layer->currentText(), field->currentText(),
                           field2->currentIndex() > 0 ? field2->currentText() : QString(),
                           target->text().trimmed()};
}

QString saveFileDialog(QWidget* parent, const QString& title, const QString& suggested,
                       const QString& filter) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::FileDialog, title, suggested});
    if (gScript->saves.empty()) return QString();
    QString path = gScript->saves.front();
    gScript->saves.pop_front();
    return path;
  }
  QFileDialog d(parent, title, QDir::current().filePath(suggested), filter);
  d.setAcceptMode(QFileDialog::AcceptSave);
  // Takes the default extension from the last pattern: "CSV table (*.csv)" leaves "csv)" after the
  // "*.", and chopping one character gives "csv". The filter must therefore end with the closing
  // bracket right after the extension.
  const qsizetype dot = filter.lastIndexOf(QStringLiteral("*."));
  if (dot >= 0) d.setDefaultSuffix(filter.mid(dot + 2).chopped(1));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().front();
}

// Under a script, parent is not used and the call returns at once; otherwise it blocks until the
// box is closed.
void errorBox(QWidget* parent, const QString& title, const QString& text) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::Error, title, text});
    return;
  }
  QMessageBox::critical(boxParent(parent), title, text);
}

void infoBox(QWidget* parent, const QString& title, const QString& text) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::Info, title, text});
    return;
  }
  QMessageBox::information(boxParent(parent), title, text);
}

bool yesNoBox(QWidget* parent, const QString& title, const QString& text) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::YesNo, title, text});
    // With no answer left the question counts as declined, so a script must queue a true for each
    // step it wants to go ahead.
    if (gScript->answers.empty()) return false;
    const bool yes = gScript->answers.front();
    gScript->answers.pop_front();
    return yes;
  }
  // Only an explicit Yes counts; closing the box in another way gives false.
  return QMessageBox::question(boxParent(parent), title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace tarvolin::ui
