/*
 * Drives inverse distance, kriging, validation and cross-validation through the program's own
 * controls and checks the figures, files, result windows and error boxes they leave. Except for
 * the test that draws grids directly, the tests start the program on a sample file, set controls
 * through st(), and run an operation to its end. Answers to file dialogs are queued in a
 * DialogScript and must be there before the operation asks. Kriging and both validations read
 * semivar_out.dat, so savesemivar has to come first unless the refusal is what is tested.
 */
#include "app/estimate.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "app/guard.h"
#include "app/longrun.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "estimate/grid.h"
#include "estimate/krige.h"
#include "estimate/settings.h"
#include "estimate/validation.h"
#include "model/modelfile.h"
#include "platform/figure/figure.h"
#include "platform/raster.h"
#include "platform/ui/sliderwidget.h"
#include "platform/vector.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

// The text of the one result window that `op` opens, once its run has ended.
QString newResult(void (*op)()) {
  // Taken before the run, so that a result window left open by an earlier operation is not
  // mistaken for the new one.
  QList<QWidget*> before = QApplication::topLevelWidgets();
  // The outcome is not looked at here: a run that fails opens no window, and the caller then gets
  // an empty string.
  testing::runToEnd(op);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!before.contains(w) && w->objectName() == QStringLiteral("resultWindow"))
      return w->findChild<QPlainTextEdit*>()->toPlainText();
  return QString();
}

// Counts visible windows only. The text areas are returned and not the windows; a caller that
// needs the title goes back through window().
QList<QPlainTextEdit*> resultTexts() {
  QList<QPlainTextEdit*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("resultWindow") && w->isVisible())
      out << w->findChild<QPlainTextEdit*>();
  return out;
}

// A progress window is known by a progress bar directly under it. The search does not go deeper,
// so a window with a bar nested inside some panel is not counted.
QList<QWidget*> progressWindowsShown() {
  QList<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly)) out << w;
  return out;
}
// On an empty list value(0) gives null where an index would be out of range, so this can be polled
// until the window appears.
QWidget* progressWindow() { return progressWindowsShown().value(0); }
qsizetype progressWindows() { return progressWindowsShown().size(); }

// The image must be the first element drawn, with markers after it. The emptiness check comes
// first because front() on an empty list is undefined.
bool hasImage(int fig) {
  const figure::FigureInfo f = figure::select(fig).describe();
  return !f.elements.empty() && f.elements.front().kind == figure::ElementKind::Image;
}

}  // namespace

class EstimateTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs after every test function, failed or not, so that no window or running operation is
  // carried into the next one.
  void cleanup() { testing::stopProgram(); }

  void sampleFileRefillsTheSettings() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    const QString before = st().entrybbxmax->text();
    app::choseinputfile();  // cancelled
    // A cancelled choice gives the same message as an unreadable file, and the boxes keep what
    // they held, as the next check shows.
    QCOMPARE(script.errorTexts().back(), QStringLiteral("Could not read csv file of samples"));
    QCOMPARE(st().entrybbxmax->text(), before);
    // The new file is to refill the settings that depend on the samples. These two do not, so they
    // get values of their own here to show that they survive.
    st().entrynpts->setText(QStringLiteral("5"));
    st().entryazmtangle->setText(QStringLiteral("30"));
    script.files.push_back(dir.write(QStringLiteral("t.csv"), "x,y,z\n7.5,1,3\n20,9.25,4\n"));
    app::choseinputfile();
    QCOMPARE(st().entrysamplename->text(), dir.path(QStringLiteral("t.csv")));
    // The limits come from the samples: x runs from 7.5 to 20 and y from 1 to 9.25, written with
    // two decimals, hence 7.50.
    QCOMPARE(st().entrybbxmin->text(), QStringLiteral("7.50"));
    QCOMPARE(st().entrybbymax->text(), QStringLiteral("9.25"));
    QCOMPARE(st().entryresx->text(), QStringLiteral("0.06"));
    // The radius follows the value of w_rg as set for the new samples, so it is compared with that
    // control and not with a fixed number.
    QCOMPARE(st().entryradius->text(), QString::fromStdString(shortest(st().w_rg->read())));
    QCOMPARE(st().entrynpts->text(), QStringLiteral("5"));  // kept
    QCOMPARE(st().entryazmtangle->text(), QStringLiteral("30"));
  }

  void inverseDistanceDrawsAndWritesItsGrid() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    st().entryresx->setText(QStringLiteral("5"));
    st().entryresy->setText(QStringLiteral("10"));
    QVERIFY(testing::runToEnd(app::idw));
    QVERIFY(dir.exists(QStringLiteral("grid_idw.grx")));
    const QList<QByteArray> lines = dir.read(QStringLiteral("grid_idw.grx")).split('\n');
    // 100 divided by cells of 5 gives 20 columns, and by cells of 10 gives 10 rows. The different
    // cell sizes would reveal swapped axes.
    QCOMPARE(lines[2], QByteArray("GRIDDEF 20 10 0.00 100.00 5 10 -99.9999"));
    // The 10 is the number of grid rows; the 4 and the 2 count the pieces before and after them,
    // which do not depend on the grid.
    QCOMPARE(lines.size(), 4 + 10 + 2);
    // Element 0 is the image and element 1 the sample markers, so the checks below depend on the
    // drawing order.
    const figure::FigureInfo f = figure::select(6).describe();
    QCOMPARE(f.style, std::string("default"));
    QCOMPARE(f.elements[0].colormap, std::string("jet"));
    QCOMPARE(f.elements[0].extent.xmax, 100.0);
    QCOMPARE(f.elements[1].marker, std::string("+"));
    QCOMPARE(f.elements[1].x.size(), size_t{11});
    QVERIFY(f.colorBar);

    // With a single point the same operation writes its grid under another name, grid_nears.grx.
    st().entrynpts->setText(QStringLiteral("1"));
    QVERIFY(testing::runToEnd(app::idw));
    QVERIFY(dir.exists(QStringLiteral("grid_nears.grx")));

    // Settings that make no grid, and a missing sample file: a message, nothing written,
    // and the program goes on.
    QFile::remove(dir.path(QStringLiteral("grid_nears.grx")));
    // A resolution of zero gives no finite number of cells, so the run must be refused before it
    // writes.
    st().entryresx->setText(QStringLiteral("0"));
    QVERIFY(!testing::runToEnd(app::idw));
    QVERIFY(
        script.errorTexts().back().startsWith(QStringLiteral("The grid resolution must be greater than 0")));
    QVERIFY(!dir.exists(QStringLiteral("grid_nears.grx")));
    // The resolution is put right first, so that the next refusal can only come from the count:
    // 8.0 is not accepted as a whole number.
    st().entryresx->setText(QStringLiteral("5"));
    st().entrynpts->setText(QStringLiteral("8.0"));
    QVERIFY(!testing::runToEnd(app::idw));
    // Called directly and not through runToEnd, as the message is expected by the time the call
    // returns.
    st().entrysamplename->setText(dir.path(QStringLiteral("gone.csv")));
    app::idw();
    QCOMPARE(script.errorTexts().back(), QStringLiteral("Could not read csv file of samples"));
    QVERIFY(st().master);
  }

  void krigingNeedsAModelThenDrawsBothGrids() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    st().entryresx->setText(QStringLiteral("0.1"));
    st().entryresy->setText(QStringLiteral("0.1"));
    app::ordkrig();
    QCOMPARE(script.errorTexts().back(),
             QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram"));
    // The refusal must come before any drawing, so figure 7 must not even have been opened.
    const std::vector<int> open = figure::openFigures();
    QVERIFY(std::find(open.begin(), open.end(), 7) == open.end());  // no figure touched

    st().w_ne->setValue(12);
    st().w_c0->setValue(60);
    st().w_rg->setValue(1.4);
    // Writes the model from the three values just set; the same operation that was refused above
    // now finds its file.
    app::savesemivar();
    QVERIFY(testing::runToEnd(app::ordkrig));
    QVERIFY(hasImage(7));
    QVERIFY(hasImage(8));
    const QList<QByteArray> est = dir.read(QStringLiteral("grid_ok_est.grx")).split('\n');
    const QList<QByteArray> var = dir.read(QStringLiteral("grid_ok_std.grx")).split('\n');
    // 43 columns and 51 rows of 0.1 from the corner at 0.63 and 5.69. The second file must carry
    // the same line, so that both grids lie on the same nodes.
    QCOMPARE(est[2], QByteArray("GRIDDEF 43 51 0.63 5.69 0.1 0.1 -99.9999"));
    QCOMPARE(var[2], est[2]);
    QCOMPARE(est.size(), 4 + 51 + 2);
    // The images hold the ceil-counted nodes: one more column than the file here.
    QCOMPARE(figure::select(7).describe().elements[0].cols, size_t{43});
  }

  // Above 5,000 samples a map marks them with one-pixel dots, which its toolbar hides and shows
  // again; the choice holds for the figure's next drawing.
  void manySamplesAreDotsThatTheToolbarHides() {
    // Two by two cells of 5 over a square of 10, the smallest grid that fits the texts below.
    const Grid grid{2, 2, {1, 2, 3, 4}};
    const GridTexts texts{"0", "10", "0", "10", "5", "5"};
    PointSet few, many;
    // 5001 is one more than the limit, so this is the smallest set that is drawn as dots.
    for (int i = 0; i < 5001; ++i) {
      // Spreads the points over a lattice 71 wide. The column is i % 71; the row is the
      // whole-number quotient i / 71, taken before the division by 7.1. For i = 5000 that is
      // column 30 and row 70, or about 4.23 and 9.86, still inside the square of 10.
      many.x.push_back(i % 71 / 7.1);
      many.y.push_back(i / 71 / 7.1);
      many.z.push_back(i);
    }
    few.x = {1, 2};
    few.y = {1, 2};
    few.z = {1, 2};
    // Asks the figure again at each call, since a description is a snapshot. Without markers it
    // returns an empty element, whose marker fails the comparisons.
    auto markers = [] {
      for (const figure::ElementInfo& e : figure::select(6).describe().elements)
        if (e.kind == figure::ElementKind::Scatter) return e;
      return figure::ElementInfo{};
    };
    app::plot_grid(6, grid, few, texts);
    QCOMPARE(markers().marker, std::string("+"));
    QCOMPARE(figure::select(6).describe().actions, std::vector<std::string>{"Export grid..."});
    app::plot_grid(6, grid, many, texts);
    QCOMPARE(markers().marker, std::string(","));
    QCOMPARE(markers().x.size(), std::size_t{5001});
    QVERIFY(markers().visible);
    // The toggle appears only with the dots. "Copy Command" is absent because the grid is drawn
    // directly here; after a real run the figures offer it.
    QCOMPARE(figure::select(6).describe().actions,
             (std::vector<std::string>{"Export grid...", "Hide samples"}));
    // The pointer is used again after later drawings, so this also relies on the figure keeping
    // the same action when it is redrawn.
    auto* toggle = figure::select(6).window()->findChild<QAction*>(QStringLiteral("action:samples"));
    QVERIFY(toggle);
    toggle->trigger();
    QVERIFY(!markers().visible);
    // The label names what the next press will do, not the present state.
    QCOMPARE(toggle->text(), QStringLiteral("Show samples"));
    app::plot_grid(6, grid, many, texts);
    QVERIFY(!markers().visible);
    toggle->trigger();
    QVERIFY(markers().visible);
    // A later map of few samples: crosses, and the toggle acts on them.
    app::plot_grid(6, grid, few, texts);
    QCOMPARE(markers().marker, std::string("+"));
    // Pressed twice, to hide and to show, so that the samples are visible again when the figure is
    // closed.
    toggle->trigger();
    QVERIFY(!markers().visible);
    toggle->trigger();
    figure::close(6);
  }

  void validationAndCrossValidationReport() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    // Without a model: the box, and no result window.
    script.files.push_back(testing::example(QStringLiteral("jura_val.csv")));
    // The validation file is already queued, so the missing model is the only thing that can stop
    // this call.
    app::valid();
    QCOMPARE(resultTexts().size(), 0);
    QCOMPARE(script.errorTexts().back(),
             QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram"));
    app::crossvalid();
    QCOMPARE(resultTexts().size(), 0);

    st().w_ne->setValue(12);
    st().w_c0->setValue(60);
    st().w_rg->setValue(1.4);
    app::savesemivar();
    script.files.push_back(testing::example(QStringLiteral("jura_val.csv")));
    const QString v = newResult(app::valid);
    QVERIFY(v.startsWith(QStringLiteral("Sample File: ")));
    QVERIFY(v.contains(QStringLiteral("\n  Number of Validation Samples:  100\n")));
    // Rows are numbered from zero with four digits, so 0099 is the last of 100 samples; below,
    // 0258 is the last of 259.
    QVERIFY(v.contains(QStringLiteral("\n0099 ")));
    // Fixes the form and the place, four decimals at the very end of the text, but leaves the
    // value open.
    QVERIFY(v.contains(QRegularExpression(QStringLiteral("\n  Z and Zp Correlation: 0\\.\\d{4}$"))));

    const QString c = newResult(app::crossvalid);
    QVERIFY(c.contains(QStringLiteral("\n  Number of Samples:  259\n")));
    QVERIFY(c.contains(QStringLiteral("\n0258 ")));

    // The result windows are titled after their button.
    QStringList titles;
    for (QPlainTextEdit* t : resultTexts()) titles << t->window()->windowTitle();
    // Qt lists top-level widgets in no promised order, so the titles are sorted before they are
    // compared.
    titles.sort();
    QCOMPARE(titles, QStringList({QStringLiteral("OK Cross Validation"), QStringLiteral("OK Validation")}));

    // A failure of the run shows its box, and no result window opens.
    st().entryazmtfactor->setText(QStringLiteral("0"));
    QVERIFY(!testing::runToEnd(app::crossvalid));
    QVERIFY(script.errorTexts().back().contains(QStringLiteral("anisotropy factor")));
    script.files.push_back(testing::example(QStringLiteral("jura_val.csv")));
    // Counting the boxes shows that one failure gives exactly one message, not one from the run
    // and another from its caller.
    const size_t errors = script.errorTexts().size();
    QVERIFY(!testing::runToEnd(app::valid));
    QCOMPARE(script.errorTexts().size(), errors + 1);
    QVERIFY(script.errorTexts().back().contains(QStringLiteral("anisotropy factor")));
    // These are the two windows of the successful runs above; neither failed run added one or
    // closed one.
    QCOMPARE(resultTexts().size(), 2);
  }

  // A long kriging run: the windows go on, a second press starts no second run, the other
  // estimations wait, and closing its progress window leaves every file as it was.
  void aLongKrigingRunIsOneRunAndCanBeStopped() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    st().entryresx->setText(QStringLiteral("0.1"));
    st().entryresy->setText(QStringLiteral("0.1"));
    // The first run is a complete one. Its files and figure are the state that the stopped run has
    // to leave untouched.
    app::savesemivar();
    QVERIFY(testing::runToEnd(app::ordkrig));
    const QByteArray est = dir.read(QStringLiteral("grid_ok_est.grx")),
                     var = dir.read(QStringLiteral("grid_ok_std.grx"));
    const figure::FigureInfo drawn = figure::select(7).describe();

    // Half the cell size gives about four times as many nodes and another number of columns, so a
    // file or figure replaced by the second run would be noticed.
    st().entryresx->setText(QStringLiteral("0.05"));
    st().entryresy->setText(QStringLiteral("0.05"));
    // No quiet time and a pause of 1.5 seconds at each step keep the run going while the buttons
    // are tried and bring its progress window up early.
    app::setLongRunTiming({.quietMs = 0, .stepPauseMs = 1500});
    auto* kriging = st().panels->findChild<QPushButton*>(QStringLiteral("Ordinary Kriging"));
    auto* idw = st().panels->findChild<QPushButton*>(QStringLiteral("Inv. Dist. Weighted"));
    // The real button is clicked, as the test is about which buttons can be pressed during a run.
    // The click returns while the run goes on, and QTRY_VERIFY keeps events moving until the
    // progress window shows.
    QTest::mouseClick(kriging, Qt::LeftButton);
    QTRY_VERIFY(progressWindow());
    QVERIFY(!idw->isEnabled());
    QVERIFY(kriging->isEnabled());
    QTest::mouseClick(kriging, Qt::LeftButton);  // raises the running one's progress window
    QCOMPARE(progressWindows(), 1);
    // Closing the window is the request to stop. The wait after it is needed, because the files
    // may be compared only when the run has really ended.
    progressWindow()->close();
    QVERIFY(app::waitForLongRuns());
    // The timing belongs to the program and not to this run, so the defaults are put back before
    // anything else is run.
    app::setLongRunTiming({});
    QVERIFY(idw->isEnabled());
    QCOMPARE(dir.read(QStringLiteral("grid_ok_est.grx")), est);
    QCOMPARE(dir.read(QStringLiteral("grid_ok_std.grx")), var);
    QCOMPARE(figure::select(7).describe().elements[0].cols, drawn.elements[0].cols);
    // A run stopped by the user is not a failure and must show no error box.
    QCOMPARE(script.errorTexts().size(), qsizetype{0});
  }

  // Figures 6, 7 and 8 are maps at true scale, named after what they show, and export their grid
  // as last computed through "Export grid..."; the result windows save their table.
  void mapsAtTrueScaleExportTheirGridsAndResultsSaveTheirTable() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    st().w_ne->setValue(10000);
    st().w_c0->setValue(120000);
    st().w_rg->setValue(900);
    app::savesemivar();
    QVERIFY(testing::runToEnd(app::idw));
    QVERIFY(testing::runToEnd(app::ordkrig));
    const char* names[] = {"Figure 6: inverse distance", "Figure 7: kriging estimates",
                           "Figure 8: kriging variances"};
    for (int fig = 6; fig <= 8; ++fig) {
      figure::Figure f = figure::select(fig);
      const figure::FigureInfo d = f.describe();
      QCOMPARE(d.windowTitle, std::string(names[fig - 6]));
      // Meuse has 155 samples, far below the limit for dots, so there is no "Hide samples" here.
      QCOMPARE(d.actions, (std::vector<std::string>{"Export grid...", "Copy Command"}));
      QString why;
      QVERIFY2(testing::equalScale(f, names[fig - 6], &why), qPrintable(why));
      QVERIFY(d.colorBar);
    }

    script.exports.push_back(
        {dir.path(QStringLiteral("est.tif")), QStringLiteral("GTiff"), QStringLiteral("EPSG:28992")});
    QVERIFY(app::guarded([] { app::exportgrid(7); }));
    const RasterFile est = readRaster(dir.path(QStringLiteral("est.tif")).toStdString());
    QCOMPARE(est.crsCode, std::string("EPSG:28992"));
    // The exported file is compared with the run kept in the program's state, so rounding in the
    // text grids plays no part.
    const KrigingRun& run = *st().lastGrids.kriging;
    QCOMPARE(est.raster.cols, static_cast<std::size_t>(run.geometry.ncols));
    QCOMPARE(est.raster.rows, static_cast<std::size_t>(run.geometry.nlins));
    QCOMPARE(est.raster.values[0], run.grids.estimate.at(0, 0));
    // Nodes are cell centres, while a raster's origin is the outer edge of its first cell, half a
    // cell further left. With a node at 100 and cells of 40 the origin would be 80.
    QCOMPARE(est.raster.geoTransform[0], run.nodes.xs[0] - run.geometry.resx / 2);
    // The coordinate system is offered again; an ASCII grid of the inverse distance.
    script.exports.push_back({dir.path(QStringLiteral("idw.asc")), QStringLiteral("AAIGrid"), QString()});
    QVERIFY(app::guarded([] { app::exportgrid(6); }));
    QVERIFY(dir.exists(QStringLiteral("idw.asc")));
    QVERIFY(figure::select(6).describe().readout.starts_with(
        "Exported to " + dir.path(QStringLiteral("idw.asc")).toStdString()));
    // The second export was made without a coordinate system, and that answer replaces the EPSG
    // code remembered from the first.
    QCOMPARE(st().exportCrs, QString());
    QVERIFY(app::guarded([] { app::exportgrid(8); }));  // cancelled: nothing written

    const QString c = newResult(app::crossvalid);
    QVERIFY(!c.isEmpty());
    QPushButton* save = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("resultWindow") && w->isVisible())
        if (auto* b = w->findChild<QPushButton*>(QStringLiteral("saveCsv"))) save = b;
    QVERIFY(save);
    script.saves.push_back(dir.path(QStringLiteral("cv.csv")));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(
        save->window()->findChild<QLabel*>(QStringLiteral("status"))->text(),
        QStringLiteral("Saved 155 rows to ") + QDir::toNativeSeparators(dir.path(QStringLiteral("cv.csv"))));
    // The expected table is computed afresh from the sample file and the saved model. The default
    // Anisotropy fits because this test leaves the azimuth controls alone, and the bare model file
    // name is looked up in the current folder.
    const PointSet samples = readPointSet(testing::example(QStringLiteral("meuse.csv")).toStdString());
    const FittedModel model = *readFittedModelFile("semivar_out.dat");
    QCOMPARE(dir.read(QStringLiteral("cv.csv")).toStdString(),
             predictionsCsvText(samples, crossValidationKriging(samples, model, Anisotropy{})));
    // The same table as a point layer.
    auto* points = save->window()->findChild<QPushButton*>(QStringLiteral("savePoints"));
    QVERIFY(points);
    script.saves.push_back(dir.path(QStringLiteral("cv.gpkg")));
    QTest::mouseClick(points, Qt::LeftButton);
    QCOMPARE(save->window()->findChild<QLabel*>(QStringLiteral("status"))->text(),
             QStringLiteral("Saved 155 points to ") +
                 QDir::toNativeSeparators(dir.path(QStringLiteral("cv.gpkg"))));
    const PointLayer layer = readPointLayer(dir.path(QStringLiteral("cv.gpkg")).toStdString(), "", {"z"});
    // Compared without a tolerance: the point layer must give back the coordinates and values
    // exactly and in the order of the samples.
    QCOMPARE(layer.x, samples.x);
    QCOMPARE(layer.values[0], samples.z);
  }
};

QTEST_MAIN(EstimateTest)
#include "estimate_test.moc"
