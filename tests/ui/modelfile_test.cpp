#include "model/modelfile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "platform/files.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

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
  void cleanup() { testing::stopProgram(); }

  void saveWritesTheControlsAndConfirms() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    st().w_ne->setValue(0.5);
    app::savesemivar();
    QCOMPARE(script.shown.back().title, QStringLiteral("error"));
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Info);  // a confirmation, not an error
    QCOMPARE(script.shown.back().text,
             QStringLiteral("Semivariogram was saved in the text file semivar_out.dat"));
    const QList<QByteArray> lines = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
    QCOMPARE(lines.size(), 18);
    QCOMPARE(lines[5], QByteArray("  Number of Lags: 10"));
    QCOMPARE(lines[6], QByteArray("  Distance Increment: 4.0"));
    QCOMPARE(lines[7], QByteArray("  Distance Tolerance: 2.0"));
    QCOMPARE(lines[10], QByteArray("  Angle Bandwidth: 1000000"));
    QCOMPARE(lines[14], QByteArray("  Mathematical Model: Spherical"));
    QCOMPARE(lines[15], QByteArray("  Nugget Effect: 0.5"));
    QCOMPARE(lines[17],
             QByteArray("  Distance Range: ") + QByteArray::fromStdString(shortest(st().w_rg->read())));

    st().vartype.set(QStringLiteral("Indicator Continuous"));
    app::savesemivar();
    const QList<QByteArray> indicator = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
    QCOMPARE(indicator.size(), 19);
    QCOMPARE(indicator[5], QByteArray("  Cutoff Value: 14.0"));

    // A save that cannot write keeps the previous file and confirms nothing: its failure shows.
    const QByteArray before = dir.read(QStringLiteral("semivar_out.dat"));
    const size_t boxes = script.shown.size();
    FileFaults readOnly;
    readOnly.failingCreate = 1;
    injectFileFaults(readOnly);
    QVERIFY(!app::guarded(app::savesemivar));
    injectFileFaults({});
    QCOMPARE(script.shown.size(), boxes + 1);
    QCOMPARE(script.shown.back().kind, ui::ShownBox::Error);
    QVERIFY(script.shown.back().text.startsWith(QStringLiteral("semivar_out.dat could not be written")));
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dat")), before);
  }

  void editDialogShowsSwitchesAndSavesTheModel() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script), -1);
    app::updatesemivar();
    QCOMPARE(script.errorTexts().back(),
             QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram"));
    QVERIFY(!lastEditDialog());

    st().vartype.set(QStringLiteral("Indicator Categorical"));
    st().varmodel.set(QStringLiteral("Gaussian"));
    app::savesemivar();
    const QByteArray saved = dir.read(QStringLiteral("semivar_out.dat"));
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

    model->setEditText(QStringLiteral("Exponential"));
    QCOMPARE(st().comboboxModel->currentText(), QStringLiteral("Exponential"));
    nugget->setText(QStringLiteral("1.5"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QCOMPARE(script.shown.back().text,
             QStringLiteral("Semivariogram was saved in the text file semivar_out.dat"));
    QVERIFY(dlg->isVisible());  // the dialog stays open after Save
    const QByteArray first = dir.read(QStringLiteral("semivar_out.dat"));
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dback")), saved);
    const qsizetype cut = saved.indexOf("  Mathematical");
    QCOMPARE(first.left(cut), saved.left(cut));  // the experimental part, cutoff line included
    const FittedModel m = *readFittedModelFile("semivar_out.dat");
    QCOMPARE(QString::fromStdString(m.name), QStringLiteral("Exponential"));
    QCOMPARE(m.nugget, 1.5);

    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QCOMPARE(dir.read(QStringLiteral("semivar_out.dback")), first);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("exit")), Qt::LeftButton);
    QApplication::processEvents();
    QVERIFY(!lastEditDialog());
  }
};

QTEST_MAIN(ModelFileTest)
#include "modelfile_test.moc"
