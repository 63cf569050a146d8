#pragma once
// The figure's own drawing elements on top of QCustomPlot: scatter markers sized in points
// with one colour per point, images with blank cells, annotations with a box and an arrow,
// and a legend that can cast a shadow.
#include <qcustomplot.h>

#include <string>
#include <vector>

#include "platform/figure/colors.h"

namespace tarvolin::figure {

// The colour map as a 256-level gradient for colour bars; NaN is transparent.
QCPColorGradient gradientOf(const Colormap& cm);

// Marker outline for "." "*" "o" "+", in points, centred on 0 for a marker of the given area.
struct MarkerShape {
  QPainterPath path;
  bool filled = true;
  bool pixel = false;  // "," : one pixel whatever the size, for many points
};
MarkerShape markerShape(const std::string& marker, double areaPoints2);  // throws Error

// A plottable that cannot be selected and whose data span is known when it is made.
class FixedPlottable : public QCPAbstractPlottable {
 public:
  struct Span {
    QCPRange keys, values;
    bool found = false;  // false: no data
  };
  FixedPlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, Span span);
  double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }
  QCPRange getKeyRange(bool& found, QCP::SignDomain = QCP::sdBoth) const override;
  QCPRange getValueRange(bool& found, QCP::SignDomain = QCP::sdBoth,
                         const QCPRange& = QCPRange()) const override;

 private:
  Span span_;
};

class ScatterPlottable : public FixedPlottable {
 public:
  // `colors` holds one colour per point, or one for all; a transparent point is not drawn.
  ScatterPlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, std::vector<double> x, std::vector<double> y,
                   std::vector<QRgb> colors, MarkerShape shape);
  std::vector<std::size_t> pointsUnder(QPointF pixel) const;

 protected:
  void draw(QCPPainter* painter) override;
  void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

 private:
  QRgb colorAt(std::size_t i) const { return colors_.size() == 1 ? colors_[0] : colors_[i]; }
  double pixelsPerPoint() const;
  QPainterPath covered() const;  // the marker as drawn, in pixels, centred on 0
  std::vector<double> x_, y_;
  std::vector<QRgb> colors_;
  MarkerShape shape_;
};

// A raster of cells over an extent; row 0 is drawn at the top. Cells are drawn without
// smoothing; transparent cells stay blank.
class ImagePlottable : public FixedPlottable {
 public:
  ImagePlottable(QCPAxis* keyAxis, QCPAxis* valueAxis, QImage image, double xmin, double xmax, double ymin,
                 double ymax);

 protected:
  void draw(QCPPainter* painter) override;
  void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

 private:
  QImage image_;
  double xmin_, xmax_, ymin_, ymax_;
};

// Text at a position (data coordinates, or an offset in points from the anchor) with an
// optional box and an optional arrow from the box to the anchor. The text's left end and
// baseline sit at the text position.
class AnnotationItem : public QCPAbstractItem {
 public:
  explicit AnnotationItem(QCustomPlot* plot);
  QCPItemPosition* const anchorPos;
  QCPItemPosition* const textPos;
  QString text;
  QFont font;
  bool offsetPoints = true;
  QPointF offset;  // points, y up
  QString boxStyle, arrow;
  QColor boxColor = Qt::white;
  double alpha = 1.0;

  double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }

 protected:
  void draw(QCPPainter* painter) override;
};

class ShadowLegend : public QCPLegend {
 public:
  bool shadow = false;

 protected:
  void draw(QCPPainter* painter) override;
};

}  // namespace tarvolin::figure
