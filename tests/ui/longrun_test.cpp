// The long-run runner: a closed progress window means nothing drawn and nothing written, even
// when the work ends just before the close is noticed; a stop during the kriging system's build;
// a thread that cannot start; the end of the program during a run; the progress window itself.
#include "app/longrun.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "kriging/kriging.h"
#include "platform/errors.h"
#include "platform/ui/progresswindow.h"
#include "support/random_samples.h"

using namespace tarvolin;

namespace {

QWidget* progressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly)) return w;
  return nullptr;
}

void waitFor(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

class LongRunTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { app::setLongRunTiming({}); }

  // The work ends, then the window is closed before the runner's next look: nothing is called.
  // Closed by the window manager or by its Cancel button alike.
  void aWindowClosedAfterTheWorkEndedCallsNothing_data() {
    QTest::addColumn<bool>("byCancel");
    QTest::newRow("closed") << false;
    QTest::newRow("Cancel") << true;
  }
  void aWindowClosedAfterTheWorkEndedCallsNothing() {
    QFETCH(bool, byCancel);
    std::atomic<bool> go{false}, ended{false};
    app::setLongRunTiming({.quietMs = 0, .workEnded = [&] { ended = true; }});
    app::LongRunSlot slot;
    bool called = false;
    app::runLong<int>(
        slot,
        {.title = QStringLiteral("Ordinary Kriging"), .what = QStringLiteral("Kriging 625 x 625 nodes")},
        [&](app::Progress&) {
          waitFor(go);
          return 1;
        },
        [&](int&) { called = true; });
    QTRY_VERIFY(progressWindow());
    QWidget* w = progressWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("Ordinary Kriging"));
    QCOMPARE(w->findChild<QLabel*>()->text(), QStringLiteral("Kriging 625 x 625 nodes"));
    go = true;
    waitFor(ended);  // no event turn meanwhile: the runner has not looked since
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (byCancel)
      w->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
    else
      w->close();
    QVERIFY(app::waitForLongRuns());
    QVERIFY(!called);
    QVERIFY(!slot.busy());
  }

  // Closing the window while the kriging system is being built stops the build: the fraction
  // had moved from the start, and the estimation never began.
  void aStopDuringTheSystemBuildEndsTheRun() {
    const KrigingConfig c = test_support::randomConfig(3000, 5, ModelKind::Spherical, 1.0, 4.0);
    app::setLongRunTiming({.quietMs = 0, .stepPauseMs = 100});
    app::LongRunSlot slot;
    std::atomic<bool> estimated{false};
    bool called = false;
    app::runLong<double>(
        slot, {.title = QStringLiteral("Ordinary Kriging")},
        [&](app::Progress& progress) {
          const OrdinaryKriging ok(c, progress.callback());
          estimated = true;
          return ok.estimatePoint(1, 1).estimate;
        },
        [&](double&) { called = true; });
    QTRY_VERIFY(progressWindow() && progressWindow()->findChild<QProgressBar*>()->value() > 0);
    progressWindow()->close();
    QVERIFY(app::waitForLongRuns());
    QVERIFY(!estimated);
    QVERIFY(!called);
  }

  // A thread that cannot start: an error, nothing running, every control as it was; the next
  // start works.
  void aThreadThatCannotStartLeavesNothingBehind() {
    QPushButton other;
    app::LongRunSlot slot;
    bool called = false;
    app::setLongRunTiming({.failThreadStart = true});
    QVERIFY_THROWS_EXCEPTION(Error, app::runLong<int>(
                                        slot, {.disable = {&other}}, [](app::Progress&) { return 1; },
                                        [&](int&) { called = true; }));
    QVERIFY(!slot.busy());
    QVERIFY(!app::longRunsGoing());
    QVERIFY(other.isEnabled());
    app::setLongRunTiming({});
    app::runLong<int>(
        slot, {.disable = {&other}}, [](app::Progress&) { return 1; }, [&](int&) { called = true; });
    QVERIFY(app::waitForLongRuns());
    QVERIFY(called);
  }

  // The end of the program does not wait for a work that does not stop soon: the work ends
  // later on its own thread, with what it uses still there.
  void theEndOfTheProgramDoesNotWaitForAWorkThatDoesNotStop() {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    app::LongRunSlot slot;
    bool called = false;
    app::runLong<int>(
        slot, {},
        [ended](app::Progress&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          *ended = true;
          return 1;
        },
        [&](int&) { called = true; });
    app::stopLongRuns();
    QVERIFY(!*ended);
    QVERIFY(!app::longRunsGoing());
    QVERIFY(!slot.busy());
    waitFor(*ended);
    QCoreApplication::processEvents();
    QVERIFY(!called);
  }

  // Beside the owner where there is room, else inside the available area; always whole.
  void theProgressWindowOpensBesideItsOwner_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("room on the right")
        << QRect(0, 0, 1000, 1100) << QRect(0, 0, 1600, 1170) << QPoint(1008, 0);
    QTest::newRow("room on the left")
        << QRect(700, 50, 900, 1000) << QRect(0, 0, 1600, 1170) << QPoint(352, 50);
    QTest::newRow("screen filled") << QRect(0, 0, 1366, 740) << QRect(0, 0, 1366, 740) << QPoint(1018, 16);
    QTest::newRow("owner low on the screen")
        << QRect(0, 700, 1000, 400) << QRect(0, 0, 1600, 768) << QPoint(1008, 638);
  }
  void theProgressWindowOpensBesideItsOwner() {
    QFETCH(QRect, owner);
    QFETCH(QRect, screen);
    QFETCH(QPoint, at);
    const QRect r = ui::besideOwner(owner, QSize(340, 130), screen);
    QCOMPARE(r.topLeft(), at);
    QVERIFY(screen.contains(r));
  }
};

QTEST_MAIN(LongRunTest)
#include "longrun_test.moc"
