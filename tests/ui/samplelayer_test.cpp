// The "Sample layer" dialog of a vector sample file: at start and from "Sample File...", with
// the study and the estimations reading what it chose.
#include <QLineEdit>
#include <QtTest>
#include <cstdlib>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/state.h"
#include "platform/raster.h"
#include "platform/table.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

// Runs GDAL's ogr2ogr (gdal-bin) quietly in the working directory; true when it succeeded.
bool ogr2ogr(const std::string& args) {
  return std::system(("ogr2ogr -q " + args + " >ogr2ogr.log 2>&1").c_str()) == 0;
}
// The example Meuse points as a GeoPackage layer "samples" in EPSG:28992, fields z1 and z2.
bool meuseLayer() {
  return ogr2ogr("-f GPKG meuse.gpkg " +
                 tarvolin::testing::example(QStringLiteral("meuse.csv")).toStdString() +
                 " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -oo AUTODETECT_TYPE=YES "
                 "-oo KEEP_GEOM_COLUMNS=NO -a_srs EPSG:28992 -nln samples");
}

app::AppState& st() { return app::state(); }

std::vector<double> meuseColumn(std::size_t c) {
  return readTable(tarvolin::testing::example(QStringLiteral("meuse.csv")).toStdString()).column(c);
}

// The last box of the dialog's kind shown.
QString lastLayerDialog(const ui::DialogScript& script) {
  for (auto b = script.shown.rbegin(); b != script.shown.rend(); ++b)
    if (b->title == QStringLiteral("Sample layer")) return b->text;
  return QString();
}

}  // namespace

class SampleLayerTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { tarvolin::testing::stopProgram(); }

  void theChosenFieldIsTheStudysAttribute() {
    WorkDir dir;
    QVERIFY(meuseLayer());
    ui::DialogScript script;
    script.layers.push_back({QStringLiteral("samples"), QStringLiteral("z2"), QString(), QString()});
    QCOMPARE(tarvolin::testing::startProgram(dir.path(QStringLiteral("meuse.gpkg")), script), -1);
    QCOMPARE(lastLayerDialog(script), QStringLiteral("meuse.gpkg; samples: z1, z2"));
    QCOMPARE(st().sampleOptions.field, std::string("z2"));
    QCOMPARE(st().study.table.header, (std::vector<std::string>{"x", "y", "z2"}));
    QCOMPARE(st().study.table.column(2), meuseColumn(3));
    QCOMPARE(st().study.table.column(0), meuseColumn(0));

    // The estimations read the same attribute, and the grid carries the layer's system.
    QVERIFY(tarvolin::testing::runToEnd(app::idw));
    QCOMPARE(st().lastGrids.idw->crsWkt.empty(), false);
    script.exports.push_back(
        {dir.path(QStringLiteral("idw.tif")), QStringLiteral("GTiff"), QStringLiteral("EPSG:28992")});
    QVERIFY(app::guarded([] { app::exportgrid(6); }));
    QCOMPARE(readRaster(dir.path(QStringLiteral("idw.tif")).toStdString()).crsCode,
             std::string("EPSG:28992"));
    QCOMPARE(st().exportCrs, QString());  // the samples' own, not kept as a typed one
  }

  void sampleFileAsksAndKeepsTheSamplesOnCancelOrRefusal() {
    WorkDir dir;
    QVERIFY(meuseLayer());
    QVERIFY(ogr2ogr("-t_srs EPSG:4326 geo.gpkg meuse.gpkg"));
    ui::DialogScript script;
    QCOMPARE(tarvolin::testing::startProgram(tarvolin::testing::example(QStringLiteral("meuse.csv")), script),
             -1);
    const QString name = st().entrysamplename->text();
    const QString xmin = st().entrybbxmin->text();

    script.files.push_back(dir.path(QStringLiteral("meuse.gpkg")));
    app::choseinputfile();  // the layer dialog cancelled
    QCOMPARE(lastLayerDialog(script), QStringLiteral("meuse.gpkg; samples: z1, z2"));
    QCOMPARE(st().entrysamplename->text(), name);
    QCOMPARE(st().sampleOptions.field, std::string());

    // Longitude and latitude without reprojection: refused, nothing changes.
    const qsizetype errors = script.errorTexts().size();
    script.files.push_back(dir.path(QStringLiteral("geo.gpkg")));
    script.layers.push_back({QStringLiteral("samples"), QStringLiteral("z1"), QString(), QString()});
    app::choseinputfile();
    QCOMPARE(script.errorTexts().size(), errors + 1);
    QVERIFY2(script.errorTexts().back().contains(QStringLiteral("Reproject to...")),
             qPrintable(script.errorTexts().back()));
    QCOMPARE(st().entrysamplename->text(), name);
    QCOMPARE(st().entrybbxmin->text(), xmin);

    // Reprojected, with z2 as the second attribute: taken.
    script.files.push_back(dir.path(QStringLiteral("geo.gpkg")));
    script.layers.push_back({QStringLiteral("samples"), QStringLiteral("z1"), QStringLiteral("z2"),
                             QStringLiteral("EPSG:28992")});
    app::choseinputfile();
    QCOMPARE(script.errorTexts().size(), errors + 1);
    QCOMPARE(st().entrysamplename->text(), dir.path(QStringLiteral("geo.gpkg")));
    QCOMPARE(st().sampleOptions.toCrs, std::string("EPSG:28992"));
    QCOMPARE(st().sampleOptions.field2, std::string("z2"));
    QVERIFY(st().entrybbxmin->text().toDouble() > 170000);  // metres again
    QVERIFY(tarvolin::testing::runToEnd(app::idw));
    QVERIFY(QString::fromStdString(st().lastGrids.idw->crsWkt).contains(QStringLiteral("28992")));
  }
};

QTEST_MAIN(SampleLayerTest)
#include "samplelayer_test.moc"
