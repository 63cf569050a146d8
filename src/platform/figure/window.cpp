/*
 * Maps figure numbers to live windows and runs the 2-D figure window built around a QCustomPlot.
 * The registry pairs each window with a serial, so a lookup with an outdated serial finds nothing
 * and a closing window can't remove its successor. Mouse signals from the plot go through
 * dispatch(), which adds data coordinates, updates the coordinates text and pointer, and calls the
 * program's handlers through runHandler(); send() feeds made-up events into the same path. The
 * registry and serial counter have no lock and belong to the GUI thread.
 */
#include "platform/figure/window.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <exception>
#include <iostream>
#include <map>

#include "platform/errors.h"
#include "platform/figure/plottables.h"

namespace tarvolin::figure {
namespace {

// The QPointer turns null when its widget is destroyed, so a leftover entry reads as no window
// rather than as a dangling pointer.
struct Entry {
  QPointer<QWidget> window;
  std::uint64_t serial = 0;
};
std::map<int, Entry>& registry() {
  static std::map<int, Entry> r;
  return r;
}
// Counting from 1 means that serial 0 matches no registered window.
std::uint64_t nextSerial = 1;

// Read in both directions by the two functions below; a button missing here becomes None or
// NoButton.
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

// The plot with the window's own rectangle zoom and pointer leaving.
class Canvas : public QCustomPlot {
 public:
  Canvas(FigureWindow* owner) : QCustomPlot(owner), owner_(owner) {}

 protected:
  // Overrides QCustomPlot's own rectangle zoom, so the window decides how the pixel rectangle
  // changes the limits.
  void processRectZoom(QRect rect, QMouseEvent*) override {
    owner_->zoomTo(rect);
    replot(rpQueuedReplot);  // also takes the rectangle away
  }
  void leaveEvent(QEvent* e) override {
    QCustomPlot::leaveEvent(e);
    owner_->pointerLeft();
  }

 private:
  FigureWindow* owner_;
};

}  // namespace

// ---- registry

std::uint64_t registerWindow(int number, QWidget* w) {
  auto& r = registry();
  // Only a different, still living window is closed; registering the same widget again just gives
  // it a new serial.
  if (auto it = r.find(number); it != r.end() && it->second.window && it->second.window != w) {
    QWidget* old = it->second.window;
    // Erased before closing, because close() leads to forgetWindow(), which would otherwise erase
    // this entry while it is in use here. The pointer is copied out first, as it lives in the
    // entry.
    r.erase(it);
    old->close();
  }
  const std::uint64_t serial = nextSerial++;
  r[number] = Entry{w, serial};
  return serial;
}

// Without a serial, whichever window now has the number is returned; with one, only the window
// registered under that serial.
QWidget* openWindow(int number, std::optional<std::uint64_t> serial) {
  auto& r = registry();
  auto it = r.find(number);
  if (it == r.end() || !it->second.window) return nullptr;
  if (serial && *serial != it->second.serial) return nullptr;
  return it->second.window;
}

// The serial guards a reused number: if figure 3 closes with serial 5 and reopens with serial 6,
// the old window's later destructor asks for 5 and leaves the new entry alone.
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
  // openFigures() returns a copy, which matters because each close erases from the map.
  for (int n : openFigures()) close(n);
}

// Null also when the number belongs to another kind of window, such as a 3-D figure.
FigureWindow* figureWindow(int number, std::uint64_t serial) {
  return dynamic_cast<FigureWindow*>(openWindow(number, serial));
}

// ---- the window

FigureWindow::FigureWindow(int n, std::uint64_t s) : number(n), serial(s) {
  setAttribute(Qt::WA_DeleteOnClose);
  updateTitle();
  plot = new Canvas(this);
  plot->setObjectName("canvas");
  plot->setMouseTracking(true);
  plot->setNoAntialiasingOnDrag(true);
  // Wheel zoom stays on whatever the tool; setTool() switches only dragging and the selection
  // rectangle.
  plot->setInteraction(QCP::iRangeZoom, true);
  plot->plotLayout()->setAutoMargins(QCP::msNone);  // margins shape an equal-scale plot area
  rect = plot->axisRect();
  rect->setupFullAxesBox(true);
  for (QCPAxis* a : rect->axes()) a->setSubTicks(false);
  // Drawn from back to front: grid, images, main, axes, annotations, legend.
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
  // The shared group gives both the same automatic top and bottom margins, so the colour bar
  // stands level with the plot area.
  auto* group = new QCPMarginGroup(plot);
  rect->setMarginGroup(QCP::msTop | QCP::msBottom, group);
  colorScale->setMarginGroup(QCP::msTop | QCP::msBottom, group);

  // remove() deletes the built-in legend, so from here on use the member `legend`, not
  // plot->legend.
  rect->insetLayout()->remove(plot->legend);  // replaced by one that can cast a shadow
  legend = new ShadowLegend;
  rect->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
  legend->setLayer("legend");
  legend->setVisible(false);

  for (QCPAxis* a : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)})
    connect(a, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
      // Changes made while settingRange_ is set are the window's own; any other change of the
      // bottom or left range counts as the user's view.
      if (!settingRange_) userView = true;
    });
  connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { dispatch(e, EventKind::Press); });
  // A quick second press arrives as a double click; handlers see it as the press it is.
  connect(plot, &QCustomPlot::mouseDoubleClick, this,
          [this](QMouseEvent* e) { dispatch(e, EventKind::Press); });
  connect(plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { dispatch(e, EventKind::Motion); });
  connect(plot, &QCustomPlot::mouseRelease, this,
          [this](QMouseEvent* e) { dispatch(e, EventKind::Release); });
  // Equal scaling depends on the plot area's final size, known only once the layout is done.
  connect(plot, &QCustomPlot::afterLayout, this, [this] { fitEqualScale(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildToolbar();
  layout->addWidget(plot, 1);
  resize(640, 491 + toolbar->sizeHint().height());  // a drawing area of 640 x 491
  clearAll();
}

FigureWindow::~FigureWindow() { forgetWindow(number, serial); }

void FigureWindow::closeEvent(QCloseEvent* e) {
  // The number is freed at once, since deletion on close happens later. The destructor repeats the
  // call for a window destroyed without closing; a second call finds nothing.
  forgetWindow(number, serial);
  e->accept();
}

void FigureWindow::dispatch(QMouseEvent* e, EventKind kind) {
  const bool inside = rect->rect().contains(e->position().toPoint());
  Event ev;
  ev.kind = kind;
  // A move event names no button of its own, so the lowest held bit is taken: right and middle
  // together are 2 + 4 = 6, and 6 & -6 = 2, the right button. With none held the result is None.
  ev.button = kind == EventKind::Motion
                  ? buttonOf(Qt::MouseButton(e->buttons().toInt() & -e->buttons().toInt()))
                  : buttonOf(e->button());
  ev.pixel = {e->position().x(), e->position().y()};
  // Outside the plot area ev.data stays empty, so handlers must test it before use.
  if (inside)
    ev.data = Point{rect->axis(QCPAxis::atBottom)->pixelToCoord(e->position().x()),
                    rect->axis(QCPAxis::atLeft)->pixelToCoord(e->position().y())};
  if (kind == EventKind::Motion)
    coords->setText(inside ? QString("x=%1  y=%2").arg(ev.data->x, 0, 'g', 6).arg(ev.data->y, 0, 'g', 6)
                           : QString());
  pointerInside = inside;
  buttonHeld = e->buttons() != Qt::NoButton;
  // Leaving the plot area forgets the program's shape, unless a drag is under way.
  if (!inside && kind == EventKind::Motion && e->buttons() == Qt::NoButton) pointer = Pointer::Arrow;
  showPointer();
  // With a tool active, presses, releases and drags belong to the tool; plain hovering still
  // reaches the program's handlers.
  if (tool != Tool::None && (kind != EventKind::Motion || e->buttons() != Qt::NoButton)) return;
  // A copy: handlers may register further handlers or clear the figure.
  const auto handlers = kind == EventKind::Press    ? pressHandlers
                        : kind == EventKind::Motion ? motionHandlers
                                                    : releaseHandlers;
  for (const auto& [key, handler] : handlers) runHandler(number, key, [&] { handler(ev); });
}

void FigureWindow::requestReplot() { plot->replot(QCustomPlot::rpQueuedReplot); }

// Brings the layout up to date synchronously, so pixel positions can be read straight afterwards;
// the immediate replot also triggers the equal-scale fit.
void FigureWindow::ensureLayout() {
  layout()->activate();
  // A hidden widget gets its resize event only when shown; the plot must know its size now.
  if (plot->viewport() != plot->rect()) plot->setViewport(plot->rect());
  plot->replot(QCustomPlot::rpImmediateRefresh);
}

// A point is 1/72 inch, so at 96 dpi this gives about 1.33.
double FigureWindow::pixelsPerPoint() const { return plot->logicalDpiX() / 72.0; }

QPointF FigureWindow::pixelOf(Point p) const {
  return {rect->axis(QCPAxis::atBottom)->coordToPixel(p.x), rect->axis(QCPAxis::atLeft)->coordToPixel(p.y)};
}

QPointF FigureWindow::outsidePixel() const {
  const QRect r = rect->rect();
  return QPointF(std::max(0, r.left() / 2), r.center().y());  // the left margin, by the tick labels
}

// `held` fills the set of pressed buttons, while `button` is the one that changed, which a move
// doesn't have. sendEvent() delivers before returning, so the event may live on the stack and the
// handlers have run by then.
void FigureWindow::send(int type, QPointF pixel, Button button, bool held) {
  const Qt::MouseButton b = qtButton(button);
  const Qt::MouseButtons buttons = held ? Qt::MouseButtons(b) : Qt::MouseButtons(Qt::NoButton);
  QMouseEvent e(static_cast<QEvent::Type>(type), pixel, plot->mapToGlobal(pixel),
                type == QEvent::MouseMove ? Qt::NoButton : b, buttons, Qt::NoModifier);
  QApplication::sendEvent(plot, &e);
}

QSize FigureWindow::canvasSize() const { return plot->size(); }

void FigureWindow::updateTitle() {
  setWindowTitle(contentName.empty()
                     ? QString("Figure %1").arg(number)
                     : QString("Figure %1: %2").arg(number).arg(QString::fromStdString(contentName)));
}

void FigureWindow::setName(const std::string& text) {
  contentName = text;
  updateTitle();
}

void showWithoutActivating(QWidget* w) {
  // The earlier setting is put back at the end, so later shows of the widget behave as before.
  const bool had = w->testAttribute(Qt::WA_ShowWithoutActivating);
  w->setAttribute(Qt::WA_ShowWithoutActivating, true);
  if (!w->isVisible()) w->show();
  if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->raise();  // and no activateWindow(): the focus stays where it is
  w->setAttribute(Qt::WA_ShowWithoutActivating, had);
}

// Stops every exception here, as Qt doesn't support throwing through its event loop; one failing
// handler thus doesn't keep dispatch() from calling the next.
void runHandler(int number, const std::string& key, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& ex) {
    std::cerr << ex.what() << std::endl;
  } catch (...) {
    std::cerr << "Figure " << number << ": the '" << key << "' handler failed" << std::endl;
  }
}

}  // namespace tarvolin::figure
