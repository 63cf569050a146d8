// "Mask...": a polygon layer clips the grids of the estimations, and its outline is drawn over
// the maps.
#include "estimate/mask.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "estimate/krige.h"
#include "platform/figure/figure.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

// A rectangle inside the Meuse samples' box, its corners off the nodes of a 100 m grid.
constexpr double kWest = 179503.3, kEast = 180491.1, kSouth = 330507.7, kNorth = 331993.9;

std::string rectangle() {
  return "POLYGON((179503.3 330507.7,180491.1 330507.7,180491.1 331993.9,179503.3 331993.9,"
         "179503.3 330507.7))";
}

// Runs GDAL's "ogr2ogr ARGS" (gdal-bin) quietly; true when it succeeded.
bool ogr2ogr(const std::string& args) {
  return std::system(("ogr2ogr -q " + args + " >ogr2ogr.log 2>&1").c_str()) == 0;
}

// Writes `file` (a GeoPackage) with the rectangle as layer "boundary", and, when `second`, the
// same again as a second layer.
bool writeBoundary(const std::string& file, bool second) {
  std::ofstream("polygons.csv") << "id,WKT\n1,\"" << rectangle() << "\"\n";
  return ogr2ogr("-f GPKG " + file + " polygons.csv -a_srs EPSG:28992 -nln boundary") &&
         (!second || ogr2ogr("-update " + file + " polygons.csv -a_srs EPSG:28992 -nln other"));
}

bool insideRectangle(double x, double y) { return x > kWest && x < kEast && y > kSouth && y < kNorth; }

// The figure's lines, each as its points.
std::vector<figure::ElementInfo> lines(int fig) {
  std::vector<figure::ElementInfo> out;
  for (const figure::ElementInfo& e : figure::select(fig).describe().elements)
    if (e.kind == figure::ElementKind::Line) out.push_back(e);
  return out;
}

// The one line of a figure is the rectangle's closed ring.
bool drawsTheRectangle(int fig) {
  const std::vector<figure::ElementInfo> l = lines(fig);
  if (l.size() != 1 || l[0].x.size() != 5) return false;
  const std::vector<double> xs{kWest, kEast, kEast, kWest, kWest}, ys{kSouth, kSouth, kNorth, kNorth, kSouth};
  return l[0].x == xs && l[0].y == ys;
}

// The figure's image values.
std::vector<double> imageValues(int fig) {
  for (const figure::ElementInfo& e : figure::select(fig).describe().elements)
    if (e.kind == figure::ElementKind::Image) return e.values;
  return {};
}

}  // namespace

class MaskTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { testing::stopProgram(); }

  void krigingInsideTheMaskDrawsItsOutline() {
    WorkDir dir;
    QVERIFY(writeBoundary("boundary.gpkg", false));
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    QCOMPARE(st().masklabel->text(), QStringLiteral("No mask"));
    QVERIFY(!st().nomaskbutton->isEnabled());
    st().w_ne->setValue(10000);
    st().w_c0->setValue(120000);
    st().w_rg->setValue(900);
    app::savesemivar();
    st().entryresx->setText(QStringLiteral("100"));
    st().entryresy->setText(QStringLiteral("100"));
    st().mapThresholds = QStringLiteral("500");

    // Unclipped first, for the values inside.
    QVERIFY(testing::runToEnd(app::ordkrig));
    const KrigingRun whole = *st().lastGrids.kriging;
    QVERIFY(lines(7).empty());

    script.files.push_back(dir.path(QStringLiteral("boundary.gpkg")));
    QVERIFY(app::guarded(app::chosemask));
    QCOMPARE(st().masklabel->text(), QStringLiteral("boundary.gpkg"));
    QVERIFY(st().nomaskbutton->isEnabled());
    QVERIFY(app::guarded(app::chosemask));  // cancelled: the mask stays
    QCOMPARE(st().masklabel->text(), QStringLiteral("boundary.gpkg"));

    QVERIFY(testing::runToEnd(app::ordkrig));
    const KrigingRun& run = *st().lastGrids.kriging;
    QCOMPARE(run.grids.estimate.values.size(), whole.grids.estimate.values.size());
    std::size_t in = 0, out = 0;
    for (std::size_t r = 0; r < run.nodes.ys.size(); ++r)
      for (std::size_t c = 0; c < run.nodes.xs.size(); ++c) {
        const double est = run.grids.estimate.at(r, c), var = run.grids.variance.at(r, c);
        if (insideRectangle(run.nodes.xs[c], run.nodes.ys[r])) {
          ++in;
          QCOMPARE(est, whole.grids.estimate.at(r, c));
          QCOMPARE(var, whole.grids.variance.at(r, c));
        } else {
          ++out;
          QVERIFY(std::isnan(est));
          QVERIFY(std::isnan(var));
        }
      }
    QVERIFY(in > 50);
    QVERIFY(out > 500);
    // The maps show the clipped grids with the outline; the probability map too.
    for (int fig : {7, 8, 9}) {
      QVERIFY2(drawsTheRectangle(fig), qPrintable(QString::number(fig)));
      const std::vector<double> values = imageValues(fig);
      QCOMPARE(static_cast<std::size_t>(
                   std::count_if(values.begin(), values.end(), [](double v) { return !std::isnan(v); })),
               in);
    }
    // The grid file holds the no-data value outside.
    QVERIFY(dir.read(QStringLiteral("grid_ok_est.grx")).contains("-99.9999"));

    // Inverse distance: the cells whose centres lie inside.
    QVERIFY(testing::runToEnd(app::idw));
    QVERIFY(drawsTheRectangle(6));
    const IdwRun& idw = *st().lastGrids.idw;
    std::size_t idwIn = 0;
    for (double v : idw.grid.values) idwIn += std::isnan(v) ? 0 : 1;
    QVERIFY(idwIn > 50);
    QVERIFY(idwIn < idw.grid.values.size() / 2);

    // "No mask": the whole grid again, without outline.
    app::clearmask();
    QCOMPARE(st().masklabel->text(), QStringLiteral("No mask"));
    QVERIFY(!st().nomaskbutton->isEnabled());
    QVERIFY(testing::runToEnd(app::ordkrig));
    QVERIFY(lines(7).empty());
    QCOMPARE(st().lastGrids.kriging->grids.estimate.values.size(), whole.grids.estimate.values.size());
    for (double v : st().lastGrids.kriging->grids.estimate.values) QVERIFY(!std::isnan(v));
  }

  // A file that is no single polygon layer is refused in a box and the mask stays as it was.
  void unusableMaskFilesAreRefused() {
    WorkDir dir;
    QVERIFY(writeBoundary("two.gpkg", true));
    dir.write(QStringLiteral("notes.csv"), "x,y,z\n1,2,3\n");
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    script.files.push_back(dir.path(QStringLiteral("two.gpkg")));
    script.files.push_back(dir.path(QStringLiteral("missing.gpkg")));
    for (int k = 0; k < 2; ++k) {
      const std::size_t errors = script.errorTexts().size();
      QVERIFY(!app::guarded(app::chosemask));
      QCOMPARE(static_cast<std::size_t>(script.errorTexts().size()), errors + 1);
      QCOMPARE(st().masklabel->text(), QStringLiteral("No mask"));
      QVERIFY(st().maskPath.isEmpty());
    }
    QVERIFY(script.errorTexts()[0].contains(QStringLiteral("other")));  // the layers are named
  }
};

QTEST_MAIN(MaskTest)
#include "mask_test.moc"
