// Maps at true scale: with equal scale one data unit is as long on both axes, through drawing,
// resizing, panning, zooming, Home, clearing and saving; charts keep filling their window. Also
// the window title's content name and the colour bar's label.
#include <qcustomplot.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

#include "platform/figure/figure.h"
#include "ui/support.h"

using namespace tarvolin::figure;
using tarvolin::testing::equalScale;
using tarvolin::testing::pixelAt;
using tarvolin::testing::Scale;
using tarvolin::testing::scaleOf;

namespace {

QCustomPlot* canvasOf(Figure& f) { return f.window()->findChild<QCustomPlot*>("canvas"); }

#define VERIFY_EQUAL_SCALE(f, when)            \
  do {                                         \
    QString why;                               \
    const bool ok = equalScale(f, when, &why); \
    QVERIFY2(ok, qPrintable(why));             \
  } while (false)

// A map of samples over [0, w] x [0, h] with an image under them and a colour bar.
Figure drawMap(int number, double w, double h) {
  Figure f = select(number);
  f.clear();
  const std::vector<double> cells{1, 2, 3, 4, 5, 6};
  f.image(cells, 2, 3, {0, w, 0, h});
  f.scatter(std::vector<double>{0, w, w / 2}, std::vector<double>{0, h, h / 3},
            {.marker = "+", .color = "k"});
  f.colorBar("Estimate");
  f.setTitle("Kriging estimates");
  f.setXLabel("E-W Coordinates");
  f.setYLabel("N-S Coordinates");
  return f;
}

QRect box(Figure& f) { return canvasOf(f)->axisRect()->rect(); }

// How many pixels of a colour the region holds.
int count(const QImage& img, const QRect& region, const std::function<bool(QColor)>& match) {
  int n = 0;
  const QRect r = region.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += match(img.pixelColor(x, y));
  return n;
}

bool dark(QColor c) { return c.lightness() < 100; }

}  // namespace

class FigureMapTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() {
    closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    useStyle("default");
  }

  void equalScaleHoldsThroughDrawingResizingAndNavigation_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("wide extent, 1.4 to 1") << 14.0 << 10.0;
    QTest::newRow("tall extent, 1 to 3") << 10.0 << 30.0;
    QTest::newRow("six-digit coordinates, 1 to 1.4") << 2800.0 << 3900.0;
  }
  void equalScaleHoldsThroughDrawingResizingAndNavigation() {
    QFETCH(double, width);
    QFETCH(double, height);
    Figure f = drawMap(7, width, height);
    f.setEqualScale(true);
    f.show();
    QVERIFY(f.describe().equalScale);
    VERIFY_EQUAL_SCALE(f, "drawn");
    // The plot area takes the view's shape; the window, not the plot, leaves room.
    const FigureInfo d = f.describe();
    const QRect b = box(f);
    QVERIFY(std::abs(b.width() / double(b.height()) - (d.xMax - d.xMin) / (d.yMax - d.yMin)) < 0.01 * 3);

    f.window()->resize(900, 420);
    VERIFY_EQUAL_SCALE(f, "resized wide");
    f.window()->resize(420, 800);
    VERIFY_EQUAL_SCALE(f, "resized tall");
    f.window()->resize(640, 520);

    f.setTool(Tool::Zoom);
    // A tall narrow rectangle: the view widens it to the plot area's shape.
    const Point from{width * 0.2, height * 0.2}, to{width * 0.3, height * 0.8};
    const QRect before = box(f);
    f.sendDrag(from, to);
    VERIFY_EQUAL_SCALE(f, "zoomed");
    // The rectangle's height (to within a pixel) and more than its width; the same shape.
    const FigureInfo z = f.describe();
    const double pixel = (z.yMax - z.yMin) / box(f).height();
    QVERIFY(std::abs(z.yMin - from.y) < 3 * pixel && std::abs(z.yMax - to.y) < 3 * pixel);
    QVERIFY(z.xMin < from.x && z.xMax > to.x);
    QVERIFY(std::abs((z.xMin + z.xMax) / 2 - (from.x + to.x) / 2) < 3 * pixel);
    const double shape = before.width() / double(before.height());
    QVERIFY(std::abs(box(f).width() / double(box(f).height()) - shape) < 0.01 * shape);

    f.setTool(Tool::Pan);
    const FigureInfo beforePan = f.describe();
    const double cx = (beforePan.xMin + beforePan.xMax) / 2, cy = (beforePan.yMin + beforePan.yMax) / 2;
    const double stepX = (beforePan.xMax - beforePan.xMin) / 5, stepY = (beforePan.yMax - beforePan.yMin) / 7;
    f.sendDrag({cx, cy}, {cx - stepX, cy - stepY});
    const FigureInfo panned = f.describe();
    const double pixelX = (beforePan.xMax - beforePan.xMin) / box(f).width();
    QVERIFY(std::abs(panned.xMin - beforePan.xMin - stepX) < 2 * pixelX);
    VERIFY_EQUAL_SCALE(f, "panned");

    // The wheel zooms both axes alike.
    QWidget* canvas = canvasOf(f);
    const QPointF at = pixelAt(f, {cx, cy});
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    QVERIFY(f.describe().xMax - f.describe().xMin < panned.xMax - panned.xMin);
    VERIFY_EQUAL_SCALE(f, "zoomed with the wheel");

    f.window()->findChild<QAction*>("homeAction")->trigger();
    VERIFY_EQUAL_SCALE(f, "home");
    QCOMPARE(f.describe().xMin, 0.0);
    QCOMPARE(f.describe().xMax, width);
  }

  void theColourBarTitleAndLabelsStayBesideTheMap() {
    Figure f = drawMap(6, 10, 30);  // tall: the window leaves room at the sides
    f.setEqualScale(true);
    f.show();
    f.sendMotion({5, 5});
    QCustomPlot* canvas = canvasOf(f);
    const QRect b = box(f);
    QVERIFY2(b.left() > 80, "margins at the sides of a tall map");
    QCPColorScale* bar = nullptr;
    QCPTextElement* title = nullptr;
    for (int i = 0; i < canvas->plotLayout()->elementCount(); ++i) {
      if (auto* s = qobject_cast<QCPColorScale*>(canvas->plotLayout()->elementAt(i))) bar = s;
      if (auto* t = qobject_cast<QCPTextElement*>(canvas->plotLayout()->elementAt(i))) title = t;
    }
    QVERIFY(bar && title);
    QVERIFY2(bar->outerRect().left() >= b.right() && bar->outerRect().left() - b.right() < 60,
             "the colour bar beside the plot area");
    QCOMPARE(bar->rect().top(), b.top());
    QCOMPARE(bar->rect().bottom(), b.bottom());
    QVERIFY2(title->outerRect().bottom() <= b.top() + 1 && b.top() - title->outerRect().bottom() < 40,
             "the title just above the plot area");
    QVERIFY(std::abs(title->outerRect().center().x() - b.center().x()) < b.left() - bar->outerRect().width());
    QVERIFY2(bar->outerRect().right() < canvas->width(), "the colour bar and its label inside the window");

    // The label is drawn in the axis labels' font, dark, in the window: the bar's column
    // holds a word's worth of dark pixels more than without it, none cut at the window's edge.
    QCOMPARE(bar->axis()->labelFont().pointSizeF(), 10.0);
    QVERIFY(bar->axis()->labelColor().lightness() < 60);
    auto barInk = [&] {
      canvas->replot(QCustomPlot::rpImmediateRefresh);
      const QImage img = canvas->toPixmap().toImage().convertToFormat(QImage::Format_RGB32);
      const QRect gradient = bar->axis()->axisRect()->rect();
      const QRect column(gradient.right() + 1, gradient.top(), canvas->width(), gradient.height());
      int rightmost = 0;
      for (int y = column.top(); y <= column.bottom(); ++y)
        for (int x = column.left(); x < img.width(); ++x)
          if (dark(img.pixelColor(x, y))) rightmost = std::max(rightmost, x);
      return std::pair{count(img, column, dark), rightmost};
    };
    const auto [withLabel, labelEnd] = barInk();
    QVERIFY2(labelEnd < canvas->width() - 3, "the label ends inside the window");
    f.colorBar("");
    const auto [without, ticksEnd] = barInk();
    QVERIFY2(withLabel > without + 60,
             qPrintable(QString("dark pixels beside the bar: %1 with the label, %2 without")
                            .arg(withLabel)
                            .arg(without)));
    QVERIFY(labelEnd > ticksEnd);

    // Six-digit eastings under a narrow plot area: fewer ticks, so their labels stay apart.
    f.setXLim(179000, 181000);
    f.setYLim(330000, 336000);
    f.sendMotion({180000, 333000});
    VERIFY_EQUAL_SCALE(f, "six-digit limits");
    QCPAxis* x = canvas->xAxis;
    const QFontMetrics fm(x->tickLabelFont());
    const QVector<double> ticks = x->tickVector();
    const QVector<QString> labels = x->tickVectorLabels();
    QVERIFY(ticks.size() >= 2);
    for (int i = 0; i + 1 < ticks.size(); ++i) {
      const double gap = x->coordToPixel(ticks[i + 1]) - x->coordToPixel(ticks[i]);
      const double room = (fm.horizontalAdvance(labels[i]) + fm.horizontalAdvance(labels[i + 1])) / 2.0;
      QVERIFY2(gap > room + 4,
               qPrintable(QString("'%1' and '%2' run together").arg(labels[i], labels[i + 1])));
    }
  }

  void chartsKeepFillingTheirWindowAndTheSettingOutlivesAClear() {
    Figure f = drawMap(5, 14, 2);  // a wide, flat extent
    f.show();
    f.sendMotion({1, 1});
    const QRect filling = box(f);
    QVERIFY(!f.describe().equalScale);
    QVERIFY2(filling.height() > 300, "a chart's plot area fills the window");
    const Scale s = scaleOf(f);
    QVERIFY(std::abs(s.x - s.y) > 0.5 * s.x);

    f.setEqualScale(true);
    VERIFY_EQUAL_SCALE(f, "switched on");
    QVERIFY(box(f).height() < filling.height() / 2);

    // Equal scale belongs to the window, like its handlers: a clear keeps it.
    f.clear();
    QVERIFY(f.describe().equalScale);
    f.scatter(std::vector<double>{0, 3}, std::vector<double>{0, 9});
    VERIFY_EQUAL_SCALE(f, "redrawn after a clear");

    f.setEqualScale(false);
    f.sendMotion({1, 1});
    const QSize canvas = canvasOf(f)->size();
    QVERIFY2(box(f).width() > canvas.width() - 80 && box(f).height() > canvas.height() - 80,
             "switched off, the plot area fills the window again");

    f.window()->close();
    QVERIFY(!select(5).describe().equalScale);  // a new window starts without
  }

  void aSavedMapKeepsItsShape() {
    Figure f = drawMap(8, 20, 10);
    f.clear();
    // One cell, 10 x 10 data units, in a 20 x 10 view: a square in every image.
    f.image(std::vector<double>{1}, 1, 1, {0, 10, 0, 10}, {.colormap = "jet"});
    f.setXLim(0, 20);
    f.setYLim(0, 10);
    f.setEqualScale(true);
    f.show();
    QTemporaryDir dir;
    auto square = [](const QImage& img) {
      int minX = img.width(), maxX = -1, minY = img.height(), maxY = -1;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (img.pixelColor(x, y) == QColor(0, 0, 127)) {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
          }
      return QSize(maxX - minX + 1, maxY - minY + 1);
    };
    const ImageSize sizes[] = {f.canvasSize(), {1280, 982}, {1600, 600}, {500, 1000}};
    for (const ImageSize& size : sizes) {
      const QString path = dir.filePath(QString("map_%1x%2.png").arg(size.width).arg(size.height));
      f.save(path.toStdString(), size);
      const QImage img(path);
      QCOMPARE(img.size(), QSize(size.width, size.height));
      const QSize cell = square(img);
      QVERIFY2(cell.width() > 50 && std::abs(cell.width() - cell.height()) <= 0.01 * cell.width() + 1,
               qPrintable(QString("%1 x %2 image: the cell is %3 x %4 pixels")
                              .arg(size.width)
                              .arg(size.height)
                              .arg(cell.width())
                              .arg(cell.height())));
    }
    VERIFY_EQUAL_SCALE(f, "after saving at other sizes");  // the window's own layout is back
  }

  void theTitleNamesTheContent() {
    Figure f = select(7);
    QCOMPARE(f.describe().windowTitle, std::string("Figure 7"));
    f.setName("kriging estimates");
    QCOMPARE(f.window()->windowTitle(), QString("Figure 7: kriging estimates"));
    QCOMPARE(f.describe().name, std::string("kriging estimates"));
    f.clear();  // the name belongs to the window
    QCOMPARE(f.window()->windowTitle(), QString("Figure 7: kriging estimates"));
    f.setName("100% of %1 cells");  // taken as it is
    QCOMPARE(f.window()->windowTitle(), QString("Figure 7: 100% of %1 cells"));
    f.setName("");
    QCOMPARE(f.window()->windowTitle(), QString("Figure 7"));
  }
};

QTEST_MAIN(FigureMapTest)
#include "figure_map_test.moc"
