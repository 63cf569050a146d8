// The window's look and limits: styles, clearing, fitting the axes to the data.
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "platform/errors.h"
#include "platform/figure/plottables.h"
#include "platform/figure/window.h"

namespace tarvolin::figure {
namespace {

// The function-local static is one style name shared by all callers. It is built on first use,
// useStyle writes through the returned reference and currentStyle hands out a copy.
std::string& styleInForce() {
  static std::string s = "default";
  return s;
}

// Limits that are equal are widened by 5% of their magnitude (by 0.05 around 0).
std::pair<double, double> nonsingular(double lo, double hi) {
  // The test is relative because rounding error grows with the numbers: around 1e6, limits closer
  // than 1e-9 count as equal. Equal limits of 20 become 19 and 21. Taking abs() of the step keeps
  // the order for negatives too, so -20 becomes -21 to -19.
  if (hi - lo > std::max(std::abs(lo), std::abs(hi)) * 1e-15) return {lo, hi};
  if (lo == 0 && hi == 0) return {-0.05, 0.05};
  return {lo - 0.05 * std::abs(lo), hi + 0.05 * std::abs(hi)};
}

// lo and hi mean nothing until `any` is true. sticky is kept apart from the span and never widens
// it; only fitted() reads it.
struct Bounds {
  bool any = false;
  double lo = 0, hi = 0;
  std::vector<double> sticky;
  void add(double v) {
    // One infinite or NaN value would spoil the whole span, so such values are dropped here and
    // callers need not filter.
    if (!std::isfinite(v)) return;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
};

// The data's span with a 5% margin on each side; a margin does not cross a sticky limit that
// lies at or beyond the data (bars stand on 0, images end at their edges).
std::pair<double, double> fitted(const Bounds& b) {
  // With no finite data the axis shows 0 to 1.
  if (!b.any) return {0, 1};
  const auto [x0, x1] = nonsingular(b.lo, b.hi);
  const double margin = (x1 - x0) * 0.05;
  double lo = x0 - margin, hi = x1 + margin;
  // The tolerance scales with the data, so a sticky value that misses the data's edge by rounding
  // still counts. For data 0 to 10 it is 1e-4: a sticky 0 passes the lower test, the margin's -0.5
  // is pulled back to 0, and the top stays at 10.5. For data that are all 0 it is 0, so a sticky 0
  // fails both strict tests and the range stays -0.055 to 0.055.
  const double tol = 1e-5 * std::max({std::abs(b.lo), std::abs(b.hi), std::abs(b.hi - b.lo)});
  std::optional<double> lowBound, highBound;
  // Of several candidates the one nearest the data wins: the largest at the low end, the smallest
  // at the high end. A sticky value well inside the data bounds neither side.
  for (double s : b.sticky) {
    if (s < b.lo + tol && (!lowBound || s > *lowBound)) lowBound = s;
    if (s > b.hi - tol && (!highBound || s < *highBound)) highBound = s;
  }
  if (lowBound) lo = std::max(lo, *lowBound);
  if (highBound) hi = std::min(hi, *highBound);
  return {lo, hi};
}

}  // namespace

void useStyle(const std::string& name) {
  // The check comes before the store, so an unknown name leaves the style in force as it was. No
  // window is restyled here; prepare() and clearAll() read the name when they next run.
  if (name != "default" && name != "ggplot" && name != "classic")
    throw Error("unknown figure style '" + name + "' (known: default, ggplot, classic)");
  styleInForce() = name;
}

std::string currentStyle() { return styleInForce(); }

void FigureWindow::prepare() {
  // A fresh window takes the style in force at its first change, so a useStyle() call made after
  // clearAll() still counts. From then on the window keeps its style whatever useStyle() sets,
  // until it is cleared.
  if (!fresh) return;
  applyStyle(currentStyle());
  fresh = false;
}

// default: white, framed, ticks outward on the left and bottom. classic: white, framed, ticks
// inward on every side. ggplot: grey panel with a white grid, no frame, grey ticks and labels.
void FigureWindow::applyStyle(const std::string& name) {
  style = name;
  const bool gg = name == "ggplot", classic = name == "classic";
  const double ppp = pixelsPerPoint();
  const QColor ink = gg ? QColor(0x55, 0x55, 0x55) : QColor(Qt::black);
  rect->setBackground(gg ? QBrush(QColor(0xE5, 0xE5, 0xE5)) : QBrush(Qt::white));
  plot->setBackground(Qt::white);
  // Tick lengths are whole pixels, hence the rounding: 3.5 points at 4/3 pixels per point are
  // 4.67, drawn as 5.
  const int tick = qRound((classic ? 4.0 : 3.5) * ppp);
  QFont tickFont = font(), labelFont = font(), titleFont = font();
  tickFont.setPointSizeF(10);
  labelFont.setPointSizeF(gg ? 12 : 10);
  titleFont.setPointSizeF(gg ? 14.4 : 12);
  for (QCPAxis* a : rect->axes()) {
    const bool primary = a->axisType() == QCPAxis::atBottom || a->axisType() == QCPAxis::atLeft;
    a->setBasePen(gg ? QPen(Qt::NoPen) : QPen(Qt::black, (classic ? 1.0 : 0.8) * ppp));
    a->setTickPen(QPen(ink, 0.8 * ppp));
    a->setTicks(primary || classic);
    a->setTickLabels(primary);
    // The first argument is the length inside the plot area, the second the length outside it.
    a->setTickLength(classic ? tick : 0, classic ? 0 : tick);
    a->setTickLabelFont(tickFont);
    a->setTickLabelColor(ink);
    a->setLabelFont(labelFont);
    a->setLabelColor(ink);
    a->grid()->setVisible(gg && primary);
    a->grid()->setPen(QPen(Qt::white, 0.8 * ppp));
    // Without a pen of its own, the line at 0 is drawn like the other grid lines instead of
    // standing out.
    a->grid()->setZeroLinePen(Qt::NoPen);
  }
  QCPAxis* bar = colorScale->axis();
  bar->setTickLabelFont(tickFont);
  bar->setTickLabelColor(ink);
  bar->setLabelFont(labelFont);
  bar->setLabelColor(ink);
  title->setFont(titleFont);
  requestReplot();
}

void FigureWindow::clearAll() {
  // The plot deletes its plottables and items here, which leaves the pointers in `elements`
  // dangling. The records must therefore go before anything reads them again.
  plot->clearPlottables();
  plot->clearItems();
  elements.clear();
  mappable.reset();
  colorBar.reset();
  legend->clearItems();
  legend->setVisible(false);
  legendStyle = {};
  // take() removes an element from the layout without deleting it, so the title and the colour
  // scale can be used again. Visibility doubles as the sign that they are in the layout, so it
  // must be tested before it is switched off below.
  if (title->visible()) plot->plotLayout()->take(title);
  if (colorScale->visible()) plot->plotLayout()->take(colorScale);
  title->setVisible(false);
  colorScale->setVisible(false);
  // Rows and columns left empty by take() would still use up spacing, so they are removed.
  plot->plotLayout()->simplify();
  title->setText(QString());
  rect->axis(QCPAxis::atBottom)->setLabel(QString());
  rect->axis(QCPAxis::atLeft)->setLabel(QString());
  xLimits = {};
  yLimits = {};
  // This must precede updateLimits(), which leaves the view alone while userView is set.
  userView = false;
  applyStyle(currentStyle());
  // The style is applied at once so that the empty window looks right, yet the window counts as
  // fresh again, so prepare() applies whatever style is in force at the next change.
  fresh = true;
  updateLimits();
  requestReplot();
}

ElementRecord& FigureWindow::addElement(ElementInfo info, QCPAbstractPlottable* p, AnnotationItem* item) {
  ElementRecord r;
  // clearAll() does not reset nextElement, so a serial from before a clear does not come to mean a
  // newer element.
  r.serial = nextElement++;
  r.info = std::move(info);
  r.plottable = p;
  r.item = item;
  elements.push_back(std::move(r));
  // The reference is to the stored record, not to the moved-from local, so what a caller sets on
  // it lasts.
  return elements.back();
}

// Returns null for a serial that is not held, such as one from before clearAll().
ElementRecord* FigureWindow::element(std::uint64_t s) {
  for (ElementRecord& r : elements)
    if (r.serial == s) return &r;
  return nullptr;
}

// Collects the span and sticky values of all elements, then fits each axis that is not fixed. The
// limits are stored even while the user has zoomed, so that resetView() returns to the current
// data and not to an old span.
void FigureWindow::updateLimits() {
  Bounds bx, by;
  for (const ElementRecord& r : elements) {
    const ElementInfo& e = r.info;
    switch (e.kind) {
      case ElementKind::Scatter:
      case ElementKind::Line:
        // A point counts only if both coordinates are finite: one at x = 100 with y = NaN must not
        // stretch the x axis. y is indexed by x's count, so it must be at least as long.
        for (std::size_t i = 0; i < e.x.size(); ++i)
          if (std::isfinite(e.x[i]) && std::isfinite(e.y[i])) {
            bx.add(e.x[i]);
            by.add(e.y[i]);
          }
        break;
      case ElementKind::Bars:
        for (std::size_t i = 0; i < e.x.size(); ++i)
          if (std::isfinite(e.x[i]) && std::isfinite(e.y[i])) {
            // size is the full width of a bar centred on x: x = 2 with size 0.8 covers 1.6 to 2.4.
            // The base at 0 is added to the y span as well, so bars from 5 to 7 still show from
            // their foot.
            bx.add(e.x[i] - e.size / 2);
            bx.add(e.x[i] + e.size / 2);
            by.add(0);
            by.add(e.y[i]);
          }
        break;
      case ElementKind::Image:
        bx.add(e.extent.xmin);
        bx.add(e.extent.xmax);
        by.add(e.extent.ymin);
        by.add(e.extent.ymax);
        break;
      // Annotations add no span, so a distant text does not stretch the axes.
      case ElementKind::Annotation:
        break;
    }
    bx.sticky.insert(bx.sticky.end(), r.stickyX.begin(), r.stickyX.end());
    by.sticky.insert(by.sticky.end(), r.stickyY.begin(), r.stickyY.end());
  }
  const std::pair<Bounds*, AxisLimits*> axes[] = {{&bx, &xLimits}, {&by, &yLimits}};
  for (const auto& [bounds, limits] : axes) {
    if (limits->fixed) continue;
    std::tie(limits->lower, limits->upper) = fitted(*bounds);
    if (!userView) setView(axis(limits == &xLimits ? Axis::X : Axis::Y), limits->lower, limits->upper);
  }
}

// lower > upper means an axis that runs backwards. QCustomPlot wants an ordered range plus a flag,
// so 10 to 0 becomes the range 0 to 10, reversed.
void FigureWindow::setView(QCPAxis* axis, double lower, double upper) {
  // setRange() emits its signals before it returns, so the flag must be set around the calls to
  // mark these changes as coming from here.
  settingRange_ = true;
  const bool reversed = lower > upper;
  QCPAxis* twin = rect->axis(axis->orientation() == Qt::Horizontal ? QCPAxis::atTop : QCPAxis::atRight);
  axis->setRangeReversed(reversed);
  twin->setRangeReversed(reversed);
  axis->setRange(std::min(lower, upper), std::max(lower, upper));
  // The twin copies the range the axis really holds, so opposite sides agree even if setRange()
  // adjusted or refused the values.
  twin->setRange(axis->range());
  settingRange_ = false;
  requestReplot();
}

void FigureWindow::resetView() {
  userView = false;
  setView(axis(Axis::X), xLimits.lower, xLimits.upper);
  setView(axis(Axis::Y), yLimits.lower, yLimits.upper);
}

QCPAxis* FigureWindow::axis(Axis a) const {
  return rect->axis(a == Axis::X ? QCPAxis::atBottom : QCPAxis::atLeft);
}

void FigureWindow::setLabel(Axis a, const std::string& text) {
  prepare();
  axis(a)->setLabel(QString::fromStdString(text));
  requestReplot();
}

void FigureWindow::fixLimits(Axis a, double lower, double upper) {
  if (!std::isfinite(lower) || !std::isfinite(upper)) throw Error("axis limits must be finite numbers");
  // Only equal limits go through nonsingular(): 3 and 3 become 2.85 and 3.15. Reversed limits must
  // bypass it, since it would take 10 to 0 for a degenerate span and return 9.5 to 0.
  if (lower == upper) std::tie(lower, upper) = nonsingular(lower, upper);
  // The checks above run first, so a call that throws changes neither style nor limits.
  prepare();
  (a == Axis::X ? xLimits : yLimits) = {true, lower, upper};
  setView(axis(a), lower, upper);
}

}  // namespace tarvolin::figure

namespace tarvolin::figure {

void FigureWindow::setEqualScale(bool on) {
  equalScale = on;
  requestReplot();
}

namespace {

constexpr int kTicks = 5;  // the tick count an axis aims at with room enough

// Runs the layout phases by hand in the order they depend on each other: preparation makes new
// ticks and labels, margins are measured from those labels, and the layout places everything
// inside the margins. Preparation is needed only when a tick count changed.
void relayout(QCPLayoutGrid* grid, bool ticks) {
  if (ticks) grid->update(QCPLayoutElement::upPreparation);
  grid->update(QCPLayoutElement::upMargins);
  grid->update(QCPLayoutElement::upLayout);
}

}  // namespace

// Fewer ticks on an axis whose tick labels would run into each other: at least one and a half
// labels' room from one tick to the next. Returns whether a tick count changed.
bool FigureWindow::thinTicks(bool fewer) {
  bool changed = false;
  for (Axis a : {Axis::X, Axis::Y}) {
    QCPAxis* ax = axis(a);
    int count = kTicks;
    if (fewer) {
      // Along y the labels stack, so their height decides; along x the widest label does.
      const QFontMetrics fm(ax->tickLabelFont());
      int widest = fm.height();
      if (a == Axis::X)
        for (const QString& label : ax->tickVectorLabels())
          widest = std::max(widest, fm.horizontalAdvance(label));
      const int length = a == Axis::X ? rect->width() : rect->height();
      // With 300 pixels and labels 40 wide, 300 / 60 - 1 gives 4. At 600 pixels the 9 is cut to 5,
      // and at 60 pixels the 0 is raised to 2.
      count = std::clamp(static_cast<int>(length / (1.5 * widest)) - 1, 2, kTicks);
    }
    QCPAxis* twin = rect->axis(a == Axis::X ? QCPAxis::atTop : QCPAxis::atRight);
    for (QCPAxis* t : {ax, twin})
      if (t->ticker()->tickCount() != count) {
        t->ticker()->setTickCount(count);
        changed = true;
      }
  }
  return changed;
}

// Gets equal scales by changing the plot area's shape, not the ranges: the outer margins grow
// until width to height is as dx to dy.
void FigureWindow::fitEqualScale() {
  QCPLayoutGrid* grid = plot->plotLayout();
  const double dx = axis(Axis::X)->range().size(), dy = axis(Axis::Y)->range().size();
  // Written as !(dx > 0) so that NaN also ends up here.
  if (!equalScale || !(dx > 0) || !(dy > 0) || !std::isfinite(dx / dy)) {
    const bool ticks = thinTicks(false);
    // Undoes what an earlier equal-scale pass left behind; when there is nothing to undo, the
    // extra layout work is skipped.
    if (grid->margins() != QMargins() || ticks) {
      grid->setMargins(QMargins());
      relayout(grid, ticks);
    }
    return;
  }
  // The other elements (title, labels, colour bar) keep their sizes, so the plot area gives up
  // what the margins take; a few passes absorb what they do not. Then the ticks are thinned
  // for the plot area's size, which may change the labels' room once more.
  for (int pass = 0; pass < 6; ++pass) {
    const QRect box = rect->rect();
    const QMargins m = grid->margins();
    // The room includes the margins already given, so each pass starts from the full space and the
    // area can grow again as well as shrink.
    const int roomW = box.width() + m.left() + m.right(), roomH = box.height() + m.top() + m.bottom();
    // Full width is tried first, then full height if that is too tall. For equal ranges in a room
    // of 600 x 400, h = 600 does not fit, so the area becomes 400 x 400 with 100 pixels of margin
    // left and right.
    double w = roomW, h = roomW * dy / dx;
    if (h > roomH) {
      h = roomH;
      w = roomH * dx / dy;
    }
    const int targetW = std::clamp(static_cast<int>(std::lround(w)), 1, std::max(1, roomW));
    const int targetH = std::clamp(static_cast<int>(std::lround(h)), 1, std::max(1, roomH));
    const int ex = std::max(0, roomW - targetW), ey = std::max(0, roomH - targetH);
    const QMargins next(ex / 2, ey / 2, ex - ex / 2, ey - ey / 2);
    // Equal margins mean that another pass would change nothing, so the shape counts as reached
    // even if it is a little off.
    const bool shaped = (box.width() == targetW && box.height() == targetH) || next == m;
    if (shaped) {
      // Thinning is tried only in passes 0 to 2, so tick labels and margins cannot keep changing
      // each other. If a count did change, the layout is redone and the shape checked again.
      if (pass > 2 || !thinTicks(true)) return;  // as close as the elements' sizes allow
      relayout(grid, true);
    } else {
      grid->setMargins(next);
      relayout(grid, false);
    }
  }
}

void FigureWindow::zoomTo(QRect pixels) {
  const QRect r = pixels.normalized();
  if (plot->axisRectAt(r.topLeft()) != rect) return;  // not begun in the plot area
  QRectF target(r);
  if (equalScale) {
    const QRect box = rect->rect();
    // A drag under 3 pixels both ways is ignored. The box test protects the division below.
    if (std::max(r.width(), r.height()) < 3 || box.width() < 1 || box.height() < 1) return;
    // The selection only ever grows to the plot area's proportions, so all that was selected stays
    // in view: with a 400 x 200 area, a 100 x 100 drag becomes 200 x 100 around the same centre.
    const double aspect = static_cast<double>(box.width()) / box.height();
    const QPointF centre = target.center();
    if (target.width() < target.height() * aspect)
      target.setWidth(target.height() * aspect);
    else
      target.setHeight(target.width() / aspect);
    target.moveCenter(centre);
  }
  // All four axes zoom, so the twins follow. settingRange_ stays false here, unlike in setView().
  rect->zoom(target);
}

}  // namespace tarvolin::figure
