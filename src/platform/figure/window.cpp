#include "platform/figure/window.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSvgGenerator>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <map>

#include "platform/errors.h"
#include "platform/figure/plottables.h"

namespace tarvolin::figure {
namespace {

struct Entry {
  QPointer<QWidget> window;
  std::uint64_t serial = 0;
};
std::map<int, Entry>& registry() {
  static std::map<int, Entry> r;
  return r;
}
std::uint64_t nextSerial = 1;

constexpr std::pair<Qt::MouseButton, Button> kButtons[] = {{Qt::LeftButton, Button::Left},
                                                           {Qt::MiddleButton, Button::Middle},
                                                           {Qt::RightButton, Button::Right},
                                                           {Qt::BackButton, Button::Back},
                                                           {Qt::ForwardButton, Button::Forward}};

Button buttonOf(Qt::MouseButton b) {
  for (const auto& [qt, ours] : kButtons)
    if (qt == b) return ours;
  return Button::None;
}

Qt::MouseButton qtButton(Button b) {
  for (const auto& [qt, ours] : kButtons)
    if (ours == b) return qt;
  return Qt::NoButton;
}

std::string defaultAskPath(QWidget* parent, const std::string& suggested) {
  QString filter;
  QString path =
      QFileDialog::getSaveFileName(parent, "Save the figure", QString::fromStdString(suggested),
                                   "PNG image (*.png);;SVG image (*.svg);;PDF document (*.pdf)", &filter);
  if (path.isEmpty()) return {};
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != "png" && suffix != "svg" && suffix != "pdf")
    path += filter.startsWith("SVG") ? ".svg" : filter.startsWith("PDF") ? ".pdf" : ".png";
  return path.toStdString();
}

void defaultShowError(QWidget* parent, const std::string& message) {
  QMessageBox::critical(parent, "error", QString::fromStdString(message));
}

}  // namespace

// ---- registry

std::uint64_t registerWindow(int number, QWidget* w) {
  auto& r = registry();
  if (auto it = r.find(number); it != r.end() && it->second.window && it->second.window != w) {
    QWidget* old = it->second.window;
    r.erase(it);
    old->close();
  }
  const std::uint64_t serial = nextSerial++;
  r[number] = Entry{w, serial};
  return serial;
}

QWidget* openWindow(int number, std::optional<std::uint64_t> serial) {
  auto& r = registry();
  auto it = r.find(number);
  if (it == r.end() || !it->second.window) return nullptr;
  if (serial && *serial != it->second.serial) return nullptr;
  return it->second.window;
}

void forgetWindow(int number, std::uint64_t serial) {
  auto& r = registry();
  if (auto it = r.find(number); it != r.end() && it->second.serial == serial) r.erase(it);
}

std::vector<int> openFigures() {
  std::vector<int> numbers;
  for (const auto& [n, e] : registry())
    if (e.window) numbers.push_back(n);
  return numbers;
}

void close(int number) {
  if (QWidget* w = openWindow(number)) w->close();
}

void closeAll() {
  for (int n : openFigures()) close(n);
}

FigureWindow* figureWindow(int number, std::uint64_t serial) {
  return dynamic_cast<FigureWindow*>(openWindow(number, serial));
}

SaveDialogs& saveDialogs() {
  static SaveDialogs d{defaultAskPath, defaultShowError};
  return d;
}

void setSaveDialogs(SaveDialogs dialogs) {
  saveDialogs().askPath = dialogs.askPath ? std::move(dialogs.askPath) : defaultAskPath;
  saveDialogs().showError = dialogs.showError ? std::move(dialogs.showError) : defaultShowError;
}

// ---- the window

FigureWindow::FigureWindow(int n, std::uint64_t s) : number(n), serial(s) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString("Figure %1").arg(n));
  plot = new QCustomPlot(this);
  plot->setObjectName("canvas");
  plot->setMouseTracking(true);
  plot->setNoAntialiasingOnDrag(true);
  plot->setInteraction(QCP::iRangeZoom, true);
  rect = plot->axisRect();
  rect->setupFullAxesBox(true);
  for (QCPAxis* a : rect->axes()) a->setSubTicks(false);
  plot->addLayer("images", plot->layer("main"), QCustomPlot::limBelow);
  plot->addLayer("annotations", plot->layer("axes"), QCustomPlot::limAbove);

  title = new QCPTextElement(plot, QString());
  title->setLayer("axes");
  title->setVisible(false);
  colorScale = new QCPColorScale(plot);  // joins the layout when a colour bar is asked for
  colorScale->setRangeDrag(false);
  colorScale->setRangeZoom(false);
  colorScale->axis()->setSubTicks(false);
  colorScale->setVisible(false);
  auto* group = new QCPMarginGroup(plot);
  rect->setMarginGroup(QCP::msTop | QCP::msBottom, group);
  colorScale->setMarginGroup(QCP::msTop | QCP::msBottom, group);

  rect->insetLayout()->remove(plot->legend);  // replaced by one that can cast a shadow
  legend = new ShadowLegend;
  rect->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
  legend->setLayer("legend");
  legend->setVisible(false);

  for (QCPAxis* a : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)})
    connect(a, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
      if (!settingRange_) userView = true;
    });
  connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { dispatch(e, EventKind::Press); });
  // A quick second press arrives as a double click; handlers see it as the press it is.
  connect(plot, &QCustomPlot::mouseDoubleClick, this,
          [this](QMouseEvent* e) { dispatch(e, EventKind::Press); });
  connect(plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { dispatch(e, EventKind::Motion); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildToolbar();
  layout->addWidget(plot, 1);
  resize(640, 520);
  clearAll();
}

FigureWindow::~FigureWindow() { forgetWindow(number, serial); }

void FigureWindow::closeEvent(QCloseEvent* e) {
  forgetWindow(number, serial);
  e->accept();
}

void FigureWindow::buildToolbar() {
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  homeAction = bar->addAction("Home", this, [this] { resetView(); });
  homeAction->setToolTip("Back to the limits the program set");
  panAction = bar->addAction("Pan", this, [this](bool on) { setTool(on ? Tool::Pan : Tool::None); });
  panAction->setToolTip("Drag to move the view; the wheel zooms");
  zoomAction = bar->addAction("Zoom", this, [this](bool on) { setTool(on ? Tool::Zoom : Tool::None); });
  zoomAction->setToolTip("Drag a rectangle to zoom into; the wheel zooms");
  saveAction = bar->addAction("Save", this, [this] { askAndSave(); });
  saveAction->setToolTip("Save the figure as PNG, SVG or PDF");
  panAction->setCheckable(true);
  zoomAction->setCheckable(true);
  homeAction->setObjectName("homeAction");
  panAction->setObjectName("panAction");
  zoomAction->setObjectName("zoomAction");
  saveAction->setObjectName("saveAction");
  auto* spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  coords = new QLabel(bar);
  coords->setObjectName("coordinates");
  coords->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  coords->setMinimumWidth(coords->fontMetrics().horizontalAdvance("x=-8.88888e+888  y=-8.88888e+888  "));
  bar->addWidget(coords);
  static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

void FigureWindow::setTool(Tool t) {
  tool = t;
  panAction->setChecked(t == Tool::Pan);
  zoomAction->setChecked(t == Tool::Zoom);
  plot->setInteraction(QCP::iRangeDrag, t == Tool::Pan);
  plot->setSelectionRectMode(t == Tool::Zoom ? QCP::srmZoom : QCP::srmNone);
  plot->setCursor(t == Tool::Pan ? Qt::OpenHandCursor : t == Tool::Zoom ? Qt::CrossCursor : Qt::ArrowCursor);
}

void FigureWindow::dispatch(QMouseEvent* e, EventKind kind) {
  const bool inside = rect->rect().contains(e->position().toPoint());
  Event ev;
  ev.kind = kind;
  ev.button = kind == EventKind::Press
                  ? buttonOf(e->button())
                  : buttonOf(Qt::MouseButton(e->buttons().toInt() & -e->buttons().toInt()));
  ev.pixel = {e->position().x(), e->position().y()};
  if (inside)
    ev.data = Point{rect->axis(QCPAxis::atBottom)->pixelToCoord(e->position().x()),
                    rect->axis(QCPAxis::atLeft)->pixelToCoord(e->position().y())};
  if (kind == EventKind::Motion)
    coords->setText(inside ? QString("x=%1  y=%2").arg(ev.data->x, 0, 'g', 6).arg(ev.data->y, 0, 'g', 6)
                           : QString());
  if (tool != Tool::None && (kind == EventKind::Press || e->buttons() != Qt::NoButton)) return;
  // A copy: handlers may register further handlers or clear the figure.
  const auto handlers = kind == EventKind::Press ? pressHandlers : motionHandlers;
  for (const auto& [key, handler] : handlers) {
    try {
      handler(ev);
    } catch (const std::exception& ex) {
      std::cerr << ex.what() << std::endl;
    } catch (...) {
      std::cerr << "Figure " << number << ": the '" << key << "' handler failed" << std::endl;
    }
  }
}

void FigureWindow::requestReplot() { plot->replot(QCustomPlot::rpQueuedReplot); }

void FigureWindow::ensureLayout() {
  layout()->activate();
  // A hidden widget gets its resize event only when shown; the plot must know its size now.
  if (plot->viewport() != plot->rect()) plot->setViewport(plot->rect());
  plot->replot(QCustomPlot::rpImmediateRefresh);
}

double FigureWindow::pixelsPerPoint() const { return plot->logicalDpiX() / 72.0; }

QPointF FigureWindow::pixelOf(Point p) const {
  return {rect->axis(QCPAxis::atBottom)->coordToPixel(p.x), rect->axis(QCPAxis::atLeft)->coordToPixel(p.y)};
}

QPointF FigureWindow::outsidePixel() const {
  const QRect r = rect->rect();
  return QPointF(std::max(0, r.left() / 2), r.center().y());  // the left margin, by the tick labels
}

void FigureWindow::send(int type, QPointF pixel, Button button, bool held) {
  const Qt::MouseButton b = qtButton(button);
  const Qt::MouseButtons buttons = held ? Qt::MouseButtons(b) : Qt::MouseButtons(Qt::NoButton);
  QMouseEvent e(static_cast<QEvent::Type>(type), pixel, plot->mapToGlobal(pixel),
                type == QEvent::MouseMove ? Qt::NoButton : b, buttons, Qt::NoModifier);
  QApplication::sendEvent(plot, &e);
}

void FigureWindow::save(const std::string& path) {
  ensureLayout();  // a figure never shown has its size only once laid out
  const QString file = QString::fromStdString(path);
  const QString suffix = QFileInfo(file).suffix().toLower();
  bool ok = false;
  if (suffix == "png") {
    ok = plot->toPixmap().save(file, "PNG");
  } else if (suffix == "pdf") {
    ok = plot->savePdf(file);
  } else if (suffix == "svg") {
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(plot->size());
    svg.setViewBox(QRect(QPoint(0, 0), plot->size()));
    svg.setTitle(windowTitle());
    QCPPainter painter;
    if (painter.begin(&svg)) {
      plot->toPainter(&painter, plot->width(), plot->height());
      painter.end();
      QFile out(file);
      ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(buffer.data()) == buffer.size();
    }
  } else {
    throw Error("cannot save a figure as '" + path + "': the name must end in .png, .svg or .pdf");
  }
  if (!ok) throw FileError("could not write the figure to '" + path + "'");
}

void FigureWindow::askAndSave() {
  const std::string suggested = QString("Figure_%1.png").arg(number).toStdString();
  const std::string path = saveDialogs().askPath(this, suggested);
  if (path.empty()) return;
  try {
    save(path);
  } catch (const std::exception& e) {
    saveDialogs().showError(this, e.what());
  }
}

}  // namespace tarvolin::figure
