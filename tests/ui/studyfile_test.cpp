// The File menu's studies: a study saved after changing the controls reopens in a fresh main
// window with every control as it was; damaged and newer studies are refused with nothing
// changed; the title names the study and marks unsaved changes.
#include "study/studyfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>
#include <cstdlib>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/lifecycle.h"
#include "app/longrun.h"
#include "app/mainwindow.h"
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
  // Builds a snapshot of "name=value" lines, so that two states of the window can be compared with
  // one QCOMPARE. findChildren also searches nested panels.
  QStringList out;
  // Boxes without an object name are left out, as their lines could not be told apart.
  for (QComboBox* c : st().master->findChildren<QComboBox*>())
    if (!c->objectName().isEmpty()) out << c->objectName() + "=" + c->currentText();
  // An entry that is switched off gets a mark, so a study that restores the text but not the
  // enabled state is noticed.
  for (QLineEdit* e : st().master->findChildren<QLineEdit*>())
    if (!e->objectName().isEmpty())
      out << e->objectName() + "=" + e->text() + (e->isEnabled() ? "" : " (off)");
  // Sliders are compared by the text they show, so differences too small to be displayed do not
  // count.
  for (ui::SliderWidget* w : st().master->findChildren<ui::SliderWidget*>())
    out << w->objectName() + "=" + QString::fromStdString(w->slider().text());
  for (QSpinBox* b : st().master->findChildren<QSpinBox*>())
    out << b->objectName() + "=" + QString::number(b->value());
  for (QCheckBox* b : st().master->findChildren<QCheckBox*>())
    out << b->objectName() + "=" + (b->isChecked() ? "on" : "off");
  // The structures are read from structureControls() and give one line each, so a missing or extra
  // structure changes the length of the list.
  for (const app::StructureControls& c : app::structureControls())
    out << "structure=" + c.model + " " + QString::fromStdString(c.contribution.text()) + " " +
               QString::fromStdString(c.range.text()) + " " + QString::fromStdString(c.smoothness.text());
  // These settings are held in the state as plain strings, not in a named control, so the searches
  // above would miss them.
  out << "mask=" + st().maskPath << "drift=" + st().driftPath
      << "maps=" + st().mapThresholds + ";" + st().mapQuantiles;
  // Sorted, so that the order in which the window's children were created does not matter when
  // snapshots of two windows are compared.
  out.sort();
  return out;
}

// Starts as main() does with `options` read from the command line, and lets the runs end.
int startWith(const app::StartOptions& options, ui::DialogScript& script) {
  app::resetState();
  ui::setDialogScript(&script);
  const std::optional<int> failed = app::startup(options);
  // Runs begun by startup are waited for first. Handling the queued events may start another run,
  // which the second wait covers; the controls are final after that.
  app::waitForLongRuns();
  QApplication::processEvents();
  app::waitForLongRuns();
  return failed ? *failed : -1;
}

// Reads the example as raw bytes, so the copy written into a work folder is identical to it.
QByteArray meuse() {
  QFile f(testing::example(QStringLiteral("meuse.csv")));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// A study of data/meuse.csv (stored relative to the study's folder) saved as meuse.json in the
// current folder, with the lag increment at its slider's highest for these samples; returns
// the controls as saved.
QStringList saveMeuseStudy(const WorkDir& dir) {
  // The data folder must be there before the sample file is written into it.
  QDir(dir.path({})).mkdir(QStringLiteral("data"));
  const QString samples = dir.write(QStringLiteral("data/meuse.csv"), meuse());
  ui::DialogScript script;
  // The QtTest macros return without a value and cannot be used in a function that returns a list.
  // Failure is therefore an empty list, which each caller checks for.
  if (testing::startProgram(samples, script) != -1) return {};
  // The highest increment for the Meuse samples lies beyond the slider's span for the small square
  // of samples; the test on other samples depends on that.
  st().w_incr->setValue(st().w_incr->slider().highest());
  st().entryresx->setText(QStringLiteral("50"));
  // The answer to the save dialog has to be queued before savestudy asks for it.
  script.saves.push_back(dir.path(QStringLiteral("meuse.json")));
  if (!app::guarded(app::savestudy)) return {};
  // The snapshot is taken while the window still exists; stopProgram ends it on the next line.
  const QStringList saved = controls();
  testing::stopProgram();
  return saved;
}

}  // namespace

// The tests mostly run the program twice: a first session saves a study and records controls(), a
// second opens that study, and its snapshot is compared with the first. The dialogs are answered
// from queues filled before the call that opens them.
class StudyFileTest : public QObject {
  Q_OBJECT

 private slots:
  // The recent studies are remembered in the test's own settings, not the user's.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void cleanup() { testing::stopProgram(); }

  // Two snapshots carry this test: `initial` from the untouched window and `changed` from just
  // before saving. The second window must match the first snapshot before the study is opened and
  // the second one after it.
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
    // The test calls the handler itself after setting the box and lets its run end before touching
    // further controls.
    QVERIFY(testing::runToEnd(app::updatewvarfit));
    st().comboboxPairs->setCurrentIndex(1);
    st().w_nlags->setValue(12);
    st().w_dirang->setValue(45);
    st().w_tolang->setValue(30);
    QVERIFY(testing::runToEnd(app::calcvariogexp));
    // The model is put into the controls after the variogram has been computed, so that computing
    // it cannot replace the model. Two structures of different kinds make the study restore a list
    // and not just a single set of sliders.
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
    // Guards the test itself: if the changes had left the snapshot as it was, reopening the study
    // would prove nothing.
    QVERIFY(changed != initial);

    // The model sliders differ from the model file: Semivar Save first, so that the study keeps them.
    script.answers.push_back(true);
    // The yes queued above answers the question about saving the model; this path answers the save
    // dialog for the study.
    script.saves.push_back(dir.path(QStringLiteral("afternoon.json")));
    QVERIFY(app::guarded(app::savestudy));
    // The model file exists now because savestudy saved the sliders' model on the way, and the
    // study's own text names one of its structures.
    QVERIFY(dir.exists(QString::fromLatin1(kModelFileName)));
    QVERIFY(dir.read(QStringLiteral("afternoon.json")).contains("Exponential"));
    QVERIFY(st().master->windowTitle().startsWith(QStringLiteral("afternoon.json - ")));
    st().entryseed->setText(QStringLiteral("8"));
    // The title is refreshed by hand, and the star after the name marks the seed that was changed
    // from 7 to 8.
    app::refreshStudyTitle();
    QVERIFY(st().master->windowTitle().startsWith(QStringLiteral("afternoon.json* - ")));
    script.answers.push_back(false);  // closing with unsaved changes asks; no keeps the window
    QVERIFY(!app::mayCloseWithStudy());
    // Typing the old seed back is enough to make the study count as saved again: what matters is
    // whether the settings differ from the saved ones, not whether something was touched. No
    // answer is queued for the close that follows.
    st().entryseed->setText(QStringLiteral("7"));
    QVERIFY(app::mayCloseWithStudy());
    testing::stopProgram();

    // A fresh main window of the same samples, then the study.
    QFile::remove(dir.path(QString::fromLatin1(kModelFileName)));
    // A second script keeps the boxes and answers of this session apart from those of the first.
    ui::DialogScript again;
    QCOMPARE(testing::startProgram(samples, again), -1);
    // Shows that nothing was carried over from the first session, so the match with `changed`
    // further down must come from the study.
    QCOMPARE(controls(), initial);
    again.files.push_back(dir.path(QStringLiteral("afternoon.json")));
    QVERIFY(testing::runToEnd(app::openstudy));
    QVERIFY2(again.errorTexts().isEmpty(), qPrintable(again.errorTexts().join(QLatin1Char('\n'))));
    QCOMPARE(controls(), changed);
    QVERIFY(st().master->windowTitle().startsWith(QStringLiteral("afternoon.json - ")));
  }

  // Each case must be refused with one message, and neither the controls nor the model file may
  // change.
  void damagedAndNewerStudiesChangeNothing() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    // A recognisable text stands in place of a model. It must survive byte for byte, which shows
    // that a refused study does not write its own model.
    dir.write(QString::fromLatin1(kModelFileName), "a model file\n");
    const QStringList before = controls();
    // The cases are a text cut off in the middle, a version too new, and two with an option value
    // that cannot be used. The last two name an existing sample file, so the option is what stops
    // them. In the third, "lags" is valid and stands before the bad "transform"; the unchanged
    // controls show that no option is applied until all have been checked.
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
      // Cleared for each case, so that the count of one below is about this study alone.
      script.shown.clear();
      script.files.push_back(dir.write(QStringLiteral("bad.json"), c.text));
      // The refusal is told in a box, but openstudy itself ends normally, so guarded returns true.
      // The message and the unchanged state are what show the refusal.
      QVERIFY(app::guarded(app::openstudy));
      QCOMPARE(script.errorTexts().size(), 1);
      QVERIFY2(script.errorTexts().front().contains(c.message), qPrintable(script.errorTexts().front()));
      QCOMPARE(controls(), before);
      QCOMPARE(dir.read(QString::fromLatin1(kModelFileName)), QByteArray("a model file\n"));
      // A backup would mean that replacing the model file had begun.
      QVERIFY(!dir.exists(QString::fromLatin1(kModelBackupName)));
    }
  }

  // Opening reads the samples as the study does: the study's field of their layer and its rule
  // for duplicates (the samples are read again); a study of another layer is refused.
  void aStudyReadsItsSamplesAsItSays() {
    WorkDir dir;
    // Builds the GeoPackage with GDAL's ogr2ogr, which must be on the path. Types are detected so
    // that z1 and z2 become numeric fields, and x and y are kept as the geometry and not as fields
    // too. The layer is called "samples", the name the scripts below choose. Its output goes to a
    // log in the work folder.
    QVERIFY(std::system(("ogr2ogr -q -f GPKG meuse.gpkg " +
                         testing::example(QStringLiteral("meuse.csv")).toStdString() +
                         " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -oo AUTODETECT_TYPE=YES "
                         "-oo KEEP_GEOM_COLUMNS=NO -a_srs EPSG:28992 -nln samples >ogr2ogr.log 2>&1")
                            .c_str()) == 0);
    const QString layer = dir.path(QStringLiteral("meuse.gpkg"));
    // A function and not a copy, because opening a study reads the samples again and replaces the
    // table.
    const auto header = [] { return st().study.table.header; };
    ui::DialogScript script;
    // Answers the layer dialog at the start: layer "samples", field z2.
    script.layers.push_back({QStringLiteral("samples"), QStringLiteral("z2"), QString(), QString()});
    QCOMPARE(testing::startProgram(layer, script), -1);
    script.saves.push_back(dir.path(QStringLiteral("z2.json")));
    QVERIFY(app::guarded(app::savestudy));
    const QStringList saved = controls();
    testing::stopProgram();

    ui::DialogScript again;
    // The second session deliberately starts on z1, so that opening the z2 study has to read the
    // layer again.
    again.layers.push_back({QStringLiteral("samples"), QStringLiteral("z1"), QString(), QString()});
    QCOMPARE(testing::startProgram(layer, again), -1);
    QCOMPARE(header(), (std::vector<std::string>{"x", "y", "z1"}));
    again.files.push_back(dir.path(QStringLiteral("z2.json")));
    QVERIFY(testing::runToEnd(app::openstudy));
    QVERIFY2(again.errorTexts().isEmpty(), qPrintable(again.errorTexts().join(QLatin1Char('\n'))));
    QCOMPARE(header(), (std::vector<std::string>{"x", "y", "z2"}));
    // Both sets of options must follow the study; a later reading of the samples would otherwise
    // go by the field of the start.
    QCOMPARE(st().studySampleOptions.field, std::string("z2"));
    QCOMPARE(st().sampleOptions.field, std::string("z2"));
    QCOMPARE(controls(), saved);

    // The second study is the first with its layer renamed. Everything else fits the open window,
    // so the layer is the single reason to refuse it.
    StudySettings other = readStudyFile(dir.path(QStringLiteral("z2.json")).toStdString());
    other.setOption("layer", "elsewhere");
    writeStudyFile(dir.path(QStringLiteral("other.json")).toStdString(), other);
    again.files.push_back(dir.path(QStringLiteral("other.json")));
    QVERIFY(app::guarded(app::openstudy));
    QCOMPARE(again.errorTexts().size(), 1);
    QVERIFY2(again.errorTexts().front().contains(QStringLiteral("layer 'elsewhere'")),
             qPrintable(again.errorTexts().front()));
    // The refused study leaves the field and controls of the one opened before it in place.
    QCOMPARE(header(), (std::vector<std::string>{"x", "y", "z2"}));
    QCOMPARE(controls(), saved);
  }

  void aStudysDuplicatesRuleReadsTheSamplesAgain() {
    WorkDir dir;
    // The added row lies at 50,50 like one of the square's samples, so the rule that keeps the
    // first of them leaves one sample fewer.
    const QString samples = dir.write(QStringLiteral("twice.csv"), testing::squareSamples() + "50,50,99\n");
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(samples, script), -1);
    const std::size_t kept = st().study.listsamp.size();
    // guarded takes a function without arguments, hence the lambda around the chosen rule.
    QVERIFY(app::guarded([] { app::choseduplicates(static_cast<int>(Duplicates::First)); }));
    QCOMPARE(st().study.listsamp.size(), kept - 1);
    script.saves.push_back(dir.path(QStringLiteral("first.json")));
    QVERIFY(app::guarded(app::savestudy));
    testing::stopProgram();

    ui::DialogScript again;
    QCOMPARE(testing::startProgram(samples, again), -1);
    // A fresh start is back at the usual rule with the full count, so the drop to kept - 1 below
    // is the study's doing.
    QCOMPARE(st().study.listsamp.size(), kept);
    again.files.push_back(dir.path(QStringLiteral("first.json")));
    QVERIFY(testing::runToEnd(app::openstudy));
    QVERIFY2(again.errorTexts().isEmpty(), qPrintable(again.errorTexts().join(QLatin1Char('\n'))));
    // The box's index is compared with the enum's value, so its entries have to stay in the order
    // of Duplicates.
    QCOMPARE(st().comboboxDuplicates->currentIndex(), static_cast<int>(Duplicates::First));
    QCOMPARE(st().study.listsamp.size(), kept - 1);
    QCOMPARE(st().studySampleOptions.duplicates, Duplicates::First);
  }

  // tarvolin SAMPLES --study STUDY: the study's settings on other samples, whose sliders span
  // less; a value beyond a slider's end is set to that end, with a note.
  void aStudyOpensAtStartUpOnOtherSamples() {
    WorkDir dir;
    const QStringList saved = saveMeuseStudy(dir);
    QVERIFY(!saved.isEmpty());
    // The increment as the study file spells it; the note in the status line is expected to repeat
    // this very text.
    const std::string increment =
        readStudyFile(dir.path(QStringLiteral("meuse.json")).toStdString()).option("increment").value_or("");
    dir.write(QStringLiteral("square.csv"), testing::squareSamples());
    ui::DialogScript script;
    app::StartOptions options;
    // Both paths are relative to the current folder, as they would be typed in a shell.
    options.samples = "square.csv";
    options.study = "meuse.json";
    QCOMPARE(startWith(options, script), -1);
    QVERIFY2(script.errorTexts().isEmpty(), qPrintable(script.errorTexts().join(QLatin1Char('\n'))));
    QCOMPARE(QFileInfo(QString::fromStdString(st().study.filename)).fileName(), QStringLiteral("square.csv"));
    const Slider& incr = st().w_incr->slider();
    // Checks the precondition: the stored increment really lies beyond this slider's end.
    // Otherwise the next line would not test the limiting at all.
    QVERIFY(std::stod(increment) > incr.highest());
    QCOMPARE(incr.value, incr.highest());
    const QString status = st().statusline->text();
    // The note must give both numbers, the one stored in the study and the one the slider now
    // shows.
    QVERIFY2(
        status.contains(QString::fromStdString("increment " + increment + " is outside the slider's span")) &&
            status.contains(QString::fromStdString(": " + incr.text() + " is used")),
        qPrintable(status));
    // One value out of range does not stop the rest: the resolution of 50 still arrives, the
    // sample name is that of the given file, and the title names the study.
    QCOMPARE(st().entryresx->text(), QStringLiteral("50"));
    QCOMPARE(st().entrysamplename->text(), QStringLiteral("square.csv"));
    QVERIFY(st().master->windowTitle().startsWith(QStringLiteral("meuse.json - ")));
  }

  // tarvolin --study STUDY: the study's own sample file, relative to the study's folder, from
  // another folder; a study that cannot be read ends the start, naming it.
  void aStudyAloneStartsOnItsOwnSamples() {
    WorkDir dir;
    const QStringList saved = saveMeuseStudy(dir);
    QVERIFY(!saved.isEmpty());
    QVERIFY(QDir(dir.path({})).mkdir(QStringLiteral("elsewhere")));
    // The start is made from a sibling folder that holds no data folder. The relative path
    // data/meuse.csv can then be found only from the study's own folder.
    QVERIFY(QDir::setCurrent(dir.path(QStringLiteral("elsewhere"))));
    ui::DialogScript script;
    app::StartOptions options;
    options.study = "../meuse.json";
    QCOMPARE(startWith(options, script), -1);
    QVERIFY2(script.errorTexts().isEmpty(), qPrintable(script.errorTexts().join(QLatin1Char('\n'))));
    // Canonical paths are compared, as the name may have been put together with "../" in it.
    QCOMPARE(QFileInfo(QString::fromStdString(st().study.filename)).canonicalFilePath(),
             QFileInfo(dir.path(QStringLiteral("data/meuse.csv"))).canonicalFilePath());
    QCOMPARE(controls(), saved);
    // An empty status line means that no value had to be limited: these are the samples the study
    // was saved with.
    QVERIFY(st().statusline->text().isEmpty());
    testing::stopProgram();

    ui::DialogScript broken;
    // The options are used again with a study that does not exist. Still without samples, the
    // start must fail with 1, show one error with the path as typed, and create no main window.
    options.study = "../nothere.json";
    QCOMPARE(startWith(options, broken), 1);
    QCOMPARE(broken.errorTexts().size(), 1);
    QVERIFY2(
        broken.errorTexts().front().contains(QStringLiteral("The study ../nothere.json cannot be opened")),
        qPrintable(broken.errorTexts().front()));
    QVERIFY(!st().master);
  }

  // Open Study of other samples than the window's asks whether to open it in a new window of
  // the program (started with the paths as a list of arguments); the window stays as it is.
  void aStudyOfOtherSamplesIsOfferedToANewWindow_data() {
    // The columns up to startWorks set the scene and the rest is what is expected. Paths are
    // relative to the work folder; the test completes them.
    QTest::addColumn<QString>("study");
    QTest::addColumn<QString>("picked");  // the sample file chosen when the study's is missing
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("startWorks");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("startedOn");  // the new window's samples; empty: none started
    QTest::addColumn<QString>("error");
    const QString meuse = QStringLiteral("data/meuse.csv");
    QTest::newRow("yes") << "meuse.json" << QString() << true << true << true << meuse << QString();
    QTest::newRow("no") << "meuse.json" << QString() << false << true << true << QString() << QString();
    // The reason after the colon is the text the replaced starter below puts into `why`.
    QTest::newRow("the start fails") << "meuse.json" << QString() << true << false << true << meuse
                                     << "Could not start a new Tarvolin window (" +
                                            QCoreApplication::applicationFilePath() + "): no such program";
    QTest::newRow("moved, another picked")
        << "moved.json" << meuse << true << true << true << meuse << QString();
    // Picking the file that is already open settles the matter: there is no question and no new
    // window, and the study opens here.
    QTest::newRow("moved, the window's picked")
        << "moved.json"
        << "square.csv" << true << true << false << QString() << QString();
  }
  // The window is open on the square samples while the study belongs to Meuse. Each row queues the
  // dialog answers, opens the study, then checks the questions asked, the program started and
  // whether the window changed.
  void aStudyOfOtherSamplesIsOfferedToANewWindow() {
    QFETCH(QString, study);
    QFETCH(QString, picked);
    QFETCH(bool, yes);
    QFETCH(bool, startWorks);
    QFETCH(bool, asked);
    QFETCH(QString, startedOn);
    QFETCH(QString, error);
    WorkDir dir;
    QVERIFY(!saveMeuseStudy(dir).isEmpty());
    // moved.json is the saved study with its sample file pointing at a name that does not exist,
    // which makes the program ask for the file.
    StudySettings moved = readStudyFile(dir.path(QStringLiteral("meuse.json")).toStdString());
    moved.samples = dir.path(QStringLiteral("gone.csv")).toStdString();
    writeStudyFile(dir.path(QStringLiteral("moved.json")).toStdString(), moved);
    // Removed so that a model file found after opening could have come only from the opening.
    QFile::remove(dir.path(QString::fromLatin1(kModelFileName)));
    const QString square = dir.write(QStringLiteral("square.csv"), testing::squareSamples());

    ui::DialogScript script;
    QCOMPARE(testing::startProgram(square, script), -1);
    std::vector<QStringList> started;
    // Takes the place of the real start, so no process is run: the call is recorded and the row
    // decides whether it succeeds. `why` is filled in either way, but matters just for a failure.
    app::setProgramStarter([&](const QString& program, const QStringList& args, QString& why) {
      started.push_back(QStringList{program} + args);
      why = QStringLiteral("no such program");
      return startWorks;
    });
    const QStringList before = controls();
    // The queue follows the order of the dialogs: first the study, then the sample file if the
    // study's own is missing.
    script.files.push_back(dir.path(study));
    if (!picked.isEmpty()) script.files.push_back(dir.path(picked));
    script.answers.push_back(yes);
    // Drops the boxes from the start of the program, so the questions counted below belong to this
    // opening.
    script.shown.clear();
    QVERIFY(testing::runToEnd(app::openstudy) == error.isEmpty());
    // The starter holds references to locals of this test, so it is taken out again before they
    // go.
    app::setProgramStarter({});

    QStringList questions;
    for (const ui::ShownBox& b : script.shown)
      if (b.kind == ui::ShownBox::YesNo) questions << b.text;
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
      // The question has to name the study's samples, the window's samples and the study, so that
      // the user can see what differs.
      QVERIFY2(questions.front().contains(dir.path(QStringLiteral("data/meuse.csv"))) &&
                   questions.front().contains(square) && questions.front().contains(study),
               qPrintable(questions.front()));
      // Whatever the answer, and even when the new window fails to start, this window keeps its
      // controls and plain title and no model file appears.
      QCOMPARE(controls(), before);
      QVERIFY(!dir.exists(QString::fromLatin1(kModelFileName)));
      QCOMPARE(st().master->windowTitle(), QString::fromLatin1(app::kMainTitle));
    } else {
      QVERIFY(st().master->windowTitle().startsWith(study + " - "));  // opened in this window
    }
    if (startedOn.isEmpty())
      QVERIFY(started.empty());
    else
      QCOMPARE(started,
               (std::vector<QStringList>{{QCoreApplication::applicationFilePath(), dir.path(startedOn),
                                          QStringLiteral("--study"), dir.path(study)}}));
    // The whole list is compared, so an extra error box fails the row as much as a missing one.
    QCOMPARE(script.errorTexts(), error.isEmpty() ? QStringList() : QStringList{error});
  }
};

QTEST_MAIN(StudyFileTest)
#include "studyfile_test.moc"
