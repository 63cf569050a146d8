// The 3-D scatter window on a display with OpenGL: points are really drawn, in colour by height;
// its labels are readable and its six-digit ticks do not crowd; its toolbar's Home and Save
// work and its note of the mouse says what the mouse does.
#include <qcustomplot.h>

#include <Q3DCamera>
#include <Q3DScatter>
#include <Q3DScene>
#include <Q3DTheme>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScatter3DSeries>
#include <QTemporaryDir>
#include <QTextStream>
#include <QValue3DAxis>
#include <QWidget>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "platform/errors.h"
#include "platform/figure/axes3d.h"
#include "platform/figure/figure.h"
#include "platform/figure/scatter3d.h"

using namespace tarvolin::figure;

namespace {

struct Counts {
  int red = 0, violet = 0;
};
// Pixels of the colour map's two ends: red on top, violet-blue at the bottom.
Counts rainbowEnds(const QImage& img) {
  Counts c;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      c.red += p.red() > 170 && p.green() < 90 && p.blue() < 90;
      c.violet += p.blue() > 170 && p.green() < 90 && p.red() < 170;
    }
  return c;
}

// The boxes around the labels' text: the pixels that the text's colour changes by more than
// 96 grey levels, joined across gaps of up to 6 pixels (between letters), 3 pixels added
// on each side.
std::vector<QRect> textBoxes(const QImage& withText, const QImage& withoutText) {
  const QImage a = withText.convertToFormat(QImage::Format_RGB32);
  const QImage b = withoutText.convertToFormat(QImage::Format_RGB32);
  const int w = a.width(), h = a.height();
  std::vector<char> ink(static_cast<std::size_t>(w * h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 96)
        for (int dy = -3; dy <= 3; ++dy)  // letters of a word touch, whichever way it is written
          for (int dx = -3; dx <= 3; ++dx)
            if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
              ink[static_cast<std::size_t>((y + dy) * w + x + dx)] = 1;
  std::vector<QRect> boxes;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (ink[static_cast<std::size_t>(start)] != 1) continue;
    QRect box(start % w, start / w, 1, 1);
    stack = {start};
    ink[static_cast<std::size_t>(start)] = 2;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      box |= QRect(p % w, p / w, 1, 1);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = p % w + dx, y = p / w + dy;
          if (x < 0 || y < 0 || x >= w || y >= h || ink[static_cast<std::size_t>(y * w + x)] != 1) continue;
          ink[static_cast<std::size_t>(y * w + x)] = 2;
          stack.push_back(y * w + x);
        }
    }
    if (box.width() > 6 || box.height() > 6) boxes.push_back(box);
  }
  return boxes;
}

// The median height of the labels written across the view (not turned along an axis): the
// rows holding at least half as much of the text's ink as its fullest row, which blurred
// edges do not reach.
double medianHeight(const std::vector<QRect>& boxes, const QImage& withText, const QImage& withoutText) {
  std::vector<int> hs;
  for (const QRect& b : boxes) {
    if (b.width() < 2 * b.height()) continue;
    std::vector<int> ink;
    for (int y = b.top(); y <= b.bottom(); ++y) {
      int row = 0;
      for (int x = b.left(); x <= b.right(); ++x)
        row += std::abs(qGray(withText.pixel(x, y)) - qGray(withoutText.pixel(x, y)));
      ink.push_back(row);
    }
    const int most = *std::max_element(ink.begin(), ink.end());
    hs.push_back(
        static_cast<int>(std::count_if(ink.begin(), ink.end(), [&](int v) { return 2 * v >= most; })));
  }
  if (hs.empty()) return 0;
  std::nth_element(hs.begin(), hs.begin() + static_cast<long>(hs.size() / 2), hs.end());
  return hs[hs.size() / 2];
}

// The height of a 2-D figure's tick labels, measured as the 3-D labels are.
double tickLabelHeight2D() {
  Figure f = select(9);
  f.clear();
  f.plot(std::vector<double>{0, 10000}, std::vector<double>{0, 10000}, {.color = "w"});
  f.show();
  f.sendMotionOutside();  // laid out and drawn
  auto* canvas = f.window()->findChild<QCustomPlot*>("canvas");
  const QImage with = canvas->toPixmap().toImage().convertToFormat(QImage::Format_RGB32);
  for (QCPAxis* a : canvas->axisRect()->axes()) a->setTickLabelColor(Qt::white);
  canvas->replot(QCustomPlot::rpImmediateRefresh);
  const QImage without = canvas->toPixmap().toImage().convertToFormat(QImage::Format_RGB32);
  const double h = medianHeight(textBoxes(with, without), with, without);
  tarvolin::figure::close(9);
  return h;
}

// The Meuse samples' coordinates and zinc values.
Scatter3D meuse() {
  Scatter3D d{.title = "3D Sample Data Information",
              .xLabel = "E-W coords",
              .yLabel = "N-S coords",
              .zLabel = "Z values"};
  QFile file(QStringLiteral(TARVOLIN_EXAMPLES "/meuse.csv"));
  if (!file.open(QIODevice::ReadOnly)) return d;
  QTextStream in(&file);
  in.readLine();
  while (!in.atEnd()) {
    const QStringList v = in.readLine().split(',');
    if (v.size() < 3) continue;
    d.x.push_back(v[0].toDouble());
    d.y.push_back(v[1].toDouble());
    d.z.push_back(v[2].toDouble());
  }
  return d;
}

Q3DScatter* graphOf() {
  for (QWindow* w : QGuiApplication::allWindows())
    if (auto* g = qobject_cast<Q3DScatter*>(w)) return g;
  return nullptr;
}

}  // namespace

class Scatter3DTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY2(openGLUsable(), "this test needs an OpenGL display (xvfb with Mesa)"); }
  void cleanup() {
    closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setSaveDialogs({});
  }

  void pointsAreDrawnInColourByHeight() {
    Scatter3D data;
    for (int i = 0; i < 60; ++i) {
      data.x.push_back(i % 8 * 10.0);
      data.y.push_back(i / 8 * 10.0);
      data.z.push_back(i < 30 ? 1.0 : 9.0);  // half at each end of the colour map
    }
    data.title = "3D Sample Data Information";
    data.xLabel = "E-W coords";
    data.yLabel = "N-S coords";
    data.zLabel = "Z values";
    showScatter3D(3, data);
    const Scatter3DInfo info = describeScatter3D(3);
    QVERIFY(info.openGL);
    QVERIFY(info.message.empty());
    QCOMPARE(info.points, std::size_t{60});
    QCOMPARE(info.zMin, 1.0);
    QCOMPARE(info.zMax, 9.0);
    QCOMPARE(info.zLabel, std::string("Z values"));

    const QImage drawn = renderScatter3D(3, {640, 480});
    QVERIFY(!drawn.isNull());
    if (qEnvironmentVariableIsSet("FIGURE_SHOTS"))
      drawn.save(qEnvironmentVariable("FIGURE_SHOTS") + "/scatter3d.png");
    showScatter3D(3, Scatter3D{.title = "empty"});
    const Counts empty = rainbowEnds(renderScatter3D(3, {640, 480}));
    const Counts points = rainbowEnds(drawn);
    QVERIFY2(points.red > empty.red + 200,
             qPrintable(QString("red pixels %1 vs %2").arg(points.red).arg(empty.red)));
    QVERIFY2(points.violet > empty.violet + 200,
             qPrintable(QString("violet pixels %1 vs %2").arg(points.violet).arg(empty.violet)));
    QCOMPARE(describeScatter3D(3).points, std::size_t{0});
  }

  void roundTicksFitTheirLabels() {
    struct Case {
      const char* what;
      double lo, hi;
      int most;
      std::vector<const char*> labels;
    };
    const Case cases[] = {
        {"Meuse eastings", 178605, 181390, ticksForLabelWidth(6), {"179000", "180000", "181000"}},
        {"Meuse northings", 329714, 333611, ticksForLabelWidth(6), {"330000", "331000", "332000", "333000"}},
        {"zinc", 113, 1839, ticksForLabelWidth(4), {"500", "1000", "1500"}},
        {"a step of 2.5", 0, 10, 5, {"0.0", "2.5", "5.0", "7.5", "10.0"}},
        {"small values", 0.012, 0.0481, 5, {"0.02", "0.03", "0.04"}},
        {"across zero", -1, 1, 5, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
    };
    for (const Case& c : cases) {
      const Ticks t = roundTicks(c.lo, c.hi, c.most);
      QStringList got, want;
      for (const QString& s : t.labels) got << s;
      for (const char* s : c.labels) want << s;
      QVERIFY2(got == want, qPrintable(QString("%1: %2").arg(c.what, got.join(' '))));
      QVERIFY2(static_cast<int>(t.values.size()) <= std::max(c.most, 2) + 1, c.what);
    }
    QVERIFY(roundTicks(5, 5, 4).values.empty());
    QVERIFY(roundTicks(0, std::nan(""), 4).values.empty());
    QVERIFY(ticksForLabelWidth(6) < ticksForLabelWidth(2));
  }

  void theLabelsAreReadableAndDoNotCrowd() {
    showScatter3D(3, meuse());
    QWidget* window = scatter3DWindow(3);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Q3DScatter* graph = graphOf();
    QVERIFY(graph);
    const QSize view = window->findChild<QWidget*>("view3d")->size();
    auto render = [&](bool titles, QColor text) {
      for (QValue3DAxis* axis : {graph->axisX(), graph->axisY(), graph->axisZ()})
        axis->setTitleVisible(titles);
      graph->activeTheme()->setLabelTextColor(text);
      return renderScatter3D(3, view);
    };
    const QImage full = render(true, Qt::black), labels = render(false, Qt::black);
    const QImage blank = render(false, Qt::white), blankTitles = render(true, Qt::white);
    render(true, Qt::black);
    if (qEnvironmentVariableIsSet("FIGURE_SHOTS"))
      full.save(qEnvironmentVariable("FIGURE_SHOTS") + "/scatter3d_meuse.png");
    // Three eastings, four northings and three values on each of two walls, each apart from
    // the others (no two within 6 pixels) and from the axis titles.
    const std::vector<QRect> ticks = textBoxes(labels, blank), all = textBoxes(full, blankTitles);
    QCOMPARE(ticks.size(), std::size_t{13});
    for (const QRect& t : ticks) {
      QVERIFY2(std::find(all.begin(), all.end(), t) != all.end(), "an axis title runs into a tick label");
      QVERIFY2(QRect(QPoint(), view).contains(t), "a label cut at the view's edge");
    }
    QVERIFY(all.size() >= ticks.size() + 3);
    const double height3d = medianHeight(ticks, labels.convertToFormat(QImage::Format_RGB32),
                                         blank.convertToFormat(QImage::Format_RGB32)),
                 height2d = tickLabelHeight2D();
    // A fifth more: the 3-D text is drawn slightly blurred and slanted, which adds a pixel or
    // two to what is measured.
    QVERIFY2(
        height3d >= 1.2 * height2d,
        qPrintable(QString("tick labels %1 pixels high; 2-D tick labels %2").arg(height3d).arg(height2d)));
  }

  void theToolbarSavesGoesHomeAndNamesTheMouseControls() {
    Scatter3D data = meuse();
    data.name = "samples in 3-D";
    showScatter3D(3, data);
    QWidget* window = scatter3DWindow(3);
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QString("Figure 3: samples in 3-D"));
    auto* controls = window->findChild<QLabel*>("controls");
    QVERIFY(controls && controls->isVisible());
    QCOMPARE(controls->text().toStdString(), describeScatter3D(3).controls);

    // What the note says, done with the mouse on the view.
    Q3DScatter* graph = graphOf();
    Q3DCamera* camera = graph->scene()->activeCamera();
    const float startX = camera->xRotation(), startZoom = camera->zoomLevel();
    const QPoint centre(graph->width() / 2, graph->height() / 2);
    QTest::mousePress(graph, Qt::RightButton, {}, centre);
    for (int step = 1; step <= 5; ++step) QTest::mouseMove(graph, centre + QPoint(20 * step, 0));
    QTest::mouseRelease(graph, Qt::RightButton, {}, centre + QPoint(100, 0));
    QTRY_VERIFY2(std::abs(camera->xRotation() - startX) > 5, "a right-drag rotates");
    QWheelEvent wheel(QPointF(centre), graph->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(graph, &wheel);
    QTRY_VERIFY2(camera->zoomLevel() > startZoom, "the wheel zooms");

    window->findChild<QAction*>("homeAction")->trigger();
    QCOMPARE(camera->xRotation(), startX);
    QCOMPARE(camera->zoomLevel(), 100.0f);

    // Save writes the figure, title and colour bar included, as a PNG of the chosen size.
    QTemporaryDir dir;
    std::string error;
    ImageSize suggested{};
    std::string path = dir.filePath("meuse3d.png").toStdString();
    setSaveDialogs({.askPath = [&](QWidget*, const std::string&) { return path; },
                    .showError = [&](QWidget*, const std::string& m) { error = m; },
                    .askSize =
                        [&](QWidget*, ImageSize s) {
                          suggested = s;
                          return std::optional<ImageSize>(ImageSize{1200, 900});
                        }});
    window->findChild<QAction*>("saveAction")->trigger();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(suggested.width > 600 && suggested.height > 400);
    const QImage saved(QString::fromStdString(path));
    QCOMPARE(saved.size(), QSize(1200, 900));
    if (qEnvironmentVariableIsSet("FIGURE_SHOTS"))
      saved.save(qEnvironmentVariable("FIGURE_SHOTS") + "/scatter3d_saved.png");
    const Counts ends = rainbowEnds(saved);
    QVERIFY2(ends.red > 100 && ends.violet > 100, "the points and the colour bar");

    path = dir.filePath("meuse3d.svg").toStdString();  // PNG only
    window->findChild<QAction*>("saveAction")->trigger();
    QVERIFY(error.find(".png") != std::string::npos);
    QVERIFY(!QFile::exists(QString::fromStdString(path)));
    const ImageSize none{0, 0}, small{10, 10};
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, saveScatter3D(3, path, none));
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, saveScatter3D(4, path, small));  // no 3-D figure 4
  }
};

QTEST_MAIN(Scatter3DTest)
#include "scatter3d_xvfb_test.moc"
