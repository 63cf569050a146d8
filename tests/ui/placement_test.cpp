#include "platform/ui/placement.h"

#include <QApplication>
#include <QScreen>
#include <QtTest>

#include "app/lifecycle.h"
#include "app/state.h"
#include "ui/support.h"

using namespace tarvolin;

class PlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { testing::stopProgram(); }

  // The windows of a session opened one after another (report, chart, statistics, the maps,
  // the result windows, the edit dialog): each inside the available area and off the main
  // window; side by side while there is room, then cascading.
  void newWindowsOpenInsideTheScreenBesideTheMainWindow_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<int>("free");  // how many open without overlapping another
    QTest::newRow("1600 x 1200") << QRect(0, 0, 1600, 1200) << QRect(0, 0, 500, 1200) << 4;
    QTest::newRow("1366 x 768, a panel at the top") << QRect(0, 24, 1366, 744) << QRect(0, 24, 500, 744) << 1;
  }
  void newWindowsOpenInsideTheScreenBesideTheMainWindow() {
    QFETCH(QRect, available);
    QFETCH(QRect, main);
    QFETCH(int, free);
    const QSize sizes[] = {{330, 460}, {648, 560}, {330, 560}, {648, 560}, {648, 560},
                           {648, 560}, {430, 580}, {430, 580}, {400, 260}};
    std::vector<QRect> taken;
    int cascade = 0;
    for (const QSize& s : sizes) {
      const QRect r = placeWindowChecked(s, available, main, taken, cascade);
      QVERIFY2(available.contains(r), qPrintable(QStringLiteral("window %1").arg(taken.size())));
      QVERIFY(!r.intersects(main));
      if (static_cast<int>(taken.size()) < free)
        for (const QRect& t : taken) QVERIFY(!r.intersects(t));
      taken.push_back(r);
      ++cascade;
    }
    // A window taller than the screen is cut to it; one wider than the room beside the main
    // window narrows to it where it may.
    const QRect tall = ui::placeWindow({600, 2000}, {200, 200}, available, main, {}, 0);
    QVERIFY(available.contains(tall));
    QCOMPARE(tall.height(), available.height());
    const QRect wide = ui::placeWindow({1500, 400}, {300, 200}, available, main, {}, 0);
    QVERIFY(available.contains(wide));
    QVERIFY(!wide.intersects(main));
  }

  // The real program: the main window's frame at the top left inside the available area, and
  // the windows of start-up and of the buttons inside it and off the main window.
  void theProgramsWindowsOpenInsideTheScreen() {
    testing::WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    QWidget* main = app::state().master;
    const QRect area = main->screen()->availableGeometry();
    QVERIFY(area.contains(main->frameGeometry()));
    QCOMPARE(main->frameGeometry().topLeft(), area.topLeft());
    int others = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == main || !w->isVisible()) continue;
      ++others;
      QVERIFY2(area.contains(w->frameGeometry()), qPrintable(w->windowTitle()));
      if (area.width() - main->frameGeometry().width() >= w->frameGeometry().width())
        QVERIFY2(!w->frameGeometry().intersects(main->frameGeometry()), qPrintable(w->windowTitle()));
    }
    QVERIFY(others >= 2);  // the report and the chart
  }

 private:
  static QRect placeWindowChecked(QSize s, const QRect& available, const QRect& main,
                                  const std::vector<QRect>& taken, int cascade) {
    return ui::placeWindow(s, QSize(200, 150), available, main, taken, cascade);
  }
};

QTEST_MAIN(PlacementTest)
#include "placement_test.moc"
