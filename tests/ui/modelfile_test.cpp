/*
 * Saves, reads back and edits the semivariogram model, comparing the bytes on disk with the
 * controls of the main window. savesemivar writes the panel's values to semivar_out.dat;
 * updatesemivar needs that file and opens the edit dialog from it; the dialog's Save keeps the
 * former file as semivar_out.dback, writes the new one and hands the model to the panel. The main
 * window and the dialog share the model name, so a change in one can show in the other before
 * anything is saved.
 */
#include "model/modelfile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest>
#include <array>

#include "app/chart.h"
#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/variogram.h"
#include "platform/files.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

// The controls read through this belong to the program started by the current test, so
// startProgram has to come first.
app::AppState& st() { return app::state(); }

// Gives null when no edit dialog is up. Hidden ones are passed over because a dialog that was
// exited may still exist until events are processed; the tests keep one open at a time, so the
// order of the top-level widgets does not matter.
QWidget* lastEditDialog() {
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("semivarEditDialog") && w->isVisible()) found = w;
  return found;
}

}  // namespace

class ModelFileTest : public QObject {
  Q_OBJECT
 private slots:
  // Also runs when a check fails and the test function returns early.
  void cleanup() { testing::stopProgram(); }

  void saveWritesTheControlsAndConfirms() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    st().w_ne->setValue(0.5);
    app::savesemivar();
    QCOMPARE(script.shown.back().title, QStringLiteral("Semivar Save"));
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Info);  // a confirmation, not an error
    QCOMPARE(script.shown.back().text,
             QStringLiteral("Semivariogram was saved in the text file semivar_out.dat"));
    const QList<QByteArray> lines = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
    // The file has no newline after its last line, so splitting gives 18 pieces for 18 lines and
    // index 17 is the range.
    QCOMPARE(lines.size(), 18);
    QCOMPARE(lines[5], QByteArray("  Number of Lags: 10"));
    QCOMPARE(lines[6], QByteArray("  Distance Increment: 4.0"));
    QCOMPARE(lines[7], QByteArray("  Distance Tolerance: 2.0"));
    QCOMPARE(lines[10], QByteArray("  Angle Bandwidth: 1000000"));
    QCOMPARE(lines[14], QByteArray("  Mathematical Model: Spherical"));
    QCOMPARE(lines[15], QByteArray("  Nugget Effect: 0.5"));
    // The range is whatever the start-up left on the slider, so the expected text is formed from
    // the slider's value and not written out here.
    QCOMPARE(lines[17],
             QByteArray("  Distance Range: ") + QByteArray::fromStdString(shortest(st().w_rg->read())));

    // An indicator type adds one line: the cutoff takes index 5, where the number of lags stood
    // before, and the count goes from 18 to 19.
    st().vartype.set(QStringLiteral("Indicator Continuous"));
    app::savesemivar();
    const QList<QByteArray> indicator = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
    QCOMPARE(indicator.size(), 19);
    QCOMPARE(indicator[5], QByteArray("  Cutoff Value: 14.0"));

    // A save that cannot write keeps the previous file and confirms nothing: its failure shows.
    const QByteArray before = dir.read(QStringLiteral("semivar_out.dat"));
    // The number of boxes is taken first so that one more box, an error, also proves that no
    // confirmation was shown beside it.
    const size_t boxes = script.shown.size();
    FileFaults readOnly;
    readOnly.failingCreate = 1;
    injectFileFaults(readOnly);
    QVERIFY(!app::guarded(app::savesemivar));
    // The fault would otherwise stay in force for the saves that follow.
    injectFileFaults({});
    QCOMPARE(script.shown.size(), boxes + 1);
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Error);
    QVERIFY(script.shown.back().text.startsWith(QStringLiteral("semivar_out.dat could not be written")));
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dat")), before);

    // "All" names no model: the save asks for one and writes nothing.
    QDir(dir.path(QString())).rmdir(QStringLiteral("semivar_out.dat.tmp"));
    st().varmodel.set(QStringLiteral("All"));
    // Called without guarded, unlike the failed write above: this refusal is a box shown by the
    // save itself, not an exception.
    app::savesemivar();
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Error);
    QVERIFY(script.shown.back().text.contains(QStringLiteral("Auto Fit")));
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dat")), before);
  }

  // The model box lists every family; a Matern shows the Smoothness slider and saves its line,
  // the other families neither; the saved files read back as saved.
  void everyFamilySavesAndAMaternItsSmoothness() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    QStringList items;
    for (int i = 0; i < st().comboboxModel->count(); ++i) items << st().comboboxModel->itemText(i);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE(items, (QStringList{"Spherical", "Exponential", "Gaussian", "Circular", "Pentaspherical",
                                 "Matern", "All"}));
    // isVisibleTo asks whether the slider would show if its panel did, so the answer does not
    // depend on the panel being on the screen.
    QVERIFY(!st().w_sm->isVisibleTo(st().varfit));
    struct Case {
      const char* family;
      double smoothness;
      qsizetype lines;
    };
    // The line counts tell the families apart: 18 without a Smoothness line, 19 with it.
    for (const Case& c :
         {Case{"Circular", 0.5, 18}, Case{"Pentaspherical", 0.5, 18}, Case{"Matern", 1.5, 19}}) {
      st().varmodel.set(QString::fromLatin1(c.family));
      // Setting the name alone is not a user's choice in the box, so the fit is called here to
      // bring the sliders in line with the family.
      app::fitandshow_varfit();
      const bool matern = std::string_view(c.family) == "Matern";
      QCOMPARE(st().w_sm->isVisibleTo(st().varfit), matern);
      // The value is set for the other families too, so their 18 lines show that a smoothness held
      // by the hidden slider stays out of the file.
      st().w_sm->setValue(c.smoothness);
      app::savesemivar();
      QCOMPARE(script.shown.back().kind, ui::ShownBox::Info);
      const QList<QByteArray> lines = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
      QCOMPARE(lines.size(), c.lines);
      QCOMPARE(lines[14], QByteArray("  Mathematical Model: ") + c.family);
      if (matern) QCOMPARE(lines[18], QByteArray("  Smoothness: 1.5"));
      const std::optional<FittedModel> back =
          readFittedModelFile(dir.path(QStringLiteral("semivar_out.dat")).toStdString());
      // Two things can be absent: the model as a whole, and its kind, so both are checked before
      // kind is dereferenced.
      QVERIFY(back && back->kind);
      QCOMPARE(std::string(modelDisplayName(*back->kind)), std::string(c.family));
      QCOMPARE(back->range, st().w_rg->real());
      if (matern) QCOMPARE(back->smoothness, 1.5);
    }
    st().varmodel.set(QStringLiteral("Spherical"));
    app::fitandshow_varfit();
    QVERIFY(!st().w_sm->isVisibleTo(st().varfit));
  }

  void editDialogShowsSwitchesAndSavesTheModel() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    // Nothing has been saved yet in this work directory, so the request must end in the error box
    // and open no dialog.
    app::updatesemivar();
    QCOMPARE(script.errorTexts().back(),
             QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram"));
    QVERIFY(!lastEditDialog());

    st().vartype.set(QStringLiteral("Indicator Categorical"));
    st().varmodel.set(QStringLiteral("Gaussian"));
    app::savesemivar();
    const QByteArray saved = dir.read(QStringLiteral("semivar_out.dat"));
    // The panel is moved away from the saved Gaussian so that its return to Gaussian can only come
    // from opening the file.
    st().varmodel.set(QStringLiteral("Spherical"));
    QCOMPARE(st().comboboxModel->currentText(), QStringLiteral("Spherical"));

    app::updatesemivar();
    QWidget* dlg = lastEditDialog();
    QVERIFY(dlg);
    QCOMPARE(st().comboboxModel->currentText(), QStringLiteral("Gaussian"));  // shared model name
    auto* model = dlg->findChild<QComboBox*>(QStringLiteral("model"));
    auto* nugget = dlg->findChild<QLineEdit*>(QStringLiteral("nugget"));
    auto* range = dlg->findChild<QLineEdit*>(QStringLiteral("range"));
    QCOMPARE(model->currentText(), QStringLiteral("Gaussian"));
    QCOMPARE(nugget->text(), QString::fromStdString(shortest(st().w_ne->read())));
    QCOMPARE(range->text(), QString::fromStdString(shortest(st().w_rg->read())));

    QVERIFY(!model->isEditable());
    model->setCurrentIndex(model->findText(QStringLiteral("Exponential")));
    // The main window follows the choice at once, before Save is clicked.
    QCOMPARE(st().comboboxModel->currentText(), QStringLiteral("Exponential"));
    nugget->setText(QStringLiteral("1.5"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QCOMPARE(script.shown.back().text,
             QStringLiteral("Semivariogram was saved in the text file semivar_out.dat"));
    QVERIFY(dlg->isVisible());  // the dialog stays open after Save
    const QByteArray first = dir.read(QStringLiteral("semivar_out.dat"));
    // The backup is compared with the bytes read before the edit, so it has to be the former file
    // itself and not a rewritten form of it.
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dback")), saved);
    // Everything ahead of the first "  Mathematical" describes the experimental part. The dialog
    // edits only the model, so these bytes must come through the save unchanged.
    const qsizetype cut = saved.indexOf("  Mathematical");
    QCOMPARE(first.left(cut), saved.left(cut));  // the experimental part, cutoff line included
    // The relative name works because the program runs with the work directory as its current
    // directory.
    const FittedModel m = *readFittedModelFile("semivar_out.dat");
    QCOMPARE(QString::fromStdString(m.name), QStringLiteral("Exponential"));
    QCOMPARE(m.nugget, 1.5);

    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    // A second save replaces the backup: it now holds the result of the first save, and the file
    // from before the first edit is gone.
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dback")), first);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("exit")), Qt::LeftButton);
    // Lets the closing of the dialog finish before it is looked for.
    QApplication::processEvents();
    QVERIFY(!lastEditDialog());
  }

  // The dialog writes nothing until every field makes a usable model; a saved edit is what the
  // main window's box, sliders and chart then show, exactly, and a later Semivar Save keeps it.
  void editRefusesBadFieldsAndTheWindowTakesTheEdit() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    app::savesemivar();
    const QByteArray saved = dir.read(QStringLiteral("semivar_out.dat"));
    app::updatesemivar();
    QWidget* dlg = lastEditDialog();
    QVERIFY(dlg);
    // The link between the native windows is what makes the window system keep the dialog with the
    // main window.
    QCOMPARE(dlg->windowHandle()->transientParent(), st().master->windowHandle());
    auto* model = dlg->findChild<QComboBox*>(QStringLiteral("model"));
    // The order nugget, contribution, range is that of the values in the table below; the loop
    // pairs them by index.
    auto fields = std::array{dlg->findChild<QLineEdit*>(QStringLiteral("nugget")),
                             dlg->findChild<QLineEdit*>(QStringLiteral("contribution")),
                             dlg->findChild<QLineEdit*>(QStringLiteral("range"))};
    auto* save = dlg->findChild<QPushButton*>(QStringLiteral("save"));
    // One row for each refusal, with the field name its message must begin with. "inf" and "nan"
    // can be parsed as numbers but are not finite; the row 0, 0, 3 is refused for nugget and
    // contribution together, since such a model would be zero everywhere.
    const struct {
      const char* model;
      std::array<const char*, 3> values;
      const char* field;
    } refused[] = {
        {"All", {"1", "2", "3"}, "Model:"},
        {"Spherical", {"abc", "2", "3"}, "Nugget Effect:"},
        {"Spherical", {"1", "inf", "3"}, "Contribution:"},
        {"Spherical", {"1", "2", "nan"}, "Distance Range:"},
        {"Spherical", {"-0.5", "2", "3"}, "Nugget Effect:"},
        {"Spherical", {"1", "-2", "3"}, "Contribution:"},
        {"Spherical", {"1", "2", "0"}, "Distance Range:"},
        {"Spherical", {"0", "0", "3"}, "Nugget Effect and Contribution:"},
        // A Matern's Smoothness row (shown with the family) must hold a smoothness.
        {"Matern", {"1", "2", "3"}, "Smoothness:"},
    };
    auto* smoothness = dlg->findChild<QLineEdit*>(QStringLiteral("smoothness"));
    // isHidden reports that the field itself was hidden, whether or not its window is up.
    QVERIFY(smoothness && smoothness->isHidden());
    for (const auto& c : refused) {
      model->setCurrentIndex(model->findText(QString::fromLatin1(c.model)));
      QCOMPARE(smoothness->isHidden(), QByteArray(c.model) != "Matern");
      // Zero is no usable smoothness, yet only the Matern row may be refused for it; in the other
      // rows the message must name the row's own bad field.
      smoothness->setText(QStringLiteral("0"));
      for (int i = 0; i < 3; ++i) fields[i]->setText(QString::fromLatin1(c.values[i]));
      const size_t boxes = script.shown.size();
      QTest::mouseClick(save, Qt::LeftButton);
      QCOMPARE(script.shown.size(), boxes + 1);
      QCOMPARE(script.shown.back().kind, ui::ShownBox::Error);
      QVERIFY2(script.shown.back().text.startsWith(QString::fromLatin1(c.field)), c.field);
      QCOMPARE(dir.read(QStringLiteral("semivar_out.dat")), saved);
      // A backup would appear only if a save had begun, so its absence shows that the refusal came
      // before any file was touched.
      QVERIFY(!QFile::exists(dir.path(QStringLiteral("semivar_out.dback"))));
    }

    // A contribution beyond its slider's top end: the end moves out, the values stay exact.
    const double top = st().w_c0->slider().highest();
    // A top end of 10.4 gives 10 * 3 + 0.125 = 30.125. The added eighth is exact both in binary
    // and in three decimals, so the text and the number agree without rounding.
    const QString contribution = QString::number(std::floor(top) * 3 + 0.125, 'f', 3);
    model->setCurrentIndex(model->findText(QStringLiteral("Gaussian")));
    QVERIFY(smoothness->isHidden());
    fields[0]->setText(QStringLiteral("0.0123"));
    fields[1]->setText(contribution);
    fields[2]->setText(QStringLiteral("7.25"));
    // The hidden Smoothness field still holds the "0" left by the loop, so this save also shows
    // that the field is not checked for a Gaussian.
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(script.shown.back().title, QStringLiteral("Semivar Save"));
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Info);
    QCOMPARE(st().comboboxModel->currentText(), QStringLiteral("Gaussian"));
    QCOMPARE(st().w_ne->real(), 0.0123);
    QCOMPARE(st().w_c0->real(), contribution.toDouble());
    // The end moves to the value itself and no further.
    QCOMPARE(st().w_c0->slider().highest(), contribution.toDouble());
    QCOMPARE(st().w_rg->real(), 7.25);
    QCOMPARE(QString::fromStdString(st().w_ne->slider().text()), QStringLiteral("0.0123"));
    const QByteArray edited = dir.read(QStringLiteral("semivar_out.dat"));
    app::savesemivar();
    // The offset found in the edited file also fits the new one, because the experimental part
    // before it has kept its length. The rest must be the edit digit for digit, with nothing
    // rounded to a slider step.
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dat")).mid(edited.indexOf("  Mathematical")),
             QByteArray("  Mathematical Model: Gaussian\n  Nugget Effect: 0.0123\n  Contribution: ") +
                 contribution.toLatin1() + QByteArray("\n  Distance Range: 7.25"));

    // A model name the program does not know shows as the box's empty choice, leaves the main
    // window's box alone, and cannot be saved.
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("exit")), Qt::LeftButton);
    // The old dialog is exited first so that the search below can find only the new one; the
    // altered name stands for a file changed outside the program.
    QByteArray gau = dir.read(QStringLiteral("semivar_out.dat"));
    gau.replace("Model: Gaussian", "Model: Gau");
    dir.write(QStringLiteral("semivar_out.dat"), gau);
    app::updatesemivar();
    dlg = lastEditDialog();
    QVERIFY(dlg);
    model = dlg->findChild<QComboBox*>(QStringLiteral("model"));
    // An index of -1 means that no item is chosen, and the placeholder then shows the word from
    // the file without making it a choice.
    QCOMPARE(model->currentIndex(), -1);
    QCOMPARE(model->placeholderText(), QStringLiteral("Gau"));
    QCOMPARE(st().comboboxModel->currentText(), QStringLiteral("Gaussian"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(script.shown.back().text.startsWith(QStringLiteral("Model:")));
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dat")), gau);
  }

  // A nested model's every structure is shown and edited; after a save the panel holds every
  // structure exactly, and a Semivar Save writes the same section again.
  void editDialogEditsEveryStructure() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    // Two structures are saved and the panel is then set back to one, so panel and file differ,
    // and the count of 2 checked after the edit can only have come from the dialog's Save.
    app::setStructureCount(2);
    app::savesemivar();
    app::setStructureCount(1);
    app::updatesemivar();
    QWidget* dlg = lastEditDialog();
    QVERIFY(dlg);
    // The first structure's fields have plain names and the second's end in 2. The dialog makes
    // fields only for the structures in the file, so there is no model3.
    auto* model2 = dlg->findChild<QComboBox*>(QStringLiteral("model2"));
    auto* range2 = dlg->findChild<QLineEdit*>(QStringLiteral("range2"));
    auto* contribution2 = dlg->findChild<QLineEdit*>(QStringLiteral("contribution2"));
    auto* smoothness2 = dlg->findChild<QLineEdit*>(QStringLiteral("smoothness2"));
    QVERIFY(model2 && range2 && contribution2 && smoothness2);
    QVERIFY(!dlg->findChild<QComboBox*>(QStringLiteral("model3")));
    QCOMPARE(model2->currentText(), QStringLiteral("Spherical"));
    QVERIFY(smoothness2->isHidden());
    // Each structure has its own family: choosing Matern here shows the smoothness of the second
    // structure.
    model2->setCurrentIndex(model2->findText(QStringLiteral("Matern")));
    QVERIFY(!smoothness2->isHidden());
    smoothness2->setText(QStringLiteral("1.5"));
    contribution2->setText(QStringLiteral("0.75"));
    range2->setText(QStringLiteral("33.125"));
    dlg->findChild<QLineEdit*>(QStringLiteral("range"))->setText(QStringLiteral("6.5"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Info);
    const QByteArray edited = dir.read(QStringLiteral("semivar_out.dat"));
    // The second structure repeats the model, contribution and range lines but has no nugget line,
    // as the nugget belongs to the whole model; its Matern adds the Smoothness line at the end.
    QVERIFY(
        edited.endsWith("  Distance Range: 6.5\n  Mathematical Model: Matern\n  Contribution: 0.75\n"
                        "  Distance Range: 33.125\n  Smoothness: 1.5"));
    QVERIFY(dir.read(QStringLiteral("semivar_out.dback")).contains("Number of Structures: 2"));

    QCOMPARE(app::structureCount(), 2);
    const std::vector<app::StructureControls> panel = app::structureControls();
    // Index 1 is the second structure; the first one's range is checked through its own slider,
    // w_rg.
    QCOMPARE(panel[1].model, QStringLiteral("Matern"));
    QCOMPARE(panel[1].contribution.real(), 0.75);
    QCOMPARE(panel[1].range.real(), 33.125);
    QCOMPARE(panel[1].smoothness.real(), 1.5);
    QCOMPARE(st().w_rg->real(), 6.5);
    app::savesemivar();
    // The whole file is compared, so the save from the panel must give back the experimental part
    // and both structures byte for byte.
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dat")), edited);
  }
};

QTEST_MAIN(ModelFileTest)
#include "modelfile_test.moc"
