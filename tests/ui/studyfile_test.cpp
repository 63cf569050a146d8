// The File menu's studies: a study saved after changing the controls reopens in a fresh main
// window with every control as it was; damaged and newer studies are refused with nothing
// changed; the title names the study and marks unsaved changes.
#include "study/studyfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>
#include <cstdlib>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/studymenu.h"
#include "app/variogram.h"
#include "data/duplicates.h"
#include "model/modelfile.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

// Every named control of the main window with what it shows, and every structure's controls.
QStringList controls() {
  QStringList out;
  for (QComboBox* c : st().master->findChildren<QComboBox*>())
    if (!c->objectName().isEmpty()) out << c->objectName() + "=" + c->currentText();
  for (QLineEdit* e : st().master->findChildren<QLineEdit*>())
    if (!e->objectName().isEmpty())
      out << e->objectName() + "=" + e->text() + (e->isEnabled() ? "" : " (off)");
  for (ui::SliderWidget* w : st().master->findChildren<ui::SliderWidget*>())
    out << w->objectName() + "=" + QString::fromStdString(w->slider().text());
  for (QSpinBox* b : st().master->findChildren<QSpinBox*>())
    out << b->objectName() + "=" + QString::number(b->value());
  for (QCheckBox* b : st().master->findChildren<QCheckBox*>())
    out << b->objectName() + "=" + (b->isChecked() ? "on" : "off");
  for (const app::StructureControls& c : app::structureControls())
    out << "structure=" + c.model + " " + QString::fromStdString(c.contribution.text()) + " " +
               QString::fromStdString(c.range.text()) + " " + QString::fromStdString(c.smoothness.text());
  out << "mask=" + st().maskPath << "drift=" + st().driftPath
      << "maps=" + st().mapThresholds + ";" + st().mapQuantiles;
  out.sort();
  return out;
}

}  // namespace

class StudyFileTest : public QObject {
  Q_OBJECT

 private slots:
  // The recent studies are remembered in the test's own settings, not the user's.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void cleanup() { testing::stopProgram(); }

  void aSavedStudyReopensWithEveryControl() {
    WorkDir dir;
    const QString samples = dir.write(QStringLiteral("meuse.csv"), [] {
      QFile f(testing::example(QStringLiteral("meuse.csv")));
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    }());
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(samples, script), -1);
    const QStringList initial = controls();

    st().comboboxTransform->setCurrentIndex(1);
    QVERIFY(testing::runToEnd(app::updatewvarfit));
    st().comboboxPairs->setCurrentIndex(1);
    st().w_nlags->setValue(12);
    st().w_dirang->setValue(45);
    st().w_tolang->setValue(30);
    QVERIFY(testing::runToEnd(app::calcvariogexp));
    VariogramModel m;
    m.nugget = 0.05;
    m.structures = {Structure{ModelKind::Exponential, 0.2, 300.0, 0.5},
                    Structure{ModelKind::Spherical, 0.35, 1200.0, 0.5}};
    app::takeModel(m);
    st().fixNugget->setChecked(true);
    st().entryresx->setText(QStringLiteral("50"));
    st().entryresy->setText(QStringLiteral("40"));
    st().entryazmtangle->setText(QStringLiteral("30"));
    st().entryazmtfactor->setText(QStringLiteral("0.5"));
    st().entrymean->setText(QStringLiteral("5.8"));
    st().entryrealisations->setText(QStringLiteral("20"));
    st().entrysimneighbours->setText(QStringLiteral("16"));
    st().entryseed->setText(QStringLiteral("7"));
    st().mapThresholds = QStringLiteral("200, 400");
    const QStringList changed = controls();
    QVERIFY(changed != initial);

    // The model sliders differ from the model file: Semivar Save first, so that the study keeps them.
    script.answers.push_back(true);
    script.saves.push_back(dir.path(QStringLiteral("afternoon.json")));
    QVERIFY(app::guarded(app::savestudy));
    QVERIFY(dir.exists(QString::fromLatin1(kModelFileName)));
    QVERIFY(dir.read(QStringLiteral("afternoon.json")).contains("Exponential"));
    QVERIFY(st().master->windowTitle().startsWith(QStringLiteral("afternoon.json - ")));
    st().entryseed->setText(QStringLiteral("8"));
    app::refreshStudyTitle();
    QVERIFY(st().master->windowTitle().startsWith(QStringLiteral("afternoon.json* - ")));
    script.answers.push_back(false);  // closing with unsaved changes asks; no keeps the window
    QVERIFY(!app::mayCloseWithStudy());
    st().entryseed->setText(QStringLiteral("7"));
    QVERIFY(app::mayCloseWithStudy());
    testing::stopProgram();

    // A fresh main window of the same samples, then the study.
    QFile::remove(dir.path(QString::fromLatin1(kModelFileName)));
    ui::DialogScript again;
    QCOMPARE(testing::startProgram(samples, again), -1);
    QCOMPARE(controls(), initial);
    again.files.push_back(dir.path(QStringLiteral("afternoon.json")));
    QVERIFY(testing::runToEnd(app::openstudy));
    QVERIFY2(again.errorTexts().isEmpty(), qPrintable(again.errorTexts().join(QLatin1Char('\n'))));
    QCOMPARE(controls(), changed);
    QVERIFY(st().master->windowTitle().startsWith(QStringLiteral("afternoon.json - ")));
  }

  void damagedAndNewerStudiesChangeNothing() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    dir.write(QString::fromLatin1(kModelFileName), "a model file\n");
    const QStringList before = controls();
    const struct {
      QByteArray text;
      QString message;
    } cases[] = {
        {"{\"format\": \"tarvolin-study\", \"version\": 1, \"samp", QStringLiteral("not JSON")},
        {"{\"format\": \"tarvolin-study\", \"version\": 9, \"samples\": \"meuse.csv\", \"options\": {}}",
         QStringLiteral("\"version\" is 9")},
        {"{\"format\": \"tarvolin-study\", \"version\": 1, \"samples\": \"" +
             testing::example(QStringLiteral("meuse.csv")).toUtf8() +
             "\", \"options\": {\"lags\": \"12\", \"transform\": \"sqrt\"}, \"model\": \"other\"}",
         QStringLiteral("\"options.transform\" is 'sqrt'")},
        {"{\"format\": \"tarvolin-study\", \"version\": 1, \"samples\": \"" +
             testing::example(QStringLiteral("meuse.csv")).toUtf8() +
             "\", \"options\": {\"lags\": \"many\"}, \"model\": \"other\"}",
         QStringLiteral("\"options.lags\" is 'many'")},
    };
    for (const auto& c : cases) {
      script.shown.clear();
      script.files.push_back(dir.write(QStringLiteral("bad.json"), c.text));
      QVERIFY(app::guarded(app::openstudy));
      QCOMPARE(script.errorTexts().size(), 1);
      QVERIFY2(script.errorTexts().front().contains(c.message), qPrintable(script.errorTexts().front()));
      QCOMPARE(controls(), before);
      QCOMPARE(dir.read(QString::fromLatin1(kModelFileName)), QByteArray("a model file\n"));
      QVERIFY(!dir.exists(QString::fromLatin1(kModelBackupName)));
    }
  }

  // Opening reads the samples as the study does: the study's field of their layer and its rule
  // for duplicates (the samples are read again); a study of another layer is refused.
  void aStudyReadsItsSamplesAsItSays() {
    WorkDir dir;
    QVERIFY(std::system(("ogr2ogr -q -f GPKG meuse.gpkg " +
                         testing::example(QStringLiteral("meuse.csv")).toStdString() +
                         " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -oo AUTODETECT_TYPE=YES "
                         "-oo KEEP_GEOM_COLUMNS=NO -a_srs EPSG:28992 -nln samples >ogr2ogr.log 2>&1")
                            .c_str()) == 0);
    const QString layer = dir.path(QStringLiteral("meuse.gpkg"));
    const auto header = [] { return st().study.table.header; };
    ui::DialogScript script;
    script.layers.push_back({QStringLiteral("samples"), QStringLiteral("z2"), QString(), QString()});
    QCOMPARE(testing::startProgram(layer, script), -1);
    script.saves.push_back(dir.path(QStringLiteral("z2.json")));
    QVERIFY(app::guarded(app::savestudy));
    const QStringList saved = controls();
    testing::stopProgram();

    ui::DialogScript again;
    again.layers.push_back({QStringLiteral("samples"), QStringLiteral("z1"), QString(), QString()});
    QCOMPARE(testing::startProgram(layer, again), -1);
    QCOMPARE(header(), (std::vector<std::string>{"x", "y", "z1"}));
    again.files.push_back(dir.path(QStringLiteral("z2.json")));
    QVERIFY(testing::runToEnd(app::openstudy));
    QVERIFY2(again.errorTexts().isEmpty(), qPrintable(again.errorTexts().join(QLatin1Char('\n'))));
    QCOMPARE(header(), (std::vector<std::string>{"x", "y", "z2"}));
    QCOMPARE(st().studySampleOptions.field, std::string("z2"));
    QCOMPARE(st().sampleOptions.field, std::string("z2"));
    QCOMPARE(controls(), saved);

    StudySettings other = readStudyFile(dir.path(QStringLiteral("z2.json")).toStdString());
    other.setOption("layer", "elsewhere");
    writeStudyFile(dir.path(QStringLiteral("other.json")).toStdString(), other);
    again.files.push_back(dir.path(QStringLiteral("other.json")));
    QVERIFY(app::guarded(app::openstudy));
    QCOMPARE(again.errorTexts().size(), 1);
    QVERIFY2(again.errorTexts().front().contains(QStringLiteral("layer 'elsewhere'")),
             qPrintable(again.errorTexts().front()));
    QCOMPARE(header(), (std::vector<std::string>{"x", "y", "z2"}));
    QCOMPARE(controls(), saved);
  }

  void aStudysDuplicatesRuleReadsTheSamplesAgain() {
    WorkDir dir;
    const QString samples = dir.write(QStringLiteral("twice.csv"), testing::squareSamples() + "50,50,99\n");
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(samples, script), -1);
    const std::size_t kept = st().study.listsamp.size();
    QVERIFY(app::guarded([] { app::choseduplicates(static_cast<int>(Duplicates::First)); }));
    QCOMPARE(st().study.listsamp.size(), kept - 1);
    script.saves.push_back(dir.path(QStringLiteral("first.json")));
    QVERIFY(app::guarded(app::savestudy));
    testing::stopProgram();

    ui::DialogScript again;
    QCOMPARE(testing::startProgram(samples, again), -1);
    QCOMPARE(st().study.listsamp.size(), kept);
    again.files.push_back(dir.path(QStringLiteral("first.json")));
    QVERIFY(testing::runToEnd(app::openstudy));
    QVERIFY2(again.errorTexts().isEmpty(), qPrintable(again.errorTexts().join(QLatin1Char('\n'))));
    QCOMPARE(st().comboboxDuplicates->currentIndex(), static_cast<int>(Duplicates::First));
    QCOMPARE(st().study.listsamp.size(), kept - 1);
    QCOMPARE(st().studySampleOptions.duplicates, Duplicates::First);
  }
};

QTEST_MAIN(StudyFileTest)
#include "studyfile_test.moc"
