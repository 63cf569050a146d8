// The Trend box and "Drift raster...": the semivariogram of the residuals, the model file's
// Trend line, and the kriging with the model's trend and the chosen drift.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "app/chart.h"
#include "app/drift.h"
#include "app/estimate.h"
#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "app/variogram.h"
#include "estimate/krige.h"
#include "model/modelfile.h"
#include "platform/figure/figure.h"
#include "platform/raster.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

QString driftRaster() { return testing::example(QStringLiteral("../tests/data/trend/drift.tif")); }

// Sets the box, then runs the update handler itself and waits for it, so the report and chart can
// be read on return. A failing QVERIFY in here leaves just this helper: the failure is recorded,
// but the calling test goes on.
void chooseTrend(const QString& name) {
  st().comboboxTrend->setCurrentText(name);
  QVERIFY(testing::runToEnd(app::updatewvarfit));
}

QString report() { return st().txtvarexp->toPlainText(); }

std::string chartTitle() { return figure::select(1).describe().title; }

}  // namespace

class TrendTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this after each test function, also after one that a failed check ended early, so
  // the next test starts from a reset state.
  void cleanup() { testing::stopProgram(); }

  void aLinearTrendFromTheSemivariogramToTheKriging() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    QCOMPARE(st().comboboxTrend->currentText(), QStringLiteral("None"));
    QCOMPARE(chartTitle(), std::string("Semivariogram Analysis"));

    chooseTrend(QStringLiteral("Linear"));
    QVERIFY2(
        report().contains(QStringLiteral("Semivariogram Type: Traditional (residuals of a linear trend)")),
        qPrintable(report()));
    QCOMPARE(chartTitle(), std::string("Semivariogram Analysis (residuals)"));

    // The model records the trend, and the kriging follows it.
    st().w_ne->setValue(10000);
    st().w_c0->setValue(100000);
    st().w_rg->setValue(900);
    app::savesemivar();
    // The relative name finds the file just saved because WorkDir made its folder the current
    // directory; dir.read below reaches the same file by its full path.
    const std::optional<FittedModel> model = readFittedModelFile("semivar_out.dat");
    QVERIFY(model);
    QCOMPARE(model->trend, TrendKind::Linear);
    // endsWith fixes the Trend line as the last one in the file, with no newline after it.
    QVERIFY(dir.read(QStringLiteral("semivar_out.dat")).endsWith("\n  Trend: Linear"));
    st().entryresx->setText(QStringLiteral("200"));
    st().entryresy->setText(QStringLiteral("200"));
    QVERIFY(testing::runToEnd(app::ordkrig));
    // Repeats the kriging outside the window, from the same entries and the model read back from
    // disk. The values are compared exactly, so the handler must use the saved trend and the same
    // settings.
    const KrigingRun expected = computeKriging(app::readPredictionSettings(), *model);
    QCOMPARE(st().lastGrids.kriging->grids.estimate.values, expected.grids.estimate.values);
    FittedModel ordinary = *model;
    // The counter-check: the same model with its trend removed must give other values, or the
    // equality above would also hold if the trend were ignored on both sides.
    ordinary.trend = TrendKind::None;
    QVERIFY(computeKriging(app::readPredictionSettings(), ordinary).grids.estimate.values !=
            expected.grids.estimate.values);

    // Back to no trend: the attribute's own semivariogram.
    chooseTrend(QStringLiteral("None"));
    // The newline right after "Traditional" matters: without it the text would also match a report
    // that goes on with "(residuals of a linear trend)".
    QVERIFY(report().contains(QStringLiteral("Semivariogram Type: Traditional\n")));
    QCOMPARE(chartTitle(), std::string("Semivariogram Analysis"));
  }

  void aDriftRasterIsShownAndServesTheResidualsAndTheKriging() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    QCOMPARE(st().driftlabel->text(), QStringLiteral("No drift raster"));
    QVERIFY(!st().nodriftbutton->isEnabled());

    // Queued after start-up, so that this answer goes to the dialog chosedrift opens and not to
    // the one for the sample file.
    script.files.push_back(driftRaster());
    QVERIFY(testing::runToEnd(app::chosedrift));
    QCOMPARE(st().driftlabel->text(), QStringLiteral("drift.tif"));
    QVERIFY(st().nodriftbutton->isEnabled());
    const std::vector<int> shown = figure::openFigures();
    QVERIFY(std::find(shown.begin(), shown.end(), 12) != shown.end());
    const figure::FigureInfo fig = figure::select(12).describe();
    QCOMPARE(fig.name, std::string("drift"));
    QVERIFY(fig.equalScale);
    QVERIFY2(report().contains(QStringLiteral("(residuals of the drift)")), qPrintable(report()));
    QCOMPARE(app::readPredictionSettings().driftPaths, std::vector<std::string>{driftRaster().toStdString()});

    // Cancelled: the drift stays.
    QVERIFY(testing::runToEnd(app::chosedrift));
    // No further file was queued for that second call, and runToEnd still returned true: a
    // cancelled dialog counts as neither a failure nor a request to clear the drift.
    QCOMPARE(st().driftlabel->text(), QStringLiteral("drift.tif"));

    // The kriging takes the drift: nodes estimated as the core does with it.
    st().w_ne->setValue(10000);
    st().w_c0->setValue(100000);
    st().w_rg->setValue(900);
    app::savesemivar();
    st().entryresx->setText(QStringLiteral("200"));
    st().entryresy->setText(QStringLiteral("200"));
    QVERIFY(testing::runToEnd(app::ordkrig));
    const std::optional<FittedModel> model = readFittedModelFile("semivar_out.dat");
    QVERIFY(model);
    // Despite its name this still holds the drift path until driftPaths is cleared below. The
    // first comparison is therefore made with the drift, and the second shows that dropping it
    // changes the estimates.
    PredictionSettings withoutDrift = app::readPredictionSettings();
    QCOMPARE(st().lastGrids.kriging->grids.estimate.values,
             computeKriging(withoutDrift, *model).grids.estimate.values);
    withoutDrift.driftPaths.clear();
    QVERIFY(computeKriging(withoutDrift, *model).grids.estimate.values !=
            st().lastGrids.kriging->grids.estimate.values);

    // "No drift": the attribute's semivariogram again, figure 12 closed.
    QVERIFY(testing::runToEnd(app::cleardrift));
    QCOMPARE(st().driftlabel->text(), QStringLiteral("No drift raster"));
    const std::vector<int> open = figure::openFigures();
    QVERIFY(std::find(open.begin(), open.end(), 12) == open.end());
    // The bare word covers both wordings, residuals of a trend and residuals of the drift.
    QVERIFY(!report().contains(QStringLiteral("residuals")));
  }

  // A raster that misses samples, or that GDAL cannot read, is told in a box; nothing changes.
  void unusableRastersAreRefused() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    Raster small;
    small.cols = small.rows = 2;
    small.values = {1, 2, 3, 4};
    // GDAL's order: left edge, cell width, rotation, top edge, rotation, cell height, negative as
    // rows run south. Two cells of 10 each way cover x 179000 to 179020 and y 330980 to 331000,
    // too small an area to hold the samples.
    small.geoTransform = {179000, 10, 0, 331000, 0, -10};
    writeRaster(dir.path(QStringLiteral("small.tif")).toStdString(),
                usableRasterDriver("GTiff", RasterType::Float64), small);
    dir.write(QStringLiteral("text.tif"), "not a raster\n");
    script.files.push_back(dir.path(QStringLiteral("small.tif")));
    script.files.push_back(dir.path(QStringLiteral("text.tif")));
    // The first pass takes small.tif and the second text.tif, in the order queued. The count is
    // read anew in each pass, so each raster must add exactly one error box.
    for (int k = 0; k < 2; ++k) {
      const qsizetype errors = script.errorTexts().size();
      QVERIFY(!app::guarded(app::chosedrift));
      QCOMPARE(script.errorTexts().size(), errors + 1);
      QCOMPARE(st().driftlabel->text(), QStringLiteral("No drift raster"));
      QVERIFY(st().driftPath.isEmpty());
    }
    // Entry 0 belongs to small.tif, the raster that misses samples, and its message has to name
    // the sample file.
    QVERIFY2(script.errorTexts()[0].contains(QStringLiteral("meuse.csv")),
             qPrintable(script.errorTexts()[0]));
  }
};

// Supplies a main that creates the QApplication the windows need and runs the private slots as
// tests. The moc include follows because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TrendTest)
#include "trend_test.moc"
