// Drawing into a figure: the elements, colour bar, legend, titles and limits.
#include <qcustomplot.h>

#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "platform/figure/colors.h"
#include "platform/figure/plottables.h"
#include "platform/figure/window.h"

namespace tarvolin::figure {
namespace {

void checkLengths(std::span<const double> x, std::span<const double> y, const char* what) {
  if (x.size() != y.size())
    throw Error(std::string(what) + " needs as many y values as x values (" + std::to_string(x.size()) +
                " and " + std::to_string(y.size()) + ")");
}

QVector<double> toQVector(std::span<const double> v) { return QVector<double>(v.begin(), v.end()); }

// Copies the coordinates out of the caller's spans, so the record does not depend on the caller's
// arrays after the drawing call returns.
ElementInfo elementOf(ElementKind kind, std::span<const double> x, std::span<const double> y,
                      const std::string& label) {
  ElementInfo info;
  info.kind = kind;
  info.x.assign(x.begin(), x.end());
  info.y.assign(y.begin(), y.end());
  info.label = label;
  return info;
}

// Builds the pen in pixels from a width in points: 1.5 points at 2 pixels per point is a 3 pixel
// pen. An unknown colour or dash throws, so callers build the pen before touching the window.
QPen linePen(const LineStyle& style, double ppp) {
  if (!std::isfinite(style.width) || style.width < 0) throw Error("a line width must be 0 or more");
  QPen pen(parseColor(style.color), style.width * ppp, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
  // Dash lengths in line widths, as plotting tools scale them.
  if (style.dash == "--")
    pen.setDashPattern({3.7, 1.6});
  else if (style.dash == ":")
    pen.setDashPattern({1.0, 1.65});
  else if (style.dash == "-.")
    pen.setDashPattern({6.4, 1.6, 1.0, 1.6});
  else if (style.dash != "-")
    throw Error("unknown dash style '" + style.dash + "' (known: - -- : -.)");
  // A square cap lengthens a dash by half a line width at both ends, which would shrink the 1.6
  // gap of "--" to 0.6. Flat caps keep the pattern as given.
  if (style.dash != "-") pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// "best" does not look at the data: it is the upper right corner. "right" and "center right" are
// the same place.
Qt::Alignment legendAlignment(const std::string& position) {
  static const std::pair<const char*, Qt::Alignment> places[] = {
      {"best", Qt::AlignTop | Qt::AlignRight},
      {"upper right", Qt::AlignTop | Qt::AlignRight},
      {"upper left", Qt::AlignTop | Qt::AlignLeft},
      {"lower left", Qt::AlignBottom | Qt::AlignLeft},
      {"lower right", Qt::AlignBottom | Qt::AlignRight},
      {"right", Qt::AlignVCenter | Qt::AlignRight},
      {"center left", Qt::AlignVCenter | Qt::AlignLeft},
      {"center right", Qt::AlignVCenter | Qt::AlignRight},
      {"lower center", Qt::AlignBottom | Qt::AlignHCenter},
      {"upper center", Qt::AlignTop | Qt::AlignHCenter},
      {"center", Qt::AlignCenter}};
  for (const auto& [name, alignment] : places)
    if (position == name) return alignment;
  throw Error("unknown legend position '" + position + "'");
}

}  // namespace

// A Figure holds a figure number and a window serial, not a pointer, and every method looks the
// window up again. When the lookup gives null the drawing methods return quietly before checking
// their arguments, so bad arguments throw only while the window is found.
bool Figure::isOpen() const { return figureWindow(number_, window_) != nullptr; }

// Returns a handle to the open figure with this number, or creates one. Anything openWindow
// returns that is not a FigureWindow is treated like no window.
Figure select(int number) {
  if (number < 1) throw Error("figure numbers start at 1");
  Figure f;
  f.number_ = number;
  if (auto* w = dynamic_cast<FigureWindow*>(openWindow(number))) {
    f.window_ = w->serial;
    return f;
  }
  // The window starts with serial 0 because the real one comes from registering it, which needs
  // the window's pointer. The handle must take the serial after that step.
  auto* w = new FigureWindow(number, 0);
  w->serial = registerWindow(number, w);
  f.window_ = w->serial;
  return f;
}

void Figure::clear() {
  if (FigureWindow* w = figureWindow(number_, window_)) w->clearAll();
}

// Everything that can be rejected (lengths, size, marker, colours) is worked out before prepare(),
// so a throw leaves the window as it was. If the window is gone, the result is an empty Scatter.
Scatter Figure::scatter(std::span<const double> x, std::span<const double> y, const ScatterStyle& style) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return {};
  checkLengths(x, y, "a scatter");
  if (!std::isfinite(style.size) || style.size < 0) throw Error("a marker size must be 0 or more");
  ElementInfo info = elementOf(ElementKind::Scatter, x, y, style.label);
  info.marker = style.marker;
  info.size = style.size;
  MarkerShape shape = markerShape(style.marker, style.size);
  // Holds one colour per point when values are given, otherwise a single colour for the whole
  // scatter.
  std::vector<QRgb> colors;
  if (!style.values.empty()) {
    if (style.values.size() != x.size()) throw Error("a scatter coloured by value needs one value per point");
    if (style.colormap.empty()) throw Error("a scatter coloured by value needs a colour map");
    const Colormap cm(style.colormap);
    // The limits come from finite values only. A NaN value still keeps its place in the list, as a
    // transparent colour, so colours and points stay aligned.
    const auto [lo, hi] = finiteRange(style.values.data(), style.values.size());
    for (double v : style.values) colors.push_back(cm.map(v, lo, hi));
    info.values = style.values;
    info.colormap = style.colormap;
    info.vmin = lo;
    info.vmax = hi;
  } else {
    const QColor c = parseColor(style.color);
    colors.push_back(c.rgba());
    info.color = c.name().toStdString();
  }
  w->prepare();
  auto* p = new ScatterPlottable(w->axis(Axis::X), w->axis(Axis::Y), info.x, info.y, std::move(colors),
                                 std::move(shape));
  p->setName(QString::fromStdString(style.label));
  // Reads info before it is moved into the element record below. A scatter in one plain colour
  // leaves an earlier mappable in place, so a colour bar can still describe that one.
  if (!info.colormap.empty()) w->mappable = Mappable{info.colormap, info.vmin, info.vmax};
  Scatter s;
  s.number_ = number_;
  s.window_ = window_;
  s.element_ = w->addElement(std::move(info), p, nullptr).serial;
  w->updateLimits();
  w->requestReplot();
  return s;
}

void Figure::plot(std::span<const double> x, std::span<const double> y, const LineStyle& style) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  checkLengths(x, y, "a line");
  const QPen pen = linePen(style, w->pixelsPerPoint());
  w->prepare();
  // A QCPCurve joins the points in the order given, where a QCPGraph would sort them by x. Lines
  // that turn back or run vertically therefore keep their shape.
  auto* c = new QCPCurve(w->axis(Axis::X), w->axis(Axis::Y));
  c->setData(toQVector(x), toQVector(y));
  c->setPen(pen);
  c->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  c->setName(QString::fromStdString(style.label));
  c->setSelectable(QCP::stNone);
  ElementInfo info = elementOf(ElementKind::Line, x, y, style.label);
  // Stores the colour as resolved by the pen, so a letter or an empty text is recorded as
  // "#rrggbb".
  info.color = pen.color().name().toStdString();
  info.dash = style.dash;
  info.size = style.width;
  w->addElement(std::move(info), c, nullptr);
  w->updateLimits();
  w->requestReplot();
}

// Splits an optional leading colour letter from the dash style: "r--" gives colour "r" and dash
// "--", and "k" keeps the default dash. The letter must come first, and colour names do not work
// here: "red" is read as "r" with dash "ed" and throws.
LineStyle lineFormat(const std::string& format) {
  LineStyle s;
  std::string rest = format;
  if (!rest.empty() && std::string("rgbcmykw").find(rest[0]) != std::string::npos) {
    s.color = rest.substr(0, 1);
    rest.erase(0, 1);
  }
  if (!rest.empty()) s.dash = rest;
  linePen(s, 1);  // rejects an unknown dash style now
  return s;
}

void Figure::bar(std::span<const double> centres, std::span<const double> heights, const BarStyle& style) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  checkLengths(centres, heights, "a bar chart");
  if (!std::isfinite(style.width)) throw Error("a bar width must be a finite number");
  const QColor color = parseColor(style.color);
  w->prepare();
  auto* b = new QCPBars(w->axis(Axis::X), w->axis(Axis::Y));
  // The width is in x axis units, so bars widen and narrow with the axis scale instead of keeping
  // a pixel size.
  b->setWidthType(QCPBars::wtPlotCoords);
  b->setWidth(style.width);
  b->setPen(Qt::NoPen);
  b->setBrush(color);
  b->setData(toQVector(centres), toQVector(heights));
  b->setName(QString::fromStdString(style.label));
  b->setSelectable(QCP::stNone);
  ElementInfo info = elementOf(ElementKind::Bars, centres, heights, style.label);
  info.color = color.name().toStdString();
  info.size = style.width;
  // Sets the bars' baseline, 0, as the sticky y value on the stored record, since info has been
  // moved away. This comes before updateLimits() so the record is complete when the limits are
  // computed.
  w->addElement(std::move(info), b, nullptr).stickyY = {0.0};
  w->updateLimits();
  w->requestReplot();
}

// Expects the values row by row, cols to a row. As with the other elements, the arguments are
// checked and the pixels computed before prepare(), so a failure changes nothing in the window.
void Figure::image(std::span<const double> values, std::size_t rows, std::size_t cols, const Extent& extent,
                   const ImageStyle& style) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  constexpr auto kMaxSide = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (rows == 0 || cols == 0) throw Error("an image needs at least one row and one column");
  // Divides instead of multiplying, since rows * cols could overflow; the zero test above must
  // come first. For 3 x 4 cells, 12 values give 12 / 4 = 3 with no remainder, while 13 also give 3
  // but leave 1 and are refused. The side limit exists because QImage takes int sizes.
  if (rows > kMaxSide || cols > kMaxSide || values.size() / cols != rows || values.size() % cols != 0)
    throw Error("an image of " + std::to_string(rows) + " x " + std::to_string(cols) + " cells needs " +
                "as many values; " + std::to_string(values.size()) + " were given");
  for (double e : {extent.xmin, extent.xmax, extent.ymin, extent.ymax})
    if (!std::isfinite(e)) throw Error("an image's extent must be finite numbers");
  const Colormap cm(style.colormap);
  auto [lo, hi] = finiteRange(values.data(), values.size());
  // Each limit can be overridden on its own. If the result leaves hi at or below lo, the colour
  // map gives every non-NaN cell its first entry.
  if (style.vmin) lo = *style.vmin;
  if (style.vmax) hi = *style.vmax;
  QImage img(static_cast<int>(cols), static_cast<int>(rows), QImage::Format_ARGB32);
  // QImage reports a failed allocation by being null, and scanLine() must not be used on such an
  // image.
  if (img.isNull()) throw Error("the image is too large to draw");
  for (std::size_t r = 0; r < rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(r)));
    for (std::size_t c = 0; c < cols; ++c) line[c] = cm.map(values[r * cols + c], lo, hi);
  }
  w->prepare();
  auto* p = new ImagePlottable(w->axis(Axis::X), w->axis(Axis::Y), std::move(img), extent.xmin, extent.xmax,
                               extent.ymin, extent.ymax);
  p->setLayer("images");
  ElementInfo info;
  info.kind = ElementKind::Image;
  info.values.assign(values.begin(), values.end());
  info.rows = rows;
  info.cols = cols;
  info.extent = extent;
  info.colormap = style.colormap;
  info.vmin = lo;
  info.vmax = hi;
  ElementRecord& rec = w->addElement(std::move(info), p, nullptr);
  // The image's own edges are its sticky values on both axes, recorded before updateLimits() runs.
  rec.stickyX = {extent.xmin, extent.xmax};
  rec.stickyY = {extent.ymin, extent.ymax};
  w->mappable = Mappable{style.colormap, lo, hi};
  w->updateLimits();
  w->requestReplot();
}

// Describes the window's current mappable, which image() and a scatter coloured by value both
// replace. Calling it again updates the gradient, range and label of the same bar.
void Figure::colorBar(const std::string& label) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  if (!w->mappable) throw Error("a colour bar needs an image or a scatter coloured by value first");
  w->prepare();
  const Mappable m = *w->mappable;
  w->colorScale->setGradient(gradientOf(Colormap(m.colormap)));
  // An even colour range still needs a bar: every value then has the map's first colour.
  const double span = m.vmax > m.vmin ? m.vmax - m.vmin : std::max(std::abs(m.vmin) * 0.1, 0.1);
  w->colorScale->setDataRange(QCPRange(m.vmin, m.vmin + span));
  w->colorScale->setLabel(QString::fromStdString(label));
  // Visibility doubles as the sign that the bar is already in the layout, so it is added once. It
  // goes beside the plot, in row 1 when a title occupies row 0, and the tiny stretch factor leaves
  // nearly all the width to the plot.
  if (!w->colorScale->visible()) {
    QCPLayoutGrid* grid = w->plot->plotLayout();
    grid->addElement(w->title->visible() ? 1 : 0, 1, w->colorScale);
    grid->setColumnStretchFactor(1, 0.01);
    w->colorScale->setVisible(true);
  }
  w->colorBar = m;
  w->requestReplot();
}

void Figure::legend(const LegendStyle& style) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  const Qt::Alignment alignment = legendAlignment(style.position);
  QFont font = w->font();
  font.setPointSizeF(fontSizePoints(style.fontSize));
  w->prepare();
  ShadowLegend* lg = w->legend;
  // The entries are rebuilt on each call, in the order of the elements. Elements with an empty
  // label or one starting with an underscore are left out.
  lg->clearItems();
  for (const ElementRecord& r : w->elements)
    if (r.plottable && !r.info.label.empty() && r.info.label[0] != '_')
      lg->addItem(new QCPPlottableLegendItem(lg, r.plottable));
  const double ppp = w->pixelsPerPoint();
  lg->setFont(font);
  lg->shadow = style.shadow;
  lg->setBorderPen(QPen(QColor(0xCC, 0xCC, 0xCC), ppp));
  // With a shadow the background is opaque, so the shadow does not show through; otherwise alpha
  // 204 of 255 makes it 80% opaque.
  lg->setBrush(QColor(255, 255, 255, style.shadow ? 255 : 204));
  // A legend without entries stays hidden instead of showing an empty frame.
  lg->setVisible(lg->itemCount() > 0);
  QCPLayoutInset* inset = w->rect->insetLayout();
  const int margin = qRound(5 * ppp);  // half the font size from the plot area's edges
  // Automatic margins must be off, or the layout would compute its own values over those set next.
  inset->setAutoMargins(QCP::msNone);
  inset->setMargins(QMargins(margin, margin, margin, margin));
  for (int i = 0; i < inset->elementCount(); ++i)
    if (inset->elementAt(i) == lg) inset->setInsetAlignment(i, alignment);
  w->legendStyle = style;
  w->requestReplot();
}

void Figure::setTitle(const std::string& text) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  w->prepare();
  QCPLayoutGrid* grid = w->plot->plotLayout();
  // Title visibility records whether the title is in the grid. take() removes it without deleting
  // it, so it can be put back later, and simplify() drops the empty row so the plot returns to row
  // 0.
  if (text.empty() && w->title->visible()) {
    grid->take(w->title);
    grid->simplify();
    w->title->setVisible(false);
  } else if (!text.empty() && !w->title->visible()) {
    // The new top row pushes the plot and any colour bar down together, which keeps them side by
    // side. A title already shown skips both branches and only gets new text.
    grid->insertRow(0);
    grid->addElement(0, 0, w->title);
    w->title->setVisible(true);
  }
  w->title->setText(QString::fromStdString(text));
  w->requestReplot();
}

void Figure::setXLabel(const std::string& text) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->setLabel(Axis::X, text);
}

void Figure::setYLabel(const std::string& text) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->setLabel(Axis::Y, text);
}

// Hands the limits to the window without calling prepare() or requestReplot() here, unlike the
// drawing methods; setYLim and the label setters work the same way.
void Figure::setXLim(double lower, double upper) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->fixLimits(Axis::X, lower, upper);
}

void Figure::setYLim(double lower, double upper) {
  if (FigureWindow* w = figureWindow(number_, window_)) w->fixLimits(Axis::Y, lower, upper);
}

void Figure::setTickLabelSize(Axis axis, double points) {
  FigureWindow* w = figureWindow(number_, window_);
  if (!w) return;
  if (!std::isfinite(points) || points <= 0) throw Error("a font size must be above 0");
  w->prepare();
  QCPAxis* a = w->axis(axis);
  // Changes a copy of the axis's current font, so the family and weight stay. Only this axis's
  // tick labels are affected, not its title or the other axis.
  QFont f = a->tickLabelFont();
  f.setPointSizeF(points);
  a->setTickLabelFont(f);
  w->requestReplot();
}

}  // namespace tarvolin::figure
