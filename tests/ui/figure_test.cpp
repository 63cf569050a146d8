// Figure windows: reuse and recreation, handlers, events at data coordinates, tools, styles.
#include "platform/figure/figure.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include "platform/errors.h"
#include "platform/figure/scatter3d.h"

using namespace tarvolin::figure;

namespace {

// Three points that lie inside framed()'s limits. They count as one plotted element, which is why
// a single plot() gives elements.size() == 1.
const std::vector<double> kX{1, 2, 3}, kY{2, 4, 3};

// A figure with fixed limits 0..10 by 0..5, shown.
Figure framed(int n) {
  // select() hands back an already open figure n, so clear() is needed for framed() to start from
  // empty axes when a test calls it twice with the same number.
  Figure f = select(n);
  f.clear();
  f.plot(kX, kY);
  // Set after plot() so the view is known whatever the data spans; the expected numbers in the
  // pan, zoom and home checks are worked out from these limits.
  f.setXLim(0, 10);
  f.setYLim(0, 5);
  f.show();
  return f;
}

// deleteLater() only posts an event, and no event loop runs between a test's statements. This
// delivers the pending deletions for all objects at once.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

class FigureTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this after each test function, even a failed one. Figures and the current style
  // are shared by the whole process, so both are reset here or the next test would inherit them.
  void cleanup() {
    closeAll();
    flushDeletes();
    useStyle("default");
  }

  void figuresAreReusedAndRecreatedAfterClose() {
    Figure a = select(2);
    QWidget* first = a.window();
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QString("Figure 2"));
    a.plot(kX, kY);
    Figure b = select(2);
    QCOMPARE(b.window(), first);
    QCOMPARE(b.describe().elements.size(), std::size_t{1});  // the same figure, not a new one
    QCOMPARE(openFigures(), std::vector<int>{2});

    first->close();  // as the user closing the window
    // The handle reports the close at once, before the deferred deletions are delivered by
    // flushDeletes().
    QVERIFY(!a.isOpen());
    a.plot(kX, kY);  // a handle to a closed window does nothing
    QVERIFY(!a.describe().open);
    flushDeletes();
    QVERIFY(openFigures().empty());

    Figure c = select(2);
    QVERIFY(c.isOpen());
    QVERIFY(c.describe().elements.empty());
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, select(0));
  }

  void aHandlerRegisteredTwiceRunsOnce() {
    Figure f = framed(1);
    int calls = 0, latest = 0;
    QVERIFY(f.connect(EventKind::Press, "btpress", [&](const Event&) {
      ++calls;
      latest = 1;
    }));
    // connect() returns true for a new key and false when the key already exists for that event
    // kind. In the second case the new handler takes the old one's place, so latest ends at 3 and
    // not 1.
    QVERIFY(!f.connect(EventKind::Press, "btpress", [&](const Event&) {
      ++calls;
      latest = 2;
    }));
    QVERIFY(!f.connect(EventKind::Press, "btpress", [&](const Event&) {
      ++calls;
      latest = 3;
    }));
    QVERIFY(f.connect(EventKind::Motion, "btmotion", [](const Event&) {}));
    QCOMPARE(f.describe().pressHandlers, std::vector<std::string>{"btpress"});
    QCOMPARE(f.describe().motionHandlers, std::vector<std::string>{"btmotion"});
    f.clear();  // clearing keeps the handlers
    f.show();
    f.sendPress({5, 2});
    QCOMPARE(calls, 1);
    QCOMPARE(latest, 3);  // the last registration's handler

    f.window()->close();
    Figure again = framed(1);
    QVERIFY(again.describe().pressHandlers.empty());  // a new window starts with none
    QVERIFY(again.connect(EventKind::Press, "btpress", [&](const Event&) { ++calls; }));
    // The shared counter stood at 1 after the first window's press, so one call from the new
    // handler makes 2.
    again.sendPress({5, 2});
    QCOMPARE(calls, 2);
  }

  void pressesAndMotionsReportDataCoordinates() {
    Figure f = framed(1);
    std::vector<Event> seen;
    // The handlers hold references to locals of this test, so they must not run after it returns.
    f.connect(EventKind::Press, "press", [&](const Event& e) { seen.push_back(e); });
    f.connect(EventKind::Motion, "motion", [&](const Event& e) { seen.push_back(e); });

    f.sendPress({3.5, 2.25}, Button::Right);
    f.sendMotion({7.25, 0.5});
    f.sendPressOutside(Button::Middle);
    f.sendMotionOutside();
    // One record per send call: a release is a separate event kind, and nothing is connected to it
    // here.
    QCOMPARE(seen.size(), std::size_t{4});
    QCOMPARE(seen[0].kind, EventKind::Press);
    QCOMPARE(seen[0].button, Button::Right);
    QVERIFY(seen[0].inside());
    QCOMPARE(seen[0].data->x, 3.5);
    QCOMPARE(seen[0].data->y, 2.25);
    QCOMPARE(seen[1].kind, EventKind::Motion);
    QCOMPARE(seen[1].data->x, 7.25);
    QCOMPARE(seen[1].data->y, 0.5);
    QCOMPARE(seen[2].button, Button::Middle);
    // Outside the plot area there are no data coordinates, so inside() has to be checked before
    // data is read.
    QVERIFY(!seen[2].inside());
    QVERIFY(!seen[3].inside());

    // Reversed axes report the same data coordinates.
    f.setYLim(5, 0);
    f.sendPress({2, 4});
    QCOMPARE(seen.back().data->y, 4.0);
  }

  // Qt delivers the second press of a quick pair as a double-click event instead of a press event.
  // The canvas must count both kinds, or handlers would miss every second quick click.
  void aQuickSecondPressStillCountsAsAPress() {
    Figure f = framed(1);
    int presses = 0;
    f.connect(EventKind::Press, "press", [&](const Event&) { ++presses; });
    QWidget* canvas = f.window()->findChild<QWidget*>("canvas");
    QVERIFY(canvas);
    // A real double click arrives as a press, a release and a double click.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->rect().center());
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, canvas->rect().center());
    QCOMPARE(presses, 2);
  }

  void aFailingHandlerDoesNotStopTheOthers() {
    Figure f = framed(1);
    int ran = 0;
    // The two handlers use different keys, so both stay connected. The exception must not leave
    // sendPress() either, or this test would end there.
    f.connect(EventKind::Press, "throws", [](const Event&) { throw tarvolin::Error("handler failed"); });
    f.connect(EventKind::Press, "counts", [&](const Event&) { ++ran; });
    f.sendPress({1, 1});
    QCOMPARE(ran, 1);
  }

  void panAndZoomTakeThePresses() {
    Figure f = framed(1);
    int presses = 0, motions = 0;
    f.connect(EventKind::Press, "press", [&](const Event&) { ++presses; });
    f.connect(EventKind::Motion, "motion", [&](const Event&) { ++motions; });
    auto* pan = f.window()->findChild<QAction*>("panAction");
    auto* zoom = f.window()->findChild<QAction*>("zoomAction");
    auto* home = f.window()->findChild<QAction*>("homeAction");
    QVERIFY(pan && zoom && home);

    pan->trigger();
    QCOMPARE(f.describe().tool, Tool::Pan);
    f.sendPress({5, 2});
    f.sendDrag({5, 2}, {3, 2});
    QCOMPARE(presses, 0);
    QCOMPARE(motions, 0);  // dragging motions belong to the tool
    FigureInfo view = f.describe();
    // Dragging from x=5 to x=3 pulls the content 2 units left, so the view 0..10 becomes 2..12.
    QVERIFY(qAbs(view.xMin - 2.0) < 0.05 && qAbs(view.xMax - 12.0) < 0.05);
    f.sendMotion({1, 1});
    QCOMPARE(motions, 1);  // hovering still reaches the program

    // Choosing one tool while another is active switches over directly, which is why pan ends up
    // unchecked.
    zoom->trigger();
    QCOMPARE(f.describe().tool, Tool::Zoom);
    QVERIFY(!pan->isChecked());
    f.sendDrag({4, 1}, {6, 3});
    QCOMPARE(presses, 0);
    view = f.describe();
    // The dragged rectangle's corners (4,1) and (6,3) become the new limits, in data coordinates,
    // even though the view was panned beforehand.
    QVERIFY(qAbs(view.xMin - 4.0) < 0.05 && qAbs(view.xMax - 6.0) < 0.05);
    QVERIFY(qAbs(view.yMin - 1.0) < 0.05 && qAbs(view.yMax - 3.0) < 0.05);

    home->trigger();
    view = f.describe();
    // Home undoes the pan and the zoom together and returns to the limits framed() set, not to the
    // view before the last tool.
    QCOMPARE(view.xMin, 0.0);
    QCOMPARE(view.xMax, 10.0);
    QCOMPARE(view.yMax, 5.0);

    zoom->trigger();  // off again
    QCOMPARE(f.describe().tool, Tool::None);
    f.sendPress({5, 2});
    QCOMPARE(presses, 1);
  }

  void aStyleStaysInForceUntilTheNextSwitch() {
    useStyle("ggplot");
    Figure one = select(1), four = select(4);
    one.clear();
    one.plot(kX, kY);
    four.clear();
    four.bar(kX, kY);
    QCOMPARE(one.describe().style, std::string("ggplot"));
    QCOMPARE(four.describe().style, std::string("ggplot"));

    useStyle("classic");
    // Axes take the current style when they are set up afresh, so a switch shows in a figure only
    // after its clear(). Figure four is never cleared again and keeps "ggplot".
    one.plot(kX, kY);  // drawn into the same axes: they keep their look
    QCOMPARE(one.describe().style, std::string("ggplot"));
    one.clear();
    one.plot(kX, kY);
    QCOMPARE(one.describe().style, std::string("classic"));
    QCOMPARE(four.describe().style, std::string("ggplot"));
    QCOMPARE(currentStyle(), std::string("classic"));
    // An unknown name throws and leaves the style in force unchanged.
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, useStyle("seaborn"));
    QCOMPARE(currentStyle(), std::string("classic"));
  }

  void oneWindowPerNumberWhether2dOr3d() {
    // The third point has no z value and is dropped, leaving (1,4,7) and (2,5,8): two points, with
    // z from 7 to 8.
    Scatter3D data{{1, 2, 3}, {4, 5, 6}, {7, 8, std::nan("")}, "rainbow", "3D", "E", "N", "Z"};
    showScatter3D(3, data);
    Scatter3DInfo info = describeScatter3D(3);
    QVERIFY(info.open);
    QVERIFY(!info.openGL);  // offscreen: a message instead of the view
    QVERIFY(!info.message.empty());
    QCOMPARE(info.windowTitle, std::string("Figure 3"));
    QCOMPARE(info.points, std::size_t{2});
    QCOMPARE(info.zMin, 7.0);
    QCOMPARE(info.zMax, 8.0);
    QVERIFY(renderScatter3D(3, {100, 100}).isNull());
    // Only x is filled, so the coordinate lists differ in length and the call throws.
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, showScatter3D(3, Scatter3D{.x = {1}}));

    Figure f = select(3);  // a 2-D figure 3 replaces the 3-D window
    QVERIFY(f.isOpen());
    QVERIFY(!describeScatter3D(3).open);
    QCOMPARE(openFigures(), std::vector<int>{3});
  }
};

// Supplies main() with a QApplication and runs the private slots as tests. The .moc include below
// is needed because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(FigureTest)
#include "figure_test.moc"
