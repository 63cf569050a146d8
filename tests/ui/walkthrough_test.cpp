// A new user's whole road through a study of the Jura samples, driven through the real
// controls: every step writes what it should and leaves nothing on standard error.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "app/longrun.h"
#include "app/state.h"
#include "platform/figure/figure.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

// Plays one long session against the real main window by synthesising mouse clicks, slider
// releases and combo box choices, then checks the files written, the widgets' state and the open
// figures. The helpers reach the program through the shared application state, while a dialog
// script supplies file names and answers and records the message boxes shown. The steps form one
// chain: the edit works on the file saved just before it, and the exit comes last because it
// clears the main window that the clicks depend on.
app::AppState& st() { return app::state(); }

// The lookup goes by object name, so a button's object name must equal the text passed here.
// Waiting for the long runs lets callers check output files straight after the call.
void click(const QString& buttonText) {
  auto* b = st().master->findChild<QPushButton*>(buttonText);
  QVERIFY2(b, qPrintable(buttonText));
  QTest::mouseClick(b, Qt::LeftButton);
  QApplication::processEvents();
  app::waitForLongRuns();
}

// Presses and releases at one point on the track, at half its height: with a width of 200, a
// fraction of 0.8 gives x = 160.
void releaseOn(ui::SliderWidget* w, double fraction) {
  QSlider* t = w->track();
  const QPoint at(static_cast<int>(t->width() * fraction), t->height() / 2);
  QTest::mousePress(t, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(t, Qt::LeftButton, Qt::NoModifier, at);
}

// Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted by hand
// to reach handlers connected to that signal.
void choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Hidden windows are skipped even when the name matches; nullptr means no visible match.
QWidget* topLevelNamed(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// Pictures go beside the test executable rather than into the work directory. A null widget is
// skipped.
void shoot(QWidget* w, const char* name) {
  if (w)
    w->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/walkthrough_") + name + ".png");
}

}  // namespace

class WalkthroughTest : public QObject {
  Q_OBJECT
 private slots:
  void aStudyFromStartToExit() {
    WorkDir dir;
    std::ostringstream errors;
    std::streambuf* const savedErr = std::cerr.rdbuf(errors.rdbuf());
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    st().master->show();
    QVERIFY(QTest::qWaitForWindowExposed(st().master));
    QVERIFY(dir.exists(QStringLiteral("pts_varexp.dat")));

    // The Increment slider: a release recomputes the lag table.
    const QByteArray firstTable = dir.read(QStringLiteral("pts_varexp.dat"));
    releaseOn(st().w_incr, 0.8);
    QVERIFY(dir.read(QStringLiteral("pts_varexp.dat")) != firstTable);

    // An indicator type and back.
    choose(st().comboboxVartype, 1);
    QVERIFY(st().entrycutoff->isEnabled());
    QVERIFY(
        st().txtvarexp->toPlainText().contains(QStringLiteral("Semivariogram Type: Indicator Continuous")));
    choose(st().comboboxVartype, 0);
    QVERIFY(!st().entrycutoff->isEnabled());

    // Drag the range line on the chart and drop it.
    figure::Figure chart = figure::select(1);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.window()));
    // The value is copied before the drag, since the drag changes w_rg and the later check needs
    // the starting point.
    const double range = st().w_rg->real();
    chart.sendPress({range, 0.5 * (st().w_ne->real() + st().w_c0->real())});
    QVERIFY(st().chart.btpressed);
    chart.sendMotion({range * 1.5, 10});
    // A second press, not a release, ends the drag: the first press sets btpressed and this one
    // clears it.
    chart.sendPress({range * 1.5, 10});
    QVERIFY(!st().chart.btpressed);
    // Starting from 1.2, the target is 1.8 and the result must lie between 1.6 and 2.0.
    QVERIFY(qAbs(st().w_rg->real() - range * 1.5) < 0.2);
    shoot(chart.window(), "chart");

    click(QStringLiteral("Semivar Save"));
    QVERIFY(dir.exists(QStringLiteral("semivar_out.dat")));
    QCOMPARE(script.shown.back().text,
             QStringLiteral("Semivariogram was saved in the text file semivar_out.dat"));

    click(QStringLiteral("Semivar Edit"));
    QWidget* edit = topLevelNamed(QStringLiteral("semivarEditDialog"));
    QVERIFY(edit);
    edit->findChild<QLineEdit*>(QStringLiteral("nugget"))->setText(QStringLiteral("10"));
    QTest::mouseClick(edit->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(dir.exists(QStringLiteral("semivar_out.dback")));
    QVERIFY(dir.read(QStringLiteral("semivar_out.dat")).contains("  Nugget Effect: 10"));

    click(QStringLiteral("Semivariogram Map"));
    QVERIFY(figure::select(5).describe().elements.size() > 3);
    shoot(figure::select(5).window(), "map");

    click(QStringLiteral("Inv. Dist. Weighted"));
    QVERIFY(dir.exists(QStringLiteral("grid_idw.grx")));

    click(QStringLiteral("Ordinary Kriging"));
    QVERIFY(dir.exists(QStringLiteral("grid_ok_est.grx")));
    QVERIFY(dir.exists(QStringLiteral("grid_ok_std.grx")));
    figure::select(7).show();
    QVERIFY(QTest::qWaitForWindowExposed(figure::select(7).window()));
    shoot(figure::select(7).window(), "kriging");

    // The file name is queued before the click, because click() returns only once the handler and
    // the long runs are done.
    script.files.push_back(testing::example(QStringLiteral("jura_val.csv")));
    click(QStringLiteral("OK Validation"));
    click(QStringLiteral("OK Cross Validation"));
    // Each matching window adds one, visible or not, so both validations must leave their own
    // window in existence.
    int results = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      results += w->objectName() == QStringLiteral("resultWindow");
    QCOMPARE(results, 2);

    click(QStringLiteral("Statistics"));
    QVERIFY(topLevelNamed(QStringLiteral("statisticsWindow")));
    click(QStringLiteral("Histogram"));
    QVERIFY(!figure::select(4).describe().elements.empty());
    click(QStringLiteral("Plot Data 2D"));
    QVERIFY(!figure::select(2).describe().elements.empty());
    shoot(st().master, "main");

    // A box of kind Error fails the test unless its text is the save confirmation, which is
    // accepted whatever its kind.
    for (const ui::ShownBox& b : script.shown)
      QVERIFY2(b.kind != ui::ShownBox::Error || b.text.startsWith(QStringLiteral("Semivariogram was saved")),
               qPrintable(b.text));
    script.answers = {true};
    click(QStringLiteral("Exit"));
    QVERIFY(!st().master);
    QVERIFY(figure::openFigures().empty());

    // The stream gets its own buffer back before the comparison, which returns from the test on a
    // mismatch.
    std::cerr.rdbuf(savedErr);
    QCOMPARE(QString::fromStdString(errors.str()), QString());
    testing::stopProgram();
  }
};

QTEST_MAIN(WalkthroughTest)
#include "walkthrough_test.moc"
