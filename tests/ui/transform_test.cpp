// The Transform box, the "Simple kriging, mean" entry and "Maps..." with figure 9 in the real
// windows: a log model saved with its transform line, kriged back to z1's units, and the
// probability and quantile maps drawn one at a time and written as grid files.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/riskmaps.h"
#include "app/state.h"
#include "app/variogram.h"
#include "estimate/krige.h"
#include "model/modelfile.h"
#include "platform/figure/figure.h"
#include "platform/files.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {
app::AppState& st() { return app::state(); }
}  // namespace

class TransformTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { testing::stopProgram(); }

  void logModelKrigesBackAndDrawsTheMaps() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    QVERIFY(st().comboboxTransform);
    st().comboboxTransform->setCurrentText(QStringLiteral("Logarithmic"));
    app::calcvariogexp();
    QVERIFY(st().txtvarexp->toPlainText().contains(
        QStringLiteral("Semivariogram Type: Traditional (Logarithmic)")));
    st().w_ne->setValue(0.05);
    st().w_c0->setValue(0.6);
    st().w_rg->setValue(900);
    app::savesemivar();
    QVERIFY(QString::fromStdString(readFileText(kModelFileName))
                .endsWith(QStringLiteral("\n  Attribute Transform: Logarithmic")));

    // Maps asked before any kriging: drawn with the next one.
    script.maps.push_back({QStringLiteral("500"), QStringLiteral("0.1, 0.9")});
    app::riskmapsdialog();
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Info);
    st().entryresx->setText(QStringLiteral("100"));
    st().entryresy->setText(QStringLiteral("100"));
    QVERIFY(testing::runToEnd(app::ordkrig));
    const KrigingRun& run = *st().lastGrids.kriging;
    QCOMPARE(run.transform, TransformKind::Log);
    for (double v : run.grids.estimate.values) QVERIFY(v > 100 && v < 3000);  // mg/kg
    QVERIFY(fileExists("grid_ok_prob_500.grx") && fileExists("grid_ok_q_0.1.grx") &&
            fileExists("grid_ok_q_0.9.grx"));
    figure::Figure f = figure::select(9);
    QCOMPARE(f.describe().windowTitle, std::string("Figure 9: probability above 500"));
    QVERIFY(f.describe().equalScale);
    auto* next = f.window()->findChild<QAction*>(QStringLiteral("action:nextmap"));
    QVERIFY(next);
    next->trigger();
    QCOMPARE(figure::select(9).describe().windowTitle, std::string("Figure 9: quantile 0.1"));
    next->trigger();
    next->trigger();
    QCOMPARE(figure::select(9).describe().windowTitle, std::string("Figure 9: probability above 500"));

    // A typing slip in the dialog is told at once and keeps the lists.
    script.maps.push_back({QStringLiteral("500, abc"), QString()});
    app::guarded(app::riskmapsdialog);
    QVERIFY(script.errorTexts().back().contains(QStringLiteral("'abc' is not a number")));
    QCOMPARE(st().mapThresholds, QStringLiteral("500"));

    // Simple kriging with the log values' mean changes the estimates.
    const std::vector<double> ordinary = run.grids.estimate.values;
    st().entrymean->setText(QStringLiteral("5.9"));
    QVERIFY(testing::runToEnd(app::ordkrig));
    QVERIFY(st().lastGrids.kriging->grids.estimate.values != ordinary);
  }
};

QTEST_MAIN(TransformTest)
#include "transform_test.moc"
