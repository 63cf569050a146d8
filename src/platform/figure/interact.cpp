// Annotations, hit-testing, handlers, showing, navigation and what a figure holds.
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <cmath>

#include "platform/errors.h"
#include "platform/figure/colors.h"
#include "platform/figure/plottables.h"
#include "platform/figure/window.h"

namespace tarvolin::figure {
namespace {

// Handles keep only numbers, not pointers, and every use resolves them afresh here, so a stale
// handle yields null instead of dangling. The figure number alone is not enough, because a closed
// figure's number can be selected again with a new window. `w` receives the window even when the
// element is gone, and null when the window is.
ElementRecord* recordOf(int number, std::uint64_t window, std::uint64_t element, FigureWindow** w = nullptr) {
  FigureWindow* fw = figureWindow(number, window);
  if (w) *w = fw;
  return fw ? fw->element(element) : nullptr;
}

// QCustomPlot keeps lower below upper and stores the reversal as a separate flag. Swapping the
// ends puts it back into the pair: a range of 0 to 10 on a reversed axis comes back as 10, 0.
std::pair<double, double> viewOf(const QCPAxis* a) {
  const QCPRange r = a->range();
  return a->rangeReversed() ? std::pair{r.upper, r.lower} : std::pair{r.lower, r.upper};
}

}  // namespace

// ---- annotations

Annotation Figure::annotate(const AnnotationStyle& style) {
  FigureWindow* w = figureWindow(number_, window_);
  // A closed figure returns a dead annotation before the style is checked, so a bad style throws
  // only while the window is open.
  if (!w) return {};
  if (style.boxStyle != "" && style.boxStyle != "round" && style.boxStyle != "square")
    throw Error("unknown box style '" + style.boxStyle + "' (known: round, square)");
  if (style.arrow != "" && style.arrow != "->" && style.arrow != "-")
    throw Error("unknown arrow style '" + style.arrow + "' (known: ->, -)");
  // Only NaN and infinities are refused; a finite value out of range is clamped further down. The
  // test must come first because std::clamp passes NaN through.
  if (!std::isfinite(style.alpha)) throw Error("an opacity must be a number from 0 to 1");
  // The colour is parsed even when there is no box, and before the window is touched, so an
  // unknown name throws with the figure unchanged.
  const QColor face = parseColor(style.boxColor);
  w->prepare();
  // The plot takes ownership of an item constructed on it, so nothing here deletes the pointer.
  auto* item = new AnnotationItem(w->plot);
  item->setLayer("annotations");
  item->setClipAxisRect(w->rect);
  for (QCPItemPosition* p : {item->anchorPos, item->textPos})
    p->setAxes(w->rect->axis(QCPAxis::atBottom), w->rect->axis(QCPAxis::atLeft));
  item->anchorPos->setCoords(style.anchor.x, style.anchor.y);
  // The text position is stored both as an offset and as data coordinates, and the flag tells
  // which one counts. With textAt (10, 5) and offsetPoints true, the text belongs 10 points right
  // of and 5 above the anchor, and the data position (10, 5) has no meaning.
  item->offsetPoints = style.offsetPoints;
  item->offset = QPointF(style.textAt.x, style.textAt.y);
  item->textPos->setCoords(style.textAt.x, style.textAt.y);
  item->text = QString::fromStdString(style.text);
  item->font = w->font();
  item->font.setPointSizeF(10);
  item->boxStyle = QString::fromStdString(style.boxStyle);
  item->boxColor = face;
  item->alpha = std::clamp(style.alpha, 0.0, 1.0);
  item->arrow = QString::fromStdString(style.arrow);
  item->setVisible(style.visible);
  // The record mirrors the item. Queries such as text(), visible() and describe() read the record,
  // while drawing uses the item, so a change must reach both.
  ElementInfo info;
  info.kind = ElementKind::Annotation;
  info.x = {style.anchor.x};
  info.y = {style.anchor.y};
  info.text = style.text;
  info.textAt = style.textAt;
  info.offsetPoints = style.offsetPoints;
  info.boxStyle = style.boxStyle;
  info.color = face.name().toStdString();
  // Takes the clamped value, so a requested 1.4 is reported as 1.
  info.alpha = item->alpha;
  info.arrow = style.arrow;
  info.visible = style.visible;
  Annotation a;
  a.number_ = number_;
  a.window_ = window_;
  // The null fills the plottable's place, since an annotation has only an item. The serial is what
  // later calls use to find the record again.
  a.element_ = w->addElement(std::move(info), nullptr, item).serial;
  w->requestReplot();
  return a;
}

namespace {
// Applies `change` to a live annotation's item and record, then queues a redraw.
template <class Change>
void changeAnnotation(int number, std::uint64_t window, std::uint64_t element, Change change) {
  FigureWindow* w = nullptr;
  ElementRecord* r = recordOf(number, window, element, &w);
  // A dead handle ends here without queuing a redraw. The item test also keeps out records that
  // hold only a plottable.
  if (!r || !r->item) return;
  change(*r->item, r->info);
  w->requestReplot();
}
}  // namespace

void Annotation::setText(const std::string& text) {
  changeAnnotation(number_, window_, element_, [&](AnnotationItem& item, ElementInfo& info) {
    item.text = QString::fromStdString(text);
    info.text = text;
  });
}

void Annotation::setAnchor(Point anchor) {
  changeAnnotation(number_, window_, element_, [&](AnnotationItem& item, ElementInfo& info) {
    // The stored offset is left alone, which is why an offset text moves along while a text in
    // data coordinates stays put.
    item.anchorPos->setCoords(anchor.x, anchor.y);
    info.x = {anchor.x};
    info.y = {anchor.y};
  });
}

void Annotation::setTextAt(Point textAt) {
  changeAnnotation(number_, window_, element_, [&](AnnotationItem& item, ElementInfo& info) {
    // Both forms are updated whatever the placement, as in annotate(), so the flag need not be
    // consulted.
    item.offset = QPointF(textAt.x, textAt.y);
    item.textPos->setCoords(textAt.x, textAt.y);
    info.textAt = textAt;
  });
}

void Annotation::setAlpha(double alpha) {
  // Checked before the handle is resolved, so a non-finite opacity throws even for a dead
  // annotation.
  if (!std::isfinite(alpha)) throw Error("an opacity must be a number from 0 to 1");
  changeAnnotation(number_, window_, element_, [&](AnnotationItem& item, ElementInfo& info) {
    item.alpha = info.alpha = std::clamp(alpha, 0.0, 1.0);
  });
}

void Annotation::setVisible(bool visible) {
  changeAnnotation(number_, window_, element_, [&](AnnotationItem& item, ElementInfo& info) {
    item.setVisible(visible);
    info.visible = visible;
  });
}

bool Annotation::visible() const {
  const ElementRecord* r = recordOf(number_, window_, element_);
  return r && r->info.visible;
}

std::string Annotation::text() const {
  const ElementRecord* r = recordOf(number_, window_, element_);
  return r ? r->info.text : std::string();
}

bool Annotation::alive() const { return recordOf(number_, window_, element_) != nullptr; }

// ---- scatter hit-testing

std::vector<std::size_t> Scatter::pointsUnder(const Event& e) const {
  const ElementRecord* r = recordOf(number_, window_, element_);
  // Visibility is asked of the plottable itself, so hidden points cannot be hit.
  if (!r || !r->plottable || !r->plottable->visible()) return {};
  // The hit test works in widget pixels, not data coordinates, because a marker's size does not
  // follow the axes' scale. The cast is unchecked: a Scatter must only ever carry the serial of a
  // scatter's record.
  return static_cast<ScatterPlottable*>(r->plottable)->pointsUnder(QPointF(e.pixel.x, e.pixel.y));
}

void Scatter::setVisible(bool visible) {
  FigureWindow* w = figureWindow(number_, window_);
  ElementRecord* r = w ? w->element(element_) : nullptr;
  if (!r || !r->plottable) return;
  r->plottable->setVisible(visible);
  r->info.visible = visible;
  w->requestReplot();
}

bool Scatter::alive() const { return recordOf(number_, window_, element_) != nullptr; }

// ---- handlers, showing, navigation

bool Figure::connect(EventKind kind, const std::string& key, Handler handler) {
  FigureWindow* w = figureWindow(number_, window_);
  // False also means the window is closed, so callers cannot read it as proof that the key was
  // registered.
  if (!w) return false;
  if (!handler) throw Error("a figure handler must be callable");
  auto& list = kind == EventKind::Press    ? w->pressHandlers
               : kind == EventKind::Motion ? w->motionHandlers
                                           : w->releaseHandlers;
  // Replacing in place preserves the calling order: with "a" then "b" registered, connecting "a"
  // again still runs it before "b".
  for (auto& [k, h] : list)
    if (k == key) {
      h = std::move(handler);
      return false;
    }
  list.emplace_back(key, std::move(handler));
  return true;
}

bool Figure::addAction(const std::string& key, const std::string& text, std::function<void()> handler) {
  FigureWindow* w = figureWindow(number_, window_);
  return w && w->addAction(key, text, std::move(handler));
}

void Figure::setReadout(const std::string& text) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->setReadout(text);
}

void Figure::setPointer(Pointer shape) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->setPointer(shape);
}

void Figure::setEqualScale(bool on) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->setEqualScale(on);
}

void Figure::setName(const std::string& name) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->setName(name);
}

void Figure::show(Raise raise) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  // This path is taken for a visible window too, since it may lie beneath others. Otherwise only a
  // hidden window is touched; Qt counts a minimised window as visible, so it stays minimised.
  if (raise == Raise::Yes) {
    showWithoutActivating(w);
  } else if (!w->isVisible()) {
    w->show();
    w->raise();
  }
  w->requestReplot();
}

void Figure::drawIdle() {
  if (FigureWindow* w = figureWindow(number_, window_)) w->requestReplot();
}

void Figure::setTool(Tool tool) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->setTool(tool);
}

void Figure::resetView() {
  if (FigureWindow* w = figureWindow(number_, window_)) w->resetView();
}

void Figure::save(const std::string& path) const {
  FigureWindow* w = figureWindow(number_, window_);
  // Unlike most calls on a closed figure this one throws, since a silent return would let the
  // caller believe the file was written.
  if (!w) throw Error("Figure " + std::to_string(number_) + " is closed; there is nothing to save");
  w->save(path);
}

void Figure::save(const std::string& path, ImageSize size) const {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) throw Error("Figure " + std::to_string(number_) + " is closed; there is nothing to save");
  checkImageSize(size);
  w->save(path, size);
}

ImageSize Figure::canvasSize() const {
  FigureWindow* w = figureWindow(number_, window_);
  // A closed figure reports 0 by 0.
  if (!w) return {};
  w->ensureLayout();
  const QSize s = w->canvasSize();
  return {s.width(), s.height()};
}

QWidget* Figure::window() const { return figureWindow(number_, window_); }

// ---- events delivered as the mouse would

void Figure::sendPress(Point data, Button button) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    // The pixel is worked out once for both events, so a press handler that changes the view
    // cannot shift the release away from the press.
    const QPointF p = w->pixelOf(data);
    w->send(QEvent::MouseButtonPress, p, button, true);
    w->send(QEvent::MouseButtonRelease, p, button, false);
  }
}

void Figure::sendPressOutside(Button button) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    const QPointF p = w->outsidePixel();
    w->send(QEvent::MouseButtonPress, p, button, true);
    w->send(QEvent::MouseButtonRelease, p, button, false);
  }
}

void Figure::sendButtonDown(Point data, Button button) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    w->send(QEvent::MouseButtonPress, w->pixelOf(data), button, true);
  }
}

void Figure::sendRelease(Point data, Button button) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    // The point is converted with the view as it is now. If the view moved after sendButtonDown,
    // the same data point gives a different pixel.
    w->send(QEvent::MouseButtonRelease, w->pixelOf(data), button, false);
  }
}

void Figure::sendReleaseOutside(Button button) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    w->send(QEvent::MouseButtonRelease, w->outsidePixel(), button, false);
  }
}

void Figure::sendMotion(Point data, Button held) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    // Without a held button this is a plain hover, the last argument being false.
    w->send(QEvent::MouseMove, w->pixelOf(data), held, held != Button::None);
  }
}

void Figure::sendMotionOutside(Button held) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    w->send(QEvent::MouseMove, w->outsidePixel(), held, held != Button::None);
  }
}

void Figure::sendDrag(Point from, Point to, Button button) {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    w->ensureLayout();
    // Both ends are fixed in pixels before the first event, because panning changes the view
    // during the drag and a later conversion would miss the target. From (100, 200) to (300, 100)
    // the moves go to (200, 150) and (300, 100), and the release follows at (300, 100).
    const QPointF a = w->pixelOf(from), b = w->pixelOf(to);
    w->send(QEvent::MouseButtonPress, a, button, true);
    w->send(QEvent::MouseMove, (a + b) / 2, button, true);
    w->send(QEvent::MouseMove, b, button, true);
    w->send(QEvent::MouseButtonRelease, b, button, false);
  }
}

void Figure::sendLeave() {
  if (FigureWindow* w = figureWindow(number_, window_)) {
    QEvent leave(QEvent::Leave);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QApplication::sendEvent(w->plot, &leave);
  }
}

// ---- what a figure holds

FigureInfo Figure::describe() const {
  FigureInfo d;
  const FigureWindow* w = figureWindow(number_, window_);
  d.number = number_;
  // A closed figure yields the defaults plus its number, with open left false.
  if (!w) return d;
  d.open = true;
  d.windowTitle = w->windowTitle().toStdString();
  d.name = w->contentName;
  d.style = w->style;
  // A hidden title counts as no title, whatever text it still holds.
  d.title = w->title->visible() ? w->title->text().toStdString() : std::string();
  const QCPAxis* x = w->rect->axis(QCPAxis::atBottom);
  const QCPAxis* y = w->rect->axis(QCPAxis::atLeft);
  d.xLabel = x->label().toStdString();
  d.yLabel = y->label().toStdString();
  std::tie(d.xMin, d.xMax) = viewOf(x);
  std::tie(d.yMin, d.yMax) = viewOf(y);
  d.xTickLabelSize = x->tickLabelFont().pointSizeF();
  d.yTickLabelSize = y->tickLabelFont().pointSizeF();
  d.legendShown = w->legend->visible();
  // While the legend is hidden its fields keep their defaults, even if a style was set earlier.
  if (d.legendShown) {
    d.legendPosition = w->legendStyle.position;
    d.legendShadow = w->legendStyle.shadow;
    d.legendFontSize = w->legend->font().pointSizeF();
    // Labels come from the legend's own items in their order, so elements without an entry are
    // missing; the cast skips entries that do not stand for a plottable.
    for (int i = 0; i < w->legend->itemCount(); ++i)
      if (auto* item = qobject_cast<QCPPlottableLegendItem*>(w->legend->item(i)))
        d.legendLabels.push_back(item->plottable()->name().toStdString());
  }
  if (w->colorBar) {
    d.colorBar = true;
    d.colorBarMap = w->colorBar->colormap;
    d.colorBarMin = w->colorBar->vmin;
    d.colorBarMax = w->colorBar->vmax;
  }
  for (const auto& [key, h] : w->pressHandlers) d.pressHandlers.push_back(key);
  for (const auto& [key, h] : w->motionHandlers) d.motionHandlers.push_back(key);
  for (const auto& [key, h] : w->releaseHandlers) d.releaseHandlers.push_back(key);
  d.tool = w->tool;
  // The records are copied, so the result is a snapshot that later drawing does not alter.
  for (const ElementRecord& r : w->elements) d.elements.push_back(r.info);
  d.equalScale = w->equalScale;
  d.readout = w->readoutText;
  d.coordinates = w->coords->text().toStdString();
  d.pointer = w->pointer;
  for (const ProgramAction& a : w->actions) d.actions.push_back(a.action->text().toStdString());
  return d;
}

std::string colorHex(const std::string& color) { return parseColor(color).name().toStdString(); }

}  // namespace tarvolin::figure
