// "Plot Data 3D" on a display with OpenGL: the samples are really drawn, coloured by z1.
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QtTest>

#include "app/state.h"
#include "platform/figure/scatter3d.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

// Pixels in strong colour (the rainbow's), as against the grey and white of the view's frame.
int colouredPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      n += std::max({p.red(), p.green(), p.blue()}) - std::min({p.red(), p.green(), p.blue()}) > 120;
    }
  return n;
}

}  // namespace

class Explore3DTest : public QObject {
  Q_OBJECT
 private slots:
  void theSamplesAreDrawnInThreeDimensions() {
    QVERIFY2(figure::openGLUsable(), "this test needs an OpenGL display (xvfb with Mesa)");
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    auto* button = app::state().master->findChild<QPushButton*>(QStringLiteral("Plot Data 3D"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);

    const figure::Scatter3DInfo d = figure::describeScatter3D(3);
    QVERIFY(d.openGL);
    QVERIFY(d.message.empty());
    QCOMPARE(d.points, std::size_t{11});
    QCOMPARE(d.colormap, std::string("rainbow"));
    QCOMPARE(d.title, std::string("3D Sample Data Information"));
    QCOMPARE(d.xLabel, std::string("E-W coords"));
    QCOMPARE(d.yLabel, std::string("N-S coords"));
    QCOMPARE(d.zLabel, std::string("Z values"));
    QCOMPARE(d.zMin, 10.0);
    QCOMPARE(d.zMax, 20.0);

    const QImage drawn = figure::renderScatter3D(3, {640, 480});
    QVERIFY(!drawn.isNull());
    drawn.save(QCoreApplication::applicationDirPath() + QStringLiteral("/scatter3d_samples.png"));
    // A second press redraws the same window with the same points.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(figure::describeScatter3D(3).points, std::size_t{11});
    const int coloured = colouredPixels(figure::renderScatter3D(3, {640, 480}));
    QVERIFY2(coloured > 300, qPrintable(QString::number(coloured)));
    testing::stopProgram();
  }
};

QTEST_MAIN(Explore3DTest)
#include "explore3d_xvfb_test.moc"
