// The 3-D scatter window on a display with OpenGL: points are really drawn, in colour by height.
#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <QtTest>
#include <cmath>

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

}  // namespace

class Scatter3DTest : public QObject {
  Q_OBJECT
 private slots:
  void pointsAreDrawnInColourByHeight() {
    QVERIFY2(openGLUsable(), "this test needs an OpenGL display (xvfb with Mesa)");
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
    closeAll();
  }
};

QTEST_MAIN(Scatter3DTest)
#include "scatter3d_xvfb_test.moc"
