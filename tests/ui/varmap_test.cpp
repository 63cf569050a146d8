// The semivariogram map window: the image and ellipse as drawn, dragging the handles, and the
// computation's progress window closed or pressed over.
#include "app/varmap.h"

#include <fmt/format.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/guard.h"
#include "app/longrun.h"
#include "app/state.h"
#include "app/structures.h"
#include "platform/figure/figure.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using namespace tarvolin::figure;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

QWidget* progressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly)) return w;
  return nullptr;
}

// Starts the map as "Semivariogram Map" does, with a pause at each row so that it is seen midway,
// and runs `midway` while events are handled and the progress window shows, until it returns
// true; then lets the run end.
bool mapWithEvents(const std::function<bool(QWidget* progress)>& midway) {
  app::setLongRunTiming({.quietMs = 0, .stepPauseMs = 40});
  const bool started = app::guarded(app::semivarmapshow);
  QElapsedTimer clock;
  clock.start();
  bool done = false;
  while (!done && app::longRunsGoing() && clock.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (QWidget* p = progressWindow()) done = midway(p);
  }
  app::waitForLongRuns();
  app::setLongRunTiming({});
  return started;
}

const ElementInfo& element(const FigureInfo& d, ElementKind kind, std::size_t nth = 0) {
  for (const ElementInfo& e : d.elements)
    if (e.kind == kind && nth-- == 0) return e;
  throw std::runtime_error("no such element");
}

// Equal cell by cell, blank cells alike.
bool sameCells(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); });
}

Point at(const ElementInfo& e) { return {e.x.at(0), e.y.at(0)}; }
bool near(double a, double b, double tol = 1.0) { return std::fabs(a - b) < tol; }

}  // namespace

class VarmapTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script_), -1);
    st().w_tolang->setValue(22.5);
    QVERIFY(st().w_rg->slider().highest() >= 250);
    st().w_rg->setValue(250);
  }
  void cleanup() {
    testing::stopProgram();
    script_ = {};
  }

  void theMapAndItsEllipseAreDrawn() {
    QVERIFY(testing::runToEnd(app::semivarmapshow));
    QVERIFY(!progressWindow());
    QVERIFY(st().panels->isEnabled());
    Figure f = select(5);
    const FigureInfo d = f.describe();
    QCOMPARE(d.style, std::string("classic"));
    QCOMPARE(d.title, std::string("Semivariogram Map"));
    QCOMPARE(d.xLabel, std::string("E-W Separation distance"));
    QCOMPARE(d.yLabel, std::string("N-S Separation distance"));
    QVERIFY(d.colorBar);
    QCOMPARE(d.colorBarMap, std::string("Blues"));
    QCOMPARE(d.pressHandlers, std::vector<std::string>{"btpress_ellipse"});
    QCOMPARE(d.motionHandlers, std::vector<std::string>{"btmotion_ellipse"});

    // Range 250: 51 cells 10 wide from -255 to 255, centred on multiples of 10; centre blank.
    const ElementInfo& map = element(d, ElementKind::Image);
    QCOMPARE(map.colormap, std::string("Blues"));
    QCOMPARE(map.rows, std::size_t{51});
    QCOMPARE(map.cols, std::size_t{51});
    QCOMPARE(map.extent.xmin, -255.0);
    QCOMPARE(map.extent.xmax, 255.0);
    QCOMPARE(map.extent.ymin, -255.0);
    QCOMPARE(map.extent.ymax, 255.0);
    QCOMPARE((map.extent.xmax - map.extent.xmin) / 51, 10.0);
    QCOMPARE(map.extent.xmin + 25.5 * 10, 0.0);
    QVERIFY(std::isnan(map.values[25 * 51 + 25]));
    QVERIFY(sameCells(map.values, st().semivar.cells));
    QCOMPARE(d.xMin, -255.0);
    QCOMPARE(d.yMax, 255.0);

    // The handles: long 0.7 x 255 north, short drawn at its ellipse sample, both in a colour
    // that stands out on the blue image.
    const ElementInfo& longPoint = element(d, ElementKind::Scatter, 0);
    const ElementInfo& shortPoint = element(d, ElementKind::Scatter, 1);
    QCOMPARE(longPoint.color, colorHex("red"));
    QCOMPARE(longPoint.size, 20.0);
    QVERIFY(near(longPoint.x[0], 0, 1e-9) && near(longPoint.y[0], 178.5, 1e-9));
    QCOMPARE(shortPoint.color, colorHex("red"));
    QCOMPARE(shortPoint.size, 20.0);
    QVERIFY(shortPoint.x[0] > 76 && shortPoint.y[0] < 0 && shortPoint.y[0] > -3);  // just south of east
    const ElementInfo& spoke = element(d, ElementKind::Line, 0);
    QCOMPARE(spoke.color, colorHex("pink"));
    QCOMPARE(spoke.dash, std::string("--"));
    QCOMPARE(spoke.x, (std::vector<double>{0, longPoint.x[0]}));
    QCOMPARE(element(d, ElementKind::Line, 1).y, (std::vector<double>{0, shortPoint.y[0]}));
    const ElementInfo& ellipse = element(d, ElementKind::Line, 2);
    QCOMPARE(ellipse.color, colorHex("darkorange"));
    QCOMPARE(ellipse.x.size(), std::size_t{100});
    const ElementInfo& angle = element(d, ElementKind::Annotation, 0);
    const ElementInfo& factor = element(d, ElementKind::Annotation, 1);
    QCOMPARE(angle.text, std::string("α: 0.0"));
    QCOMPARE(factor.text, std::string("af: 0.43"));
    // The labels stand a few points right of and below their handles, whatever the map's units.
    QVERIFY(angle.offsetPoints && factor.offsetPoints);
    QCOMPARE(angle.textAt.x, 6.0);
    QCOMPARE(angle.textAt.y, -6.0);
    QCOMPARE(d.windowTitle, std::string("Figure 5: semivariogram map"));
    QString why;
    QVERIFY2(testing::equalScale(f, "semivariogram map", &why), qPrintable(why));

    // A second press draws afresh with the handlers still registered once.
    QVERIFY(testing::runToEnd(app::semivarmapshow));
    QCOMPARE(f.describe().pressHandlers.size(), std::size_t{1});
    QCOMPARE(f.describe().elements.size(), d.elements.size());
    f.save((QCoreApplication::applicationDirPath() + QStringLiteral("/varmap.png")).toStdString());
  }

  void handlesAreTakenWhereTheyWereLeft() {
    QVERIFY(testing::runToEnd(app::semivarmapshow));
    Figure f = select(5);
    const app::AppState& s = st();

    // The short handle dragged off the minor axis is drawn back on the ellipse, but is taken
    // again where the pointer left it.
    f.sendPress({76.5, 0});
    QVERIFY(s.ellipse.btpressed_ell && s.ellipse.picked_ell == EllipseHandle::Short);
    const Point off{60, -80};
    f.sendMotion(off);
    const Point drawn = at(element(f.describe(), ElementKind::Scatter, 1));
    QVERIFY(std::hypot(drawn.x - off.x, drawn.y - off.y) > 50);
    QVERIFY(near(s.ellipse.xcshort, off.x) && near(s.ellipse.ycshort, off.y));
    f.sendPress(off);  // releases
    QVERIFY(!s.ellipse.btpressed_ell);
    f.sendPress(drawn);
    QVERIFY(!s.ellipse.btpressed_ell);
    f.sendPress(off);
    QVERIFY(s.ellipse.btpressed_ell && s.ellipse.picked_ell == EllipseHandle::Short);
    f.sendPress(off);

    // The long handle in the western half moves but is not redrawn; back east it is.
    f.sendPress({0, 178.5});
    QVERIFY(s.ellipse.btpressed_ell && s.ellipse.picked_ell == EllipseHandle::Long);
    const FigureInfo before = f.describe();
    f.sendMotion({-100, 50});
    QVERIFY(near(s.ellipse.xclong, -100) && near(s.ellipse.yclong, 50));
    const FigureInfo west = f.describe();
    QCOMPARE(element(west, ElementKind::Line, 2).x, element(before, ElementKind::Line, 2).x);
    QCOMPARE(at(element(west, ElementKind::Scatter, 0)).y, 178.5);
    f.sendMotion({100, 50});
    const FigureInfo east = f.describe();
    const Point longPoint = at(element(east, ElementKind::Scatter, 0));
    QVERIFY(near(longPoint.x, 100) && near(longPoint.y, 50));
    const double azimuth = 90 - std::atan2(s.ellipse.yclong, s.ellipse.xclong) * 180 / 3.14159265358979323846;
    QCOMPARE(element(east, ElementKind::Annotation, 0).text, fmt::format("α: {:.1f}", azimuth));
    QCOMPARE(east.elements.size(), before.elements.size());  // the map is drawn once under it
    QCOMPARE(east.pressHandlers.size(), std::size_t{1});
    // Outside the plot area nothing moves.
    f.sendMotionOutside();
    QVERIFY(near(s.ellipse.xclong, 100));
    f.save((QCoreApplication::applicationDirPath() + QStringLiteral("/varmap_dragged.png")).toStdString());
  }

  // Press-drag-release works as well as click-move-click; a click without movement keeps
  // holding. The pointer and the toolbar say what a press would take and what is held.
  void handlesFollowAPressDragRelease() {
    QVERIFY(testing::runToEnd(app::semivarmapshow));
    Figure f = select(5);
    const app::AppState& s = st();
    f.sendMotion({76.5, -2});
    QCOMPARE(f.describe().pointer, Pointer::OpenHand);
    f.sendMotion({-150, 150});
    QCOMPARE(f.describe().pointer, Pointer::Arrow);

    f.sendDrag({76.5, -2}, {40, -120});
    QVERIFY(!s.ellipse.btpressed_ell);  // dropped where the drag ended
    QVERIFY(near(s.ellipse.xcshort, 40) && near(s.ellipse.ycshort, -120));
    QCOMPARE(f.describe().readout, std::string());

    f.sendPress({0, 178.5});  // a click takes the long handle and keeps holding it
    QVERIFY(s.ellipse.btpressed_ell && s.ellipse.picked_ell == EllipseHandle::Long);
    QCOMPARE(f.describe().readout, std::string("long axis handle held: click to drop"));
    f.sendMotion({120, 120});
    QCOMPARE(f.describe().pointer, Pointer::ClosedHand);
    f.sendPress({120, 120});
    QVERIFY(!s.ellipse.btpressed_ell);
    QCOMPARE(f.describe().readout, std::string());
  }

  void aRangeOfZeroDrawsNoMap() {
    st().w_rg->setValue(0);
    QVERIFY(!testing::runToEnd(app::semivarmapshow));
    QVERIFY2(script_.errorTexts().back().startsWith(QStringLiteral("The Range must be greater than 0")),
             qPrintable(script_.errorTexts().back()));
    const std::vector<int> open = openFigures();
    QVERIFY(std::find(open.begin(), open.end(), 5) == open.end());
    QVERIFY(st().panels->isEnabled());
    QCOMPARE(st().semivar.size, 0);
  }

  void closingTheProgressWindowAbandonsTheMap() {
    QVERIFY(testing::runToEnd(app::semivarmapshow));
    const std::vector<double> kept = st().semivar.cells;
    const std::size_t errors = script_.errorTexts().size();
    st().w_rg->setValue(200);
    int value = 0;
    QVERIFY(mapWithEvents([&](QWidget* progress) {
      // The bar shows the true fraction: close it once the run is some way in.
      value = progress->findChild<QProgressBar*>()->value();
      if (value < 200) return false;
      progress->close();
      return true;
    }));
    QVERIFY(value >= 200 && value < 1000);
    QVERIFY(!progressWindow());
    QCOMPARE(script_.errorTexts().size(), errors);  // the user's own act: no message
    QCOMPARE(st().lim_fig5, 255.0);
    QVERIFY(sameCells(st().semivar.cells, kept));
    QCOMPARE(element(select(5).describe(), ElementKind::Image).extent.xmax, 255.0);
    QVERIFY(st().panels->isEnabled());

    // The next press computes as usual.
    QVERIFY(testing::runToEnd(app::semivarmapshow));
    QCOMPARE(st().lim_fig5, 204.0);
  }

  void closingTheMainWindowMidwayEndsQuietly() {
    QVERIFY(mapWithEvents([&](QWidget*) {
      st().master->close();
      return true;
    }));
    QVERIFY(!st().master);
    QVERIFY(!progressWindow());
    QVERIFY(openFigures().empty());
    QCOMPARE(st().semivar.size, 0);
  }

  void pressingAgainWhileComputingIsRefused() {
    bool disabled = false, refused = false;
    QVERIFY(mapWithEvents([&](QWidget*) {
      disabled = !st().panels->isEnabled();
      auto* button = st().master->findChild<QPushButton*>(QStringLiteral("Semivariogram Map"));
      QTest::mouseClick(button, Qt::LeftButton);
      refused = app::guarded(app::semivarmapshow) && st().semivar.size == 0;  // no map of their own
      return true;
    }));
    QVERIFY(disabled);
    QVERIFY(refused);
    QCOMPARE(st().semivar.size, 51);
    QVERIFY(st().panels->isEnabled());
    QCOMPARE(select(5).describe().pressHandlers.size(), std::size_t{1});
  }

  // "Fit Ellipse" on a field simulated with its long axis at azimuth 120 and factor 0.5: the
  // entries, the handles and the Range slider take the estimate.
  void fitEllipseSetsTheEntriesHandlesAndRange() {
    testing::stopProgram();
    QCOMPARE(
        testing::startProgram(testing::example(QStringLiteral("../tests/data/aniso/az120_f05.csv")), script_),
        -1);
    QVERIFY(testing::runToEnd(app::semivarmapshow));
    Figure f = select(5);
    const std::vector<std::string> actions = f.describe().actions;
    QVERIFY(std::find(actions.begin(), actions.end(), "Fit Ellipse") != actions.end());
    QAction* fit = nullptr;
    for (QAction* a : f.window()->findChildren<QAction*>())
      if (a->text() == QStringLiteral("Fit Ellipse")) fit = a;
    QVERIFY(fit);
    const double rangeBefore = st().w_rg->real();
    fit->trigger();
    const double azimuth = st().entryazmtangle->text().toDouble();
    const double factor = st().entryazmtfactor->text().toDouble();
    QVERIFY2(std::fabs(azimuth - 120) < 10, qPrintable(st().entryazmtangle->text()));
    QVERIFY2(std::fabs(factor - 0.5) < 0.1, qPrintable(st().entryazmtfactor->text()));
    const app::AppState& s = st();
    const double handle = std::fmod(std::atan2(s.ellipse.xclong, s.ellipse.yclong) * 180 / M_PI + 360, 180);
    QVERIFY(near(handle, azimuth, 0.1));
    QVERIFY(near(
        std::hypot(s.ellipse.xcshort, s.ellipse.ycshort) / std::hypot(s.ellipse.xclong, s.ellipse.yclong),
        factor, 0.01));
    QVERIFY(st().w_rg->real() > 0 && st().w_rg->real() != rangeBefore);

    // With two structures every structure's range is scaled to the long axis's across, in the
    // order the nested fit keeps (the first the shorter), and the azimuth is found again.
    app::setStructureCount(2);
    const std::vector<app::StructureControls> before = app::structureControls();
    fit->trigger();
    QVERIFY2(std::fabs(st().entryazmtangle->text().toDouble() - 120) < 10,
             qPrintable(st().entryazmtangle->text()));
    const std::vector<app::StructureControls> after = app::structureControls();
    QCOMPARE(after.size(), std::size_t{2});
    QVERIFY(after[0].range.real() > 0 && after[0].range.real() <= after[1].range.real());
    QCOMPARE(after[1].contribution.real(), before[1].contribution.real());
    QCOMPARE(st().w_rg->real(), after[0].range.real());
  }

 private:
  WorkDir dir_;
  ui::DialogScript script_;
};

QTEST_MAIN(VarmapTest)
#include "varmap_test.moc"
