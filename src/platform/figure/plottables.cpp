/*
 * Turns data coordinates into painted markers, images, annotations and legend shadows. The
 * plottables fix their data span when they are made and report it through their common base, while
 * pixel positions are worked out anew in each draw, so zooming or resizing needs no update of the
 * stored data. Sizes are kept in points and multiplied by the plot's pixels per point when
 * painting. Scatter hit-testing builds its area from the same outline and edge width as the
 * drawing, so the two have to change together.
 */
#include "platform/figure/plottables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "platform/errors.h"

namespace tarvolin::figure {
namespace {

constexpr double kEdgeWidthPoints = 1.5;  // scatter markers are outlined in their own colour

// There are 72 points to the inch, so at 96 dpi one point is 1.33 pixels.
double pointsToPixels(const QCustomPlot* plot) { return plot->logicalDpiX() / 72.0; }

}  // namespace

QCPColorGradient gradientOf(const Colormap& cm) {
  QCPColorGradient g;
  g.clearColorStops();
  // Dividing by 255 puts the first table entry at exactly 0 and the last at exactly 1.
  for (std::size_t i = 0; i < 256; ++i)
    g.setColorStopAt(static_cast<double>(i) / 255.0, QColor::fromRgb(cm.table()[i]));
  g.setLevelCount(256);
  g.setColorInterpolation(QCPColorGradient::ciRGB);
  g.setNanHandling(QCPColorGradient::nhTransparent);
  return g;
}

MarkerShape markerShape(const std::string& marker, double areaPoints2) {
  // The size is the square root of the area: 36 gives 6 points, so "o" gets radius 3 and "."
  // radius 1.5. A negative area counts as 0.
  const double ms = std::sqrt(std::max(areaPoints2, 0.0));  // the marker's size in points
  MarkerShape s;
  // The path stays empty for this marker, so code that uses a MarkerShape has to test `pixel`
  // before the path.
  if (marker == ",") {
    s.pixel = true;
    return s;
  }
  if (marker == "o" || marker == ".") {
    const double r = marker == "o" ? ms / 2 : ms / 4;
    s.path.addEllipse(QPointF(0, 0), r, r);
  } else if (marker == "*") {
    const double outer = ms / 2, inner = outer * 0.381966;
    for (int k = 0; k < 10; ++k) {
      // Ten corners, 36 degrees apart, alternate between outer and inner radius. The first is at
      // 90 degrees, and because pixel y grows downwards the sine is negated to make that tip point
      // up.
      const double a = std::numbers::pi / 2 + k * std::numbers::pi / 5;
      const double r = k % 2 == 0 ? outer : inner;
      const QPointF p(r * std::cos(a), -r * std::sin(a));
      if (k == 0)
        s.path.moveTo(p);
      else
        s.path.lineTo(p);
    }
    s.path.closeSubpath();
  } else if (marker == "+") {
    s.path.moveTo(-ms / 2, 0);
    s.path.lineTo(ms / 2, 0);
    s.path.moveTo(0, -ms / 2);
    s.path.lineTo(0, ms / 2);
    // Two open strokes enclose no area, so only the pen draws them.
    s.filled = false;
  } else {
    throw Error("unknown marker '" + marker + "' (known: , . * o +)");
  }
  return s;
}

// ---- plottables with a known span

FixedPlottable::FixedPlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, Span span)
    : QCPAbstractPlottable(keyAxis, valueAxis), span_(span) {
  setSelectable(QCP::stNone);
}

// The sign domain is ignored: the full span is reported even if only positive or negative values
// were asked for. When found is false the returned range means nothing.
QCPRange FixedPlottable::getKeyRange(bool& found, QCP::SignDomain) const {
  found = span_.found;
  return span_.keys;
}

QCPRange FixedPlottable::getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const {
  found = span_.found;
  return span_.values;
}

// ---- scatter

namespace {
// The span of the points with finite coordinates.
FixedPlottable::Span spanOf(const std::vector<double>& x, const std::vector<double>& y) {
  FixedPlottable::Span span;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    // The first usable point replaces the default range of 0 to 0. Merging with it instead would
    // make points at 5 and 7 span 0 to 7.
    const bool first = !span.found;
    span.keys = QCPRange(first ? x[i] : std::min(span.keys.lower, x[i]),
                         first ? x[i] : std::max(span.keys.upper, x[i]));
    span.values = QCPRange(first ? y[i] : std::min(span.values.lower, y[i]),
                           first ? y[i] : std::max(span.values.upper, y[i]));
    span.found = true;
  }
  return span;
}
}  // namespace

// The base class is initialised before the members, so spanOf() still sees full vectors; they are
// moved from only afterwards.
ScatterPlottable::ScatterPlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, std::vector<double> x,
                                   std::vector<double> y, std::vector<QRgb> colors, MarkerShape shape)
    : FixedPlottable(keyAxis, valueAxis, spanOf(x, y)),
      x_(std::move(x)),
      y_(std::move(y)),
      colors_(std::move(colors)),
      shape_(std::move(shape)) {}

double ScatterPlottable::pixelsPerPoint() const { return pointsToPixels(mParentPlot); }

QPainterPath ScatterPlottable::covered() const {
  if (shape_.pixel) {
    QPainterPath one;
    one.addRect(QRectF(-0.5, -0.5, 1.0, 1.0));
    return one;
  }
  const double ppp = pixelsPerPoint();
  const QPainterPath path = QTransform::fromScale(ppp, ppp).map(shape_.path);
  QPainterPathStroker stroker;
  // Width, cap and join must match the pen in draw(), or the area that reacts would differ from
  // the one that is painted.
  stroker.setWidth(kEdgeWidthPoints * ppp);
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::MiterJoin);
  QPainterPath outline = stroker.createStroke(path);
  // The stroke alone is a ring, so the inside of a filled marker has to be added. For "+" just the
  // arms count.
  return shape_.filled ? outline.united(path) : outline;
}

// Skips the points that draw() skips for their values or transparency. Indices come out ascending,
// and since later points are painted over earlier ones, the last hit is the topmost.
std::vector<std::size_t> ScatterPlottable::pointsUnder(QPointF pixel) const {
  std::vector<std::size_t> hits;
  const QPainterPath area = covered();
  for (std::size_t i = 0; i < x_.size(); ++i) {
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i]) || qAlpha(colorAt(i)) == 0) continue;
    // The pixel is moved into the marker's own coordinates, so one path serves all points.
    if (area.contains(pixel - coordsToPixels(x_[i], y_[i]))) hits.push_back(i);
  }
  return hits;
}

void ScatterPlottable::draw(QCPPainter* painter) {
  if (shape_.pixel) {
    const QRectF visible = QRectF(clipRect()).adjusted(-1, -1, 1, 1);
    for (std::size_t i = 0; i < x_.size(); ++i) {
      const QRgb c = colorAt(i);
      if (!std::isfinite(x_[i]) || !std::isfinite(y_[i]) || qAlpha(c) == 0) continue;
      const QPointF p = coordsToPixels(x_[i], y_[i]);
      if (!visible.contains(p)) continue;
      // Rounding down aligns the square with the pixel grid, so that smoothing does not spread it
      // over its neighbours.
      painter->fillRect(QRectF(std::floor(p.x()), std::floor(p.y()), 1.0, 1.0), QColor::fromRgba(c));
    }
    return;
  }
  const double ppp = pixelsPerPoint();
  const QPainterPath path = QTransform::fromScale(ppp, ppp).map(shape_.path);
  const QRectF bounds = path.boundingRect();
  // The clip area is grown by the marker's extent plus one point, which covers the 0.75 points
  // that the edge reaches outwards. A marker centred just outside thus still shows the part that
  // reaches in.
  const QRectF visible =
      QRectF(clipRect())
          .adjusted(bounds.left() - ppp, bounds.top() - ppp, bounds.right() + ppp, bounds.bottom() + ppp);
  QPen pen(Qt::black, kEdgeWidthPoints * ppp, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  const QTransform base = painter->transform();
  QRgb current = 0;
  bool first = true;
  for (std::size_t i = 0; i < x_.size(); ++i) {
    const QRgb c = colorAt(i);
    if (!std::isfinite(x_[i]) || !std::isfinite(y_[i]) || qAlpha(c) == 0) continue;
    const QPointF p = coordsToPixels(x_[i], y_[i]);
    if (!visible.contains(p)) continue;
    // Pen and brush change only where the colour does, so a single colour for all points sets them
    // once.
    if (first || c != current) {
      pen.setColor(QColor::fromRgba(c));
      painter->setPen(pen);
      painter->setBrush(shape_.filled ? QBrush(QColor::fromRgba(c)) : QBrush(Qt::NoBrush));
      current = c;
      first = false;
    }
    // Each shift starts from the painter's own transform. Shifts therefore do not add up, and the
    // scaling of an enlarged image is kept.
    QTransform t = base;
    t.translate(p.x(), p.y());
    painter->setTransform(t);
    painter->drawPath(path);
  }
  painter->setTransform(base);
}

void ScatterPlottable::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
  // With no colours there is nothing to index below. Otherwise the middle entry stands for the
  // series: index 2 of 5, index 0 of 1.
  if (colors_.empty()) return;
  if (shape_.pixel) {
    painter->fillRect(QRectF(std::floor(rect.center().x()), std::floor(rect.center().y()), 2.0, 2.0),
                      QColor::fromRgba(colors_[colors_.size() / 2]));
    return;
  }
  const double ppp = pixelsPerPoint();
  const QColor c = QColor::fromRgba(colors_[colors_.size() / 2]);
  painter->setPen(QPen(c, kEdgeWidthPoints * ppp));
  painter->setBrush(shape_.filled ? QBrush(c) : QBrush(Qt::NoBrush));
  painter->drawPath(
      QTransform::fromTranslate(rect.center().x(), rect.center().y()).scale(ppp, ppp).map(shape_.path));
}

// ---- image

ImagePlottable::ImagePlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, QImage image, double xmin, double xmax,
                               double ymin, double ymax)
    : FixedPlottable(keyAxis, valueAxis,
                     {QCPRange(std::min(xmin, xmax), std::max(xmin, xmax)),
                      QCPRange(std::min(ymin, ymax), std::max(ymin, ymax)), true}),
      image_(std::move(image)),
      xmin_(xmin),
      xmax_(xmax),
      ymin_(ymin),
      ymax_(ymax) {}

void ImagePlottable::draw(QCPPainter* painter) {
  if (image_.isNull()) return;
  const QPointF topLeft = coordsToPixels(xmin_, ymax_);  // the outer corner of cell (0, 0)
  const QPointF bottomRight = coordsToPixels(xmax_, ymin_);
  // normalized() below loses the direction, so it is noted here. Corners are swapped when an axis
  // is reversed or when xmin > xmax, and the image is then mirrored to keep each cell at its
  // coordinates.
  const bool mirrorX = topLeft.x() > bottomRight.x(), mirrorY = topLeft.y() > bottomRight.y();
  painter->save();
  // Smoothing would blend neighbouring cells and soften the edges of blank ones.
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->drawImage(QRectF(topLeft, bottomRight).normalized(),
                     mirrorX || mirrorY ? image_.mirrored(mirrorX, mirrorY) : image_);
  painter->restore();
}

void ImagePlottable::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
  painter->drawImage(rect, image_);
}

// ---- annotation

AnnotationItem::AnnotationItem(QCustomPlot* plot)
    : QCPAbstractItem(plot), anchorPos(createPosition("anchor")), textPos(createPosition("text")) {
  setSelectable(false);
  setClipToAxisRect(false);
}

void AnnotationItem::draw(QCPPainter* painter) {
  const QPointF a = anchorPos->pixelPosition();
  // Like plotting tools, an annotation whose anchor lies outside the plot area is not drawn.
  if (!clipAxisRect() || !QRectF(clipAxisRect()->rect()).adjusted(-1, -1, 1, 1).contains(a)) return;
  const double ppp = pointsToPixels(mParentPlot);
  // The offset's y points up and pixel y points down, hence the minus: (10, 20) at 96 dpi is 13.3
  // pixels right and 26.7 up.
  const QPointF t =
      offsetPoints ? a + QPointF(offset.x() * ppp, -offset.y() * ppp) : textPos->pixelPosition();
  painter->setFont(font);
  // Measured for the device being painted on, so the box also fits the text in a saved file.
  const QFontMetricsF fm(font, painter->device());
  const QStringList lines = text.split('\n');
  double width = 0;
  for (const QString& l : lines) width = std::max(width, fm.horizontalAdvance(l));
  // The top lies one ascent above the position, which puts the first line's baseline on it;
  // further lines hang below.
  const QRectF textRect(t.x(), t.y() - fm.ascent(), width, fm.height() * static_cast<double>(lines.size()));
  // The padding follows the font size: 10 points give 3 points. The font must be sized in points,
  // as pointSizeF() is -1 for one sized in pixels.
  const double pad = 0.3 * font.pointSizeF() * ppp;
  const QRectF box = textRect.adjusted(-pad, -pad, pad, pad);
  const QRectF& edge = boxStyle.isEmpty() ? textRect : box;

  if (!boxStyle.isEmpty()) {
    QColor face = boxColor, line(Qt::black);
    // The colour's own transparency is multiplied in, so 0.5 with alpha 0.5 gives 0.25. The frame
    // takes alpha alone and the text stays opaque.
    face.setAlphaF(static_cast<float>(face.alphaF() * alpha));
    line.setAlphaF(static_cast<float>(alpha));
    painter->setPen(QPen(line, ppp));
    painter->setBrush(face);
    if (boxStyle == "round")
      painter->drawRoundedRect(box, pad, pad);
    else
      painter->drawRect(box);
  }
  if (!arrow.isEmpty()) {
    // From where the line from the text's centre to the anchor leaves the box.
    const QPointF c = edge.center(), d = a - c;
    // Gives the fraction of the way to the anchor at which the line crosses a side. Without
    // movement along a direction it never does, so infinity leaves the choice to the other
    // direction.
    auto exitAt = [](double from, double delta, double lo, double hi) {
      if (delta > 0) return (hi - from) / delta;
      if (delta < 0) return (lo - from) / delta;
      return std::numeric_limits<double>::infinity();
    };
    // The nearer crossing counts. For a box reaching 20 right and 10 down from its centre and an
    // anchor 100 right and 20 down, these are 0.2 and 0.5, so the line leaves at the right after a
    // fifth of the way.
    const double s = std::min(exitAt(c.x(), d.x(), edge.left(), edge.right()),
                              exitAt(c.y(), d.y(), edge.top(), edge.bottom()));
    const double length = std::hypot(d.x(), d.y()) * (1 - s);
    const double shrink = 2 * ppp;
    // s >= 1 means the anchor lies within the box. The test also excludes an anchor exactly at the
    // centre, where the division below would be by 0. The length must exceed the 2-point gaps kept
    // at both ends.
    if (s < 1 && length > 2 * shrink) {
      const QPointF u = d / std::hypot(d.x(), d.y());
      const QPointF from = c + d * s + u * shrink, to = a - u * shrink;
      painter->setPen(QPen(Qt::black, ppp, Qt::SolidLine, Qt::FlatCap));
      painter->drawLine(from, to);
      if (arrow == "->") {
        // side is the line's direction turned by 90 degrees: the barbs end 4 points back and 2
        // points to either side.
        const QPointF back = to - u * (4 * ppp), side(-u.y() * 2 * ppp, u.x() * 2 * ppp);
        painter->drawLine(to, back + side);
        painter->drawLine(to, back - side);
      }
    }
  }
  painter->setPen(Qt::black);
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
}

// ---- legend

void ShadowLegend::draw(QCPPainter* painter) {
  if (shadow) {
    const double offset = 2 * pointsToPixels(mParentPlot);  // 2 points right and down
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(77, 77, 77, 128));
    painter->drawRect(QRectF(mOuterRect).translated(offset, offset));
  }
  // Painted after the shadow, so the legend covers all of it but a strip at the right and bottom.
  QCPLegend::draw(painter);
}

}  // namespace tarvolin::figure
