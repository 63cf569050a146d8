// Saving figures: PNG at a chosen size, SVG and PDF, and the dialogs the save buttons ask.
#include <qcustomplot.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QMessageBox>
#include <QSpinBox>
#include <QSvgGenerator>
#include <cmath>

#include "platform/errors.h"
#include "platform/figure/window.h"

namespace tarvolin::figure {
namespace {

// Limits both the size dialog and checkImageSize(), so the dialog cannot offer a size that
// render() refuses. At 4 bytes per pixel the largest image takes 400 MB.
constexpr int kMaxSide = 10000;
// askPath has no parameter for this, so askSave() leaves the flag on the parent window for the
// dialog to read.
const char* const kPngOnly = "figurePngOnly";  // a window property: its views save as PNG only

std::string defaultAskPath(QWidget* parent, const std::string& suggested) {
  const bool pngOnly = parent && parent->property(kPngOnly).toBool();
  QString filter;
  QString path = QFileDialog::getSaveFileName(
      parent, "Save the figure", QString::fromStdString(suggested),
      pngOnly ? "PNG image (*.png)" : "PNG image (*.png);;SVG image (*.svg);;PDF document (*.pdf)", &filter);
  // An empty path tells askSave() that the user cancelled.
  if (path.isEmpty()) return {};
  const QString suffix = QFileInfo(path).suffix().toLower();
  // An ending is added, not replaced: "plot.v2" with the SVG filter becomes "plot.v2.svg", and in
  // a PNG-only view "a.svg" becomes "a.svg.png".
  if (suffix != "png" && (pngOnly || (suffix != "svg" && suffix != "pdf")))
    path += filter.startsWith("SVG") ? ".svg" : filter.startsWith("PDF") ? ".pdf" : ".png";
  return path.toStdString();
}

void defaultShowError(QWidget* parent, const std::string& message) {
  QMessageBox::critical(parent, "error", QString::fromStdString(message));
}

// Width and height in pixels, linked by the suggested proportions unless the box is unticked.
std::optional<ImageSize> defaultAskSize(QWidget* parent, ImageSize suggested) {
  QDialog dialog(parent);
  dialog.setWindowTitle("PNG image size");
  auto* form = new QFormLayout(&dialog);
  auto* width = new QSpinBox(&dialog);
  auto* height = new QSpinBox(&dialog);
  for (QSpinBox* box : {width, height}) {
    box->setRange(1, kMaxSide);
    box->setSuffix(" pixels");
  }
  width->setObjectName("widthBox");
  height->setObjectName("heightBox");
  // Set before the boxes are linked, so neither value is recomputed from the other.
  width->setValue(suggested.width);
  height->setValue(suggested.height);
  auto* keep = new QCheckBox("Keep the window's proportions", &dialog);
  keep->setObjectName("keepProportions");
  keep->setChecked(true);
  // Height per width, 0.75 for 800 x 600. Falling back to 1 avoids a division by 0 here and in 1 /
  // ratio.
  const double ratio = suggested.width > 0 && suggested.height > 0
                           ? static_cast<double>(suggested.height) / suggested.width
                           : 1.0;
  // setValue() makes the other box signal in turn. Without this guard rounding would come back: at
  // 0.75, typing width 802 sets height 602, which would change the width to 803.
  bool linking = false;
  auto link = [&](QSpinBox* from, QSpinBox* to, double factor) {
    // `to` and `factor` are copied because they end with the call to link; keep and linking are
    // locals that live until the dialog has closed.
    QObject::connect(from, &QSpinBox::valueChanged, &dialog, [&, to, factor](int v) {
      if (!keep->isChecked() || linking) return;
      linking = true;
      to->setValue(std::clamp(static_cast<int>(std::lround(v * factor)), 1, kMaxSide));
      linking = false;
    });
  };
  link(width, height, ratio);
  link(height, width, 1 / ratio);
  form->addRow("Width:", width);
  form->addRow("Height:", height);
  form->addRow(keep);
  auto* note = new QLabel("Text and lines grow with the image, as in a larger copy of the window.", &dialog);
  note->setWordWrap(true);
  form->addRow(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return ImageSize{width->value(), height->value()};
}

}  // namespace

SaveDialogs& saveDialogs() {
  static SaveDialogs d{defaultAskPath, defaultShowError, defaultAskSize};
  return d;
}

void setSaveDialogs(SaveDialogs dialogs) {
  // An empty function restores the default, so the three entries can be called without a test.
  saveDialogs().askPath = dialogs.askPath ? std::move(dialogs.askPath) : defaultAskPath;
  saveDialogs().showError = dialogs.showError ? std::move(dialogs.showError) : defaultShowError;
  saveDialogs().askSize = dialogs.askSize ? std::move(dialogs.askSize) : defaultAskSize;
}

void checkImageSize(ImageSize size) {
  if (size.width < 1 || size.height < 1 || size.width > kMaxSide || size.height > kMaxSide)
    throw Error("an image must be 1 to " + std::to_string(kMaxSide) + " pixels wide and high, not " +
                std::to_string(size.width) + " x " + std::to_string(size.height));
}

// Returns nothing if either dialog is cancelled or the ending is refused. parent must not be null,
// as the property is set on it.
std::optional<SaveRequest> askSave(QWidget* parent, int number, ImageSize suggested, bool pngOnly) {
  parent->setProperty(kPngOnly, pngOnly);
  SaveRequest r;
  r.path = saveDialogs().askPath(parent, "Figure_" + std::to_string(number) + ".png");
  if (r.path.empty()) return std::nullopt;
  const bool png = QFileInfo(QString::fromStdString(r.path)).suffix().toLower() == "png";
  // Checked again because a replaced askPath need not heed the window property.
  if (!png && pngOnly) {
    saveDialogs().showError(parent,
                            "This view is saved as a PNG image only: '" + r.path + "' does not end in .png");
    return std::nullopt;
  }
  if (png) {
    // Only PNG asks for a size; for SVG and PDF it stays empty.
    r.size = saveDialogs().askSize(parent, suggested);
    if (!r.size) return std::nullopt;
  }
  return r;
}

QImage FigureWindow::render(ImageSize size) {
  checkImageSize(size);
  ensureLayout();  // a figure never shown has its size only once laid out
  const QSize canvas = plot->size();
  // Laid out at the window's size stretched to the image's proportions, then scaled to it.
  const double scale = std::min(static_cast<double>(size.width) / std::max(1, canvas.width()),
                                static_cast<double>(size.height) / std::max(1, canvas.height()));
  // For an 800 x 600 window and a 1600 x 900 image the scale is min(2, 1.5) = 1.5, so the layout
  // is 1067 x 600: wider than the window, not distorted.
  const int w = std::max(1, static_cast<int>(std::lround(size.width / scale)));
  const int h = std::max(1, static_cast<int>(std::lround(size.height / scale)));
  QImage image(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    throw Error("there is not enough memory for an image of " + std::to_string(size.width) + " x " +
                std::to_string(size.height) + " pixels");
  // A new QImage holds undefined pixels until it is filled.
  image.fill(Qt::white);
  QCPPainter painter(&image);
  // Cosmetic pens keep their pixel width under scaling and would look too thin in an enlarged
  // image.
  if (scale > 1) painter.setMode(QCPPainter::pmNonCosmetic);
  // Each direction has its own factor because w and h were rounded; this way the layout fills the
  // image to its edges.
  painter.scale(static_cast<double>(size.width) / w, static_cast<double>(size.height) / h);
  plot->toPainter(&painter, w, h);
  painter.end();
  // toPainter() laid the plot out at w x h, so the window must be laid out again if that was not
  // its own size.
  if (QSize(w, h) != canvas) plot->replot(QCustomPlot::rpImmediateRefresh);  // the window's layout again
  return image;
}

void FigureWindow::save(const std::string& path, std::optional<ImageSize> size) {
  ensureLayout();  // a figure never shown has its size only once laid out
  const QString file = QString::fromStdString(path);
  const QString suffix = QFileInfo(file).suffix().toLower();
  bool ok = false;
  if (suffix == "png") {
    // Without a size the PNG takes the window's current one.
    ok = size ? render(*size).save(file, "PNG") : plot->toPixmap().save(file, "PNG");
  } else if (suffix == "pdf") {
    ok = plot->savePdf(file);
  } else if (suffix == "svg") {
    // The drawing goes to memory first, so an existing file is truncated only after painting has
    // ended.
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(plot->size());
    // The same size for both makes one SVG unit one pixel of the window.
    svg.setViewBox(QRect(QPoint(0, 0), plot->size()));
    svg.setTitle(windowTitle());
    QCPPainter painter;
    if (painter.begin(&svg)) {
      plot->toPainter(&painter, plot->width(), plot->height());
      painter.end();
      QFile out(file);
      // A partial write counts as failure and reaches the FileError below.
      ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(buffer.data()) == buffer.size();
    }
  } else {
    throw Error("cannot save a figure as '" + path + "': the name must end in .png, .svg or .pdf");
  }
  if (!ok) throw FileError("could not write the figure to '" + path + "'");
}

void FigureWindow::askAndSave() {
  runHandler(number, "Save", [this] {
    const QSize canvas = canvasSize();
    const std::optional<SaveRequest> r = askSave(this, number, {canvas.width(), canvas.height()}, false);
    if (!r) return;
    // Errors from save() are shown to the user here and do not travel on to runHandler().
    try {
      save(r->path, r->size);
    } catch (const std::exception& e) {
      saveDialogs().showError(this, e.what());
    }
  });
}

}  // namespace tarvolin::figure
