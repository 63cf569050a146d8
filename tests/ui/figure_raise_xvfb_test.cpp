// Bringing a figure to the front on a real X display: show(Raise::Yes) puts the window above
// the others without taking the keyboard focus; a plain show() of a shown window leaves the
// stacking alone.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include "platform/figure/figure.h"

using namespace tarvolin::figure;

namespace {

const QRect kPlace(80, 80, 640, 520);

enum class Fill { Red, Blue };

// A figure filled with one colour (the "jet" map's ends), placed at kPlace.
Figure filled(int number, Fill fill) {
  Figure f = select(number);
  f.clear();
  f.image(std::vector<double>{1}, 1, 1, {0, 1, 0, 1},
          {.colormap = "jet", .vmin = fill == Fill::Red ? 0.0 : 1.0, .vmax = fill == Fill::Red ? 1.0 : 2.0});
  f.window()->setGeometry(kPlace);
  return f;
}

// The colour on screen in the middle of kPlace.
QColor onScreen() {
  const QPoint c = kPlace.center();
  return QGuiApplication::primaryScreen()->grabWindow(0, c.x(), c.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool reddish(QColor c) { return c.red() > 100 && c.blue() < 60; }
bool bluish(QColor c) { return c.blue() > 100 && c.red() < 60; }

}  // namespace

class FigureRaiseTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() {
    closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void raisingBringsAFigureToTheFrontAndLeavesTheFocus() {
    Figure back = filled(2, Fill::Blue);
    Figure front = filled(1, Fill::Red);
    back.show();
    QVERIFY(QTest::qWaitForWindowExposed(back.window()));
    front.show();
    QVERIFY(QTest::qWaitForWindowExposed(front.window()));
    front.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(front.window()));
    QTRY_VERIFY2(reddish(onScreen()), "the figure shown last is on top");

    back.show();  // already shown: stays behind
    QTest::qWait(200);
    QVERIFY(reddish(onScreen()));

    back.show(Raise::Yes);
    QTRY_VERIFY2(bluish(onScreen()), "raised above the other figure");
    QTest::qWait(200);
    QCOMPARE(QApplication::activeWindow(), front.window());  // the focus stayed

    // A hidden figure is shown, above the others, without the focus.
    Figure hidden = filled(3, Fill::Red);
    hidden.show(Raise::Yes);
    QVERIFY(QTest::qWaitForWindowExposed(hidden.window()));
    QTRY_VERIFY2(reddish(onScreen()), "the hidden figure shown on top");
    QTest::qWait(200);
    QCOMPARE(QApplication::activeWindow(), front.window());
    QVERIFY(!hidden.window()->testAttribute(Qt::WA_ShowWithoutActivating));  // only for that show
  }
};

QTEST_MAIN(FigureRaiseTest)
#include "figure_raise_xvfb_test.moc"
