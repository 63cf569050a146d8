/*
 * Starts the whole program in a work directory, operates the main window's controls as a user
 * would, and checks the lag table, the report and the shared state that result. A test makes its
 * WorkDir and DialogScript first, then calls startProgram, which takes the samples file from the
 * script and returns -1 when the windows stay up or 1 when start-up fails. Releasing a slider,
 * pressing Return in the cutoff entry or activating a list choice starts a semivariogram run, and
 * pts_varexp.dat read back from disk is the evidence of it.
 */
#include "app/mainwindow.h"

#include <QComboBox>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>

#include "app/guard.h"
#include "app/lifecycle.h"
#include "app/longrun.h"
#include "app/state.h"
#include "app/variogram.h"
#include "platform/errors.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

// Asks for the state anew at each use, so a check made after a quit or a failed start sees the
// window pointers as they are by then.
app::AppState& st() { return app::state(); }

// Presses and releases mouse button 1 on a slider's track at a relative position.
void dragRelease(ui::SliderWidget* w, double fraction) {
  // A fraction of 0.5 on a track 200 pixels wide presses at x = 100, half-way down its height.
  // Press and release share one point, so the value moves by what a click in the trough does, not
  // by a drag; the release is what starts the run.
  QSlider* t = w->track();
  const QPoint at(static_cast<int>(t->width() * fraction), t->height() / 2);
  QTest::mousePress(t, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(t, Qt::LeftButton, Qt::NoModifier, at);
}

// The first line is a header, so a table of 10 lags holds 11 newlines and gives 10. Content
// without any newline gives -1, which no check here expects.
int lagLines(const WorkDir& dir) {
  return static_cast<int>(dir.read(QStringLiteral("pts_varexp.dat")).count('\n')) - 1;
}

}  // namespace

// Qt Test runs the private slots as tests, in the order they are declared; a slot ending in _data
// is no test but fills the rows for the slot of the same name.
class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs after every test and every data row, also when a failed check left the test early, so the
  // next start finds no program still running.
  void cleanup() { testing::stopProgram(); }

  void startupBuildsEveryControlWithItsInitialValue() {
    WorkDir dir;
    ui::DialogScript script;
    const QString file = dir.write(QStringLiteral("square.csv"), testing::squareSamples());
    // The file choice is the one box of a good start; a second entry in script.shown would mean
    // that an error or a question came up.
    QCOMPARE(testing::startProgram(file, script), -1);
    QCOMPARE(script.shown.size(), size_t{1});
    QCOMPARE(script.shown[0].title, QStringLiteral("Select the input file"));

    QCOMPARE(st().master->windowTitle(), QString::fromLatin1(app::kMainTitle));
    QCOMPARE(st().panels->layout()->sizeConstraint(), QLayout::SetFixedSize);
    QCOMPARE(st().comboboxVartype->currentText(), QStringLiteral("Traditional"));
    QVERIFY(!st().comboboxVartype->isEditable());
    QVERIFY(!st().comboboxModel->isEditable());
    QCOMPARE(st().entrycutoff->text(), QStringLiteral("14.0"));
    QVERIFY(!st().entrycutoff->isEnabled());
    QCOMPARE(st().w_incr->real(), 4.0);
    // The increment slider ends at a twentieth of the diagonal of the 100 by 100 area: 141.42 /
    // 20, about 7.07.
    QCOMPARE(st().w_incr->slider().highest(), 100 * std::sqrt(2.0) / 20);
    QCOMPARE(st().w_tol->real(), 2.0);
    QCOMPARE(st().w_nlags->read().value, 10.0);
    QCOMPARE(st().w_tolang->real(), 90.0);
    QCOMPARE(st().w_bwang->read().value, 1000000.0);
    QCOMPARE(st().comboboxModel->currentText(), QStringLiteral("Spherical"));
    const struct {
      QLineEdit* entry;
      const char* text;
    } entries[] = {
        {st().entrysamplename, nullptr}, {st().entrybbxmin, "0.00"},   {st().entrybbxmax, "100.00"},
        {st().entrybbymin, "0.00"},      {st().entrybbymax, "100.00"}, {st().entryresx, "0.50"},
        {st().entryresy, "0.50"},        {st().entrynpts, "8"},        {st().entryradius, "12"},
        {st().entryazmtangle, "0.0"},    {st().entryazmtfactor, "1.0"}};
    // A null text stands for the path of the samples file, which is known only at run time because
    // it lies in the work directory.
    for (const auto& e : entries) QCOMPARE(e.entry->text(), e.text ? QString::fromLatin1(e.text) : file);

    // The start-up runs wrote the lag table and the report, and rebuilt the model sliders.
    QCOMPARE(lagLines(dir), 10);
    QVERIFY(st().txtvarexp->toPlainText().startsWith(QStringLiteral("Sampling Information:\n")));
    QCOMPARE(st().w_rg->slider().from, 0.0);
    // Both sliders are compared with the extents held in the state, not with fixed numbers:
    // equality shows that they were rebuilt after the run had set those extents.
    QCOMPARE(st().w_rg->slider().to, st().study.xmaxvexp);
    QCOMPARE(st().w_ne->slider().from, st().study.ymaxvexp);
    QCOMPARE(st().w_ne->label(), QStringLiteral("Nugget Effect"));

    // A picture for people: the main window as the test saw it, beside the test binary.
    st().master->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/main_window.png"));
  }

  void releasingASliderOrItsKeyRunsTheSemivariogramAndTheWheelDoesNot() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    st().master->show();
    // Key presses need a window that is up, and dragRelease needs the track's laid-out width to
    // work out its point.
    QVERIFY(QTest::qWaitForWindowExposed(st().master));
    ui::SliderWidget* lags = st().w_nlags;
    // The wheel moves nothing: a value that changed without its run would be saved unseen.
    QWheelEvent wheel(QPointF(10, 5), lags->track()->mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(0, 360),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once, without the event queue. A delta of 360 is three ordinary wheel
    // notches, so a slider that took the wheel would no longer read 10 on the next line.
    QApplication::sendEvent(lags->track(), &wheel);
    QCOMPARE(lags->read().value, 10.0);
    // A keyboard move runs the semivariogram when its key is released.
    lags->track()->setFocus();
    // End jumps to the top value, 100 lags, and keyClick includes the key release that starts the
    // run, so the table can be read straight away.
    QTest::keyClick(lags->track(), Qt::Key_End);
    QCOMPARE(lags->read().value, 100.0);
    QCOMPARE(lagLines(dir), 100);
    QTest::keyClick(lags->track(), Qt::Key_End);  // no move: no run
    // The table is removed first because a needless run would write the same 100 rows again and go
    // unnoticed; with the file gone, any run would bring it back.
    QVERIFY(QFile::remove(dir.path(QStringLiteral("pts_varexp.dat"))));
    QTest::keyClick(lags->track(), Qt::Key_End);
    QVERIFY(!dir.exists(QStringLiteral("pts_varexp.dat")));
    dragRelease(lags, 0.0);  // a click in the trough moves the slider down, then the release runs
    // The new value is read from the slider, since how far one trough click moves it is not fixed
    // here. What counts is that it fell below 100 and that table and report both follow it.
    const int nlags = static_cast<int>(lags->read().value);
    QVERIFY(nlags < 100);
    QCOMPARE(lagLines(dir), nlags);
    QVERIFY(st().txtvarexp->toPlainText().contains(QStringLiteral("Number of Lags: %1\n").arg(nlags)));

    // A tolerance above half the increment is clamped by the run and the slider shows it.
    st().w_incr->setValue(6);
    // With an increment of 6 the limit is 3, so the 7 must read back as 3.0 once the release has
    // run the semivariogram with both values.
    st().w_tol->setValue(7);
    dragRelease(st().w_tol, 1.0);
    QCOMPARE(st().w_tol->real(), 3.0);
  }

  void choosingAnIndicatorTypeEnablesTheCutoff() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    QComboBox* type = st().comboboxVartype;
    type->setCurrentIndex(1);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand to start the handler.
    emit type->activated(1);
    QVERIFY(st().entrycutoff->isEnabled());
    QVERIFY(st().txtvarexp->toPlainText().contains(QStringLiteral("Cutoff Value:  1.4e+01\n")));
    QCOMPARE(st().w_ne->slider().from, st().study.ymaxvexp);

    // A cutoff that is not a number stops the run with a box; the windows stay.
    const QString before = st().txtvarexp->toPlainText();
    // Return in the entry starts a run. The cutoff is refused before the report is replaced, so
    // the text taken above must still be there.
    st().entrycutoff->setText(QStringLiteral("abc"));
    QTest::keyClick(st().entrycutoff, Qt::Key_Return);
    QCOMPARE(st().txtvarexp->toPlainText(), before);
    QCOMPARE(script.errorTexts().back(), QStringLiteral("Cutoff Value: 'abc' is not a number"));
    QVERIFY(st().master);

    // The entry follows the chosen type even when the run fails: it never stays stuck.
    type->setCurrentIndex(0);
    // The cutoff still holds "abc" during these switches: index 0 must disable the entry, and
    // index 2 must enable it again although its run fails with the same message.
    emit type->activated(0);
    QVERIFY(!st().entrycutoff->isEnabled());
    type->setCurrentIndex(2);
    emit type->activated(2);
    QVERIFY(st().entrycutoff->isEnabled());
    QCOMPARE(script.errorTexts().back(), QStringLiteral("Cutoff Value: 'abc' is not a number"));
    st().entrycutoff->setText(QStringLiteral("14"));
    QTest::keyClick(st().entrycutoff, Qt::Key_Return);
    QVERIFY(st().txtvarexp->toPlainText().contains(QStringLiteral("Indicator Categorical")));

    // The boxes are choose-only: typing picks no text of its own, and the wheel over a box
    // changes nothing (it passes on to the window).
    for (QComboBox* box : {type, st().comboboxModel.data(), st().comboboxPairs.data()}) {
      const QString chosen = box->currentText();
      const QString report = st().txtvarexp->toPlainText();
      QVERIFY(!box->lineEdit());
      // A list that is not editable uses typed letters to search its items, so "Gau" may select
      // Gaussian in the model box. The check is therefore that the text is still a listed item,
      // and the former choice is put back before the wheel is tried.
      QTest::keyClicks(box, QStringLiteral("Gau"));
      QVERIFY(box->findText(box->currentText()) >= 0);
      box->setCurrentText(chosen);
      QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &wheel);
      // An ignored wheel event is what lets Qt pass the scroll on to the parent; an accepted one
      // would stop at the box even if nothing changed.
      QVERIFY(!wheel.isAccepted());
      QCOMPARE(box->currentText(), chosen);
      QCOMPARE(st().txtvarexp->toPlainText(), report);
    }
    type->setCurrentIndex(0);
    emit type->activated(0);
    QVERIFY(!st().entrycutoff->isEnabled());

    // A lag table file gone missing: the extents say so and stay at -1000.
    QVERIFY(QFile::remove(dir.path(QStringLiteral("pts_varexp.dat"))));
    // Called directly, because a full run would first write the missing table again.
    app::calc_bbox_varexp();
    QCOMPARE(script.shown.back().title, QStringLiteral("Answer"));
    QCOMPARE(script.shown.back().text, QStringLiteral("Experimental Semivariogram pts_varexp.dat not found"));
    QCOMPARE(st().study.xmaxvexp, -1000.0);
    QCOMPARE(st().study.ymaxvexp, -1000.0);
  }

  void pairsPerLagIsAListChoiceThatRerunsTheSemivariogram() {
    WorkDir dir;
    ui::DialogScript script;
    QFile jura(QStringLiteral(TARVOLIN_EXAMPLES "/jura_pred.csv"));
    QVERIFY(jura.open(QIODevice::ReadOnly));
    // This set is used because it has a lag with more than 1000 pairs, as checked below; with
    // fewer, the limit would change nothing and the test would prove nothing.
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("jura.csv"), jura.readAll()), script), -1);
    QComboBox* pairs = st().comboboxPairs;
    QVERIFY(pairs && !pairs->isEditable());
    QCOMPARE(pairs->count(), 2);
    QCOMPARE(pairs->currentText(), QStringLiteral("All"));
    QCOMPARE(pairs->itemText(1), QStringLiteral("1000, first in file order"));
    // Takes the second column of each row as the pair count. The header at index 0 and the empty
    // piece after the last newline are skipped, and value(1) yields an empty text, counted as 0,
    // for a row without that column.
    auto largestCount = [&] {
      long most = 0;
      const QList<QByteArray> lines = dir.read(QStringLiteral("pts_varexp.dat")).split('\n');
      for (qsizetype k = 1; k < lines.size(); ++k)
        if (lines[k].size() > 0) most = std::max(most, lines[k].split(' ').value(1).toLong());
      return most;
    };
    QVERIFY(largestCount() > 1000);  // every pair counted at start-up
    pairs->setCurrentIndex(1);
    emit pairs->activated(1);
    // Exactly 1000 shows that the limit was reached as well as kept.
    QCOMPARE(largestCount(), 1000L);
    QVERIFY(st().txtvarexp->toPlainText().contains(QStringLiteral(" 1000 ")));
  }

  // A large set counting every pair runs off the window thread, and its start-up leaves the
  // lag file, the report and model sliders rebuilt from the run's extents.
  void aLargeSetRunsAsALongRun() {
    WorkDir dir;
    ui::DialogScript script;
    QByteArray csv = "x,y,z\n";
    // The 20500 samples fill a grid 150 wide, row by row, so no two share a place; number 151 lies
    // at (1, 1) with the value 151 % 17 = 15.
    for (int k = 0; k < 20500; ++k)
      csv += QByteArray::number(k % 150) + "," + QByteArray::number(k / 150) + "," +
             QByteArray::number(k % 17) + "\n";
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("large.csv"), csv), script), -1);
    // The run may still be going when startProgram returns, so the file, the report and the
    // sliders are read only after this wait.
    QVERIFY(app::waitForLongRuns());
    QCOMPARE(lagLines(dir), 10);
    QVERIFY(st().txtvarexp->toPlainText().contains(QStringLiteral("Lag NPair")));
    QVERIFY(st().study.xmaxvexp > 0);
    QCOMPARE(st().w_ne->slider().from, st().study.ymaxvexp);  // rebuilt from the run's extents
    // Controls left disabled after the run would make the slider release below do nothing.
    QVERIFY(st().panels->isEnabled());
    dragRelease(st().w_nlags, 0.5);
    QVERIFY(app::waitForLongRuns());
    QVERIFY(lagLines(dir) > 10);
    QVERIFY(script.errorTexts().isEmpty());
  }

  void startupFailuresShowTheirBoxAndEnd_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    // The first two rows both have no content and differ by the answer: no path means the file
    // dialog was cancelled, a name means a file that is not there.
    QTest::newRow("cancelled") << QByteArray() << QString()
                               << QStringLiteral("Could not read csv file of samples");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("nothere.csv")
                             << QStringLiteral("Could not read csv file of samples");
    QTest::newRow("columns") << QByteArray("a,b\n1,2\n") << QStringLiteral("f.csv")
                             << QStringLiteral("\nWrong number of columns of the input csv file");
    QTest::newRow("not a number") << QByteArray("x,y,z\n1,2,abc\n") << QStringLiteral("f.csv")
                                  << QStringLiteral("f.csv: line 2, column 3: 'abc' is not a number");
    QTest::newRow("one place") << QByteArray("x,y,z\n1,2,3\n1,2,4\n") << QStringLiteral("f.csv")
                               << QStringLiteral(
                                      "The samples span no distance (fewer than two samples, or all at one "
                                      "place): no semivariogram can be computed");
  }
  void startupFailuresShowTheirBoxAndEnd() {
    QFETCH(QByteArray, content);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    WorkDir dir;
    // Only rows with content get a file; for "missing" the path therefore leads nowhere.
    if (!content.isEmpty()) dir.write(answer, content);
    ui::DialogScript script;
    const QString path = answer.isEmpty() ? QString() : dir.path(answer);
    QCOMPARE(testing::startProgram(path, script), 1);
    const QStringList errors = script.errorTexts();
    QCOMPARE(errors.size(), 1);
    // Some messages begin with the full path of the file, which changes with the work directory,
    // so a match after the last slash is accepted too.
    QVERIFY2(errors[0] == text || errors[0].endsWith(QLatin1Char('/') + text), qPrintable(errors[0]));
    QVERIFY(!st().master);
  }

  void exitAsksAndNoKeepsEveryWindow() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    // The answer is queued before quitapp, which asks its question and acts on the reply before it
    // returns.
    script.answers = {false};
    app::quitapp();
    QCOMPARE(script.shown.back().title, QStringLiteral("Exit Application"));
    QCOMPARE(script.shown.back().text, QStringLiteral("Do you want to quit the application?"));
    QVERIFY(st().master && st().master->isVisible());
    QVERIFY(st().wprintvarexp && st().wprintvarexp->isVisible());
    script.answers = {true};
    app::quitapp();
    QVERIFY(!st().master);
  }

  void aFailingHandlerLeavesTheProgramRunning() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    // guarded returns false for a standard exception as well as for the program's own, and lets
    // neither escape; true means that the handler finished.
    QVERIFY(!app::guarded([] { throw std::runtime_error("boom"); }));
    QVERIFY(!app::guarded([] { throw SettingsError("refused"); }));
    QCOMPARE(script.errorTexts().back(), QStringLiteral("refused"));
    QVERIFY(app::guarded([] {}));
    QVERIFY(st().master->isVisible());
  }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
