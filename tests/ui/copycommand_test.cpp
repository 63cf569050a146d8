// "Copy Command" of the result windows and figures: the copied line, run by /bin/sh in another
// folder holding the same files, prints the window's text and writes the window's files byte for
// byte; a file name that needs quoting (a blank and a quote) is copied quoted.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <functional>

#include "app/estimate.h"
#include "app/explore.h"
#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "app/studymenu.h"
#include "app/variogram.h"
#include "app/varmap.h"
#include "platform/figure/figure.h"
#include "platform/numfmt.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

// The apostrophe is the hard case for the shell: the quoted string is closed, the apostrophe
// written escaped, and the quotes opened again, so the copied name must read 'it'\''s my
// samples.csv'.
const QString kSamples = QStringLiteral("it's my samples.csv");
// Holds a blank but no quote, so plain single quotes around the name are enough.
const QString kValidation = QStringLiteral("check points.csv");

QByteArray exampleBytes(const QString& name) {
  QFile f(testing::example(name));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Validation points: meuse's first twenty samples moved 7 m east.
QByteArray validationPoints() {
  // The header is written here, so the loop starts at 1 and passes over the example's own header.
  QByteArray out = "x,y,z1,z2\n";
  const QList<QByteArray> lines = exampleBytes(QStringLiteral("meuse.csv")).split('\n');
  for (int k = 1; k <= 20 && k < lines.size(); ++k) {
    QList<QByteArray> f = lines[k].split(',');
    // Written without decimals: 181025 becomes 181032. Only the first field changes, so the
    // measured values stay those of the neighbouring sample.
    f[0] = QByteArray::number(f[0].toDouble() + 7.0, 'f', 0);
    out += f.join(',') + "\n";
  }
  return out;
}

// The visible window named `name` (a result window also by its title).
QWidget* window(const QString& name, const QString& title = QString()) {
  // Gives null when nothing matches, and the last match when several do. Validation and
  // cross-validation windows share the object name resultWindow, so their callers pass the title
  // too.
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible() && (title.isEmpty() || w->windowTitle() == title))
      found = w;
  return found;
}

// Presses the window's "Copy Command" and returns what the clipboard holds; the status line's text
// goes to `said`.
QString copyFromWindow(QWidget* w, QString* said = nullptr) {
  // A missing window or button comes back as text in parentheses, because QVERIFY cannot be used
  // in a function that returns a value. The caller's check of the command then fails and prints
  // the reason.
  if (!w) return QStringLiteral("(no window)");
  auto* button = w->findChild<QPushButton*>(QStringLiteral("copyCommand"));
  if (!button) return QStringLiteral("(no button)");
  // Cleared first, so that a press that copies nothing cannot pass off the previous command as its
  // own.
  QApplication::clipboard()->clear();
  button->click();
  if (said) *said = w->findChild<QLabel*>(QStringLiteral("status"))->text();
  return QApplication::clipboard()->text();
}

QString copyFromFigure(int number) {
  QWidget* w = figure::select(number).window();
  if (!w) return QStringLiteral("(no figure)");
  // The action is found by its object name and triggered directly, so no toolbar has to be reached
  // with the mouse.
  auto* action = w->findChild<QAction*>(QStringLiteral("action:copycommand"));
  if (!action) return QStringLiteral("(no action)");
  QApplication::clipboard()->clear();
  action->trigger();
  return QApplication::clipboard()->text();
}

// Runs the command with /bin/sh in `folder`, the batch tool found on the PATH; its standard
// output, or a text saying how it failed.
QByteArray runInShell(const QString& command, const QString& folder) {
  QProcess p;
  p.setWorkingDirectory(folder);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The tool's folder goes in front of the inherited PATH: the bare name tarvolin-batch then finds
  // this build before an installed one, while the system's own commands stay reachable.
  env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(TARVOLIN_BATCH_EXE)).absolutePath() +
                                         QStringLiteral(":") + env.value(QStringLiteral("PATH")));
  p.setProcessEnvironment(env);
  // The command is passed as one argument after -c, so the shell does the splitting and unquoting,
  // just as it would for a pasted line.
  p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  // Waits at most five minutes. The call also returns false when the shell could not be started,
  // so that case gives the same text.
  if (!p.waitForFinished(300000)) return "(did not finish)";
  // A crash and a non-zero exit code are both failures; the tool's standard error becomes part of
  // the text, so the test log shows its message.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return "(failed: " + p.readAllStandardError() + ")";
  return p.readAllStandardOutput();
}

// The text for a missing file holds its full path. A file absent from both the run's folder and
// the window's folder thus gives two different texts, and the comparison fails instead of passing
// on two empties.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "(missing " + path.toUtf8() + ")";
  return f.readAll();
}

// The semivariogram map as the batch tool prints it.
QByteArray mapText() {
  // Read from the program's state, since the map is a figure and has no text area to read.
  const SemivarMap& m = st().semivar;
  std::string text;
  for (int r = 0; r < m.size; ++r) {
    for (int c = 0; c < m.size; ++c) {
      if (c > 0) text += ' ';
      const double v = m.at(r, c);
      // Undefined cells are NaN in the matrix and the word None in the text; other values go
      // through shortest, so no digits are lost to a fixed number of decimals.
      text += std::isnan(v) ? std::string("None") : shortest(v);
    }
    text += '\n';
  }
  return QByteArray::fromStdString(text);
}

// One row of the table in the test below. The members are functions because the windows they look
// up do not exist yet when the table is filled; they are called in the order build, copy, shown.
// File names are relative, as the same name is looked up in both folders.
struct Result {
  const char* name;
  std::function<void()> build;        // changes controls and builds the result in the window
  std::function<QString()> copy;      // the copied command
  std::function<QByteArray()> shown;  // what the window shows ("" when it shows no text)
  QStringList files;                  // the files it writes, compared byte for byte
  QStringList mustHave;               // parts the command must hold
};

}  // namespace

class CopyCommandTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after each test function, a failed one included, so the next one can start
  // the program anew.
  void cleanup() { testing::stopProgram(); }

  // Builds each result in the window, copies its command, runs that in a fresh folder and compares
  // text and files. The rows are not independent: controls keep their settings from row to row,
  // and rows after the kriging one use the model file saved there.
  void everyResultsCommandReproducesIt() {
    WorkDir dir;
    dir.write(kSamples, exampleBytes(QStringLiteral("meuse.csv")));
    dir.write(kValidation, validationPoints());
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(kSamples, script), -1);
    // Every command is run in a folder of its own holding copies of the window's files.
    QTemporaryDir runs;
    int runCount = 0;

    // Turns a missing window into text, which then differs from the printed output and fails the
    // row.
    const auto textOf = [](QWidget* w) {
      return w ? w->findChild<QPlainTextEdit*>()->toPlainText().toUtf8() : QByteArray("(no window)");
    };
    const std::vector<Result> results = {
        {"statistics",
         [] { QVERIFY(testing::runToEnd(app::samplestatistics)); },
         [] { return copyFromWindow(window(QStringLiteral("statisticsWindow"))); },
         [&] { return textOf(window(QStringLiteral("statisticsWindow"))); },
         {},
         {QStringLiteral("tarvolin-batch stats 'it'\\''s my samples.csv'")}},
        {"semivariogram report",
         [] {
           // The first two settings are looked for in the command by name; the third is checked
           // only through the output, which the shell run must reproduce.
           st().w_nlags->setValue(12);
           st().w_dirang->setValue(45);
           st().w_tolang->setValue(30);
           QVERIFY(testing::runToEnd(app::calcvariogexp));
         },
         [] { return copyFromWindow(st().wprintvarexp); },
         [&] { return textOf(st().wprintvarexp); },
         {QStringLiteral("pts_varexp.dat")},
         {QStringLiteral("--lags 12"), QStringLiteral("--angle 45")}},
        {"semivariogram map",
         [] { QVERIFY(testing::runToEnd(app::semivarmapshow)); },
         [] { return copyFromFigure(5); },
         [] { return mapText(); },
         {},
         {QStringLiteral("--range ")}},
        {"inverse distance",
         [] {
           // Only two of the three settings are looked for in the command; the other one shows in
           // the bytes of grid_idw.grx.
           st().entryresx->setText(QStringLiteral("80"));
           st().entryresy->setText(QStringLiteral("80"));
           st().entrynpts->setText(QStringLiteral("6"));
           QVERIFY(testing::runToEnd(app::idw));
         },
         [] { return copyFromFigure(6); },
         [] { return QByteArray(); },
         {QStringLiteral("grid_idw.grx")},
         {QStringLiteral("--resx 80"), QStringLiteral("--npts 6")}},
        {"kriging with maps",
         [] {
           // Must come before ordkrig, which refuses to run without semivar_out.dat. The saved
           // file is also what the shell run gets a copy of.
           app::savesemivar();
           st().entryazmtangle->setText(QStringLiteral("30"));
           st().entryazmtfactor->setText(QStringLiteral("1.5"));
           // One text with two thresholds must become a repeated option, --exceed 500 --exceed
           // 1000, and one probability grid for each.
           st().mapThresholds = QStringLiteral("500, 1000");
           st().mapQuantiles = QStringLiteral("0.5");
           // This run also draws figure 9, which is why the next row has nothing to build and only
           // copies from it.
           QVERIFY(testing::runToEnd(app::ordkrig));
         },
         [] { return copyFromFigure(7); },
         [] { return QByteArray(); },
         {QStringLiteral("grid_ok_est.grx"), QStringLiteral("grid_ok_std.grx"),
          QStringLiteral("grid_ok_prob_500.grx"), QStringLiteral("grid_ok_prob_1000.grx"),
          QStringLiteral("grid_ok_q_0.5.grx")},
         {QStringLiteral("--azimuth 30"), QStringLiteral("--exceed 500 --exceed 1000")}},
        {"probability maps",
         [] {},
         [] { return copyFromFigure(9); },
         [] { return QByteArray(); },
         {QStringLiteral("grid_ok_prob_1000.grx")},
         {QStringLiteral("--quantile 0.5")}},
        {"validation",
         [&script] {
           // Queued before the run starts, because app::valid asks for its file and takes the
           // answer from the script.
           script.files.push_back(kValidation);
           QVERIFY(testing::runToEnd(app::valid));
         },
         [] {
           return copyFromWindow(window(QStringLiteral("resultWindow"), QStringLiteral("OK Validation")));
         },
         [&] { return textOf(window(QStringLiteral("resultWindow"), QStringLiteral("OK Validation"))); },
         {},
         {QStringLiteral("validate 'it'\\''s my samples.csv' 'check points.csv'")}},
        {"cross-validation",
         [] { QVERIFY(testing::runToEnd(app::crossvalid)); },
         [] {
           // The title is needed here: the validation window of the row before has the same object
           // name.
           return copyFromWindow(
               window(QStringLiteral("resultWindow"), QStringLiteral("OK Cross Validation")));
         },
         [&] {
           return textOf(window(QStringLiteral("resultWindow"), QStringLiteral("OK Cross Validation")));
         },
         {},
         {QStringLiteral("crossvalidate")}},
        {"simulation",
         [] {
           st().mapThresholds = QStringLiteral("700");
           // The order matters: the transform is changed, the fit updated, and only then the model
           // saved, so semivar_out.dat dates from after the change when the simulation reads it.
           st().comboboxTransform->setCurrentIndex(2);
           QVERIFY(testing::runToEnd(app::updatewvarfit));
           app::savesemivar();
           // Cells of 200 instead of the earlier 80 leave about 6.25 times fewer nodes, which
           // keeps three realisations quick.
           st().entryresx->setText(QStringLiteral("200"));
           st().entryresy->setText(QStringLiteral("200"));
           st().entryrealisations->setText(QStringLiteral("3"));
           // A fixed seed makes the random draws repeatable; without the same seed in the command
           // the grids could not agree byte for byte.
           st().entryseed->setText(QStringLiteral("7"));
           st().entrysimneighbours->setText(QStringLiteral("12"));
           QVERIFY(testing::runToEnd(app::simulation));
         },
         [] { return copyFromFigure(11); },
         [] { return QByteArray(); },
         {QStringLiteral("grid_sim_mean.grx"), QStringLiteral("grid_sim_var.grx"),
          QStringLiteral("grid_sim_prob_700.grx")},
         {QStringLiteral("--realisations 3"), QStringLiteral("--neighbours 12"), QStringLiteral("--seed 7")}},
    };

    for (const Result& r : results) {
      // A failed QVERIFY inside build is recorded but leaves only that function, so the checks
      // below still run for the row.
      r.build();
      const QString command = r.copy();
      // This also catches the texts in parentheses that the copy functions return when a window,
      // button or action is missing.
      QVERIFY2(command.startsWith(QStringLiteral("tarvolin-batch ")), qPrintable(r.name + (": " + command)));
      for (const QString& part : r.mustHave)
        QVERIFY2(command.contains(part),
                 qPrintable(QStringLiteral("%1: %2 lacks %3").arg(r.name, command, part)));
      // Counted up before use, so the folders are named 1, 2, 3 and so on. With a folder for each
      // row, a file written by an earlier command cannot stand in for one that this command failed
      // to write.
      const QString folder = runs.filePath(QString::number(++runCount));
      QVERIFY(QDir().mkpath(folder));
      // Only inputs are copied, never results. The model file need not exist before the kriging
      // row saves it, hence the check; copying it anew for each row gives the command the model as
      // it is now.
      for (const QString& f : {kSamples, kValidation, QStringLiteral("semivar_out.dat")})
        if (dir.exists(f)) QVERIFY(QFile::copy(dir.path(f), folder + "/" + f));
      const QByteArray out = runInShell(command, folder);
      QVERIFY2(!out.startsWith("(failed") && !out.startsWith("(did not"),
               qPrintable(QStringLiteral("%1: %2 %3").arg(r.name, command, QString::fromUtf8(out))));
      const QByteArray shown = r.shown();
      // Figures that show no text return an empty array, and for them the written files alone
      // decide.
      if (!shown.isEmpty()) {
        // The window shows the text the command prints (a text area drops the last line break).
        QByteArray printed = out;
        // For example, "a\nb\n" printed against "a\nb" in a text area loses its last byte. The
        // map's text ends with a line break itself, so nothing is cut there.
        if (printed.endsWith('\n') && !shown.endsWith('\n')) printed.chop(1);
        QVERIFY2(printed == shown, qPrintable(QStringLiteral("%1: %2").arg(r.name, command)));
      }
      for (const QString& f : r.files)
        QVERIFY2(fileBytes(folder + "/" + f) == fileBytes(dir.path(f)),
                 qPrintable(QStringLiteral("%1: %2 differs (%3)").arg(r.name, f, command)));
    }
  }

  // A study saved by the window and replayed by the batch tool gives the window's grids and texts.
  void aSavedStudyReplaysAsTheWindowRan() {
    WorkDir dir;
    dir.write(kSamples, exampleBytes(QStringLiteral("meuse.csv")));
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(kSamples, script), -1);
    st().w_nlags->setValue(10);
    QVERIFY(testing::runToEnd(app::updatewvarfit));
    app::savesemivar();
    // These settings are moved from their initial values so that one missing from the saved study
    // would show as a difference in the grids or the text.
    st().entrybbxmin->setText(QStringLiteral("178700"));
    st().entryresx->setText(QStringLiteral("60"));
    st().entryresy->setText(QStringLiteral("70"));
    st().entrynpts->setText(QStringLiteral("8"));
    st().entryazmtangle->setText(QStringLiteral("40"));
    st().entryazmtfactor->setText(QStringLiteral("1.8"));
    QVERIFY(testing::runToEnd(app::idw));
    QVERIFY(testing::runToEnd(app::ordkrig));
    QVERIFY(testing::runToEnd(app::crossvalid));
    const QByteArray crossText = window(QStringLiteral("resultWindow"), QStringLiteral("OK Cross Validation"))
                                     ->findChild<QPlainTextEdit*>()
                                     ->toPlainText()
                                     .toUtf8();
    // The name has to be waiting in the script when savestudy asks where to save.
    script.saves.push_back(dir.path(QStringLiteral("afternoon.json")));
    QVERIFY(app::guarded(app::savestudy));
    QVERIFY(dir.exists(QStringLiteral("afternoon.json")));

    QTemporaryDir run;
    // The model file is left out on purpose of this copy: the replay has to get the model from the
    // study and write semivar_out.dat itself, which is compared below.
    for (const QString& f : {kSamples, QStringLiteral("afternoon.json")})
      QVERIFY(QFile::copy(dir.path(f), run.filePath(f)));
    const QByteArray out =
        runInShell(QStringLiteral("tarvolin-batch run afternoon.json idw krige crossvalidate"), run.path());
    QVERIFY2(!out.startsWith("(failed"), out.constData());
    for (const QString& f : {QStringLiteral("semivar_out.dat"), QStringLiteral("grid_idw.grx"),
                             QStringLiteral("grid_ok_est.grx"), QStringLiteral("grid_ok_std.grx")})
      QVERIFY2(fileBytes(run.filePath(f)) == fileBytes(dir.path(f)), qPrintable(f + " differs"));
    // The operations' outputs one after another, the cross-validation's text last.
    QByteArray printed = out;
    if (printed.endsWith('\n') && !crossText.endsWith('\n')) printed.chop(1);
    // The text can only be matched at the end, because the lines of idw and krige come before it;
    // the check after this one shows that idw's line came first.
    QVERIFY2(printed.endsWith(crossText), out.constData());
    QVERIFY(printed.startsWith("grid_idw.grx: "));
  }

  // Options left at their initial values are left out; the copy tells what model file it reads.
  void theCommandHoldsOnlyChangedOptions() {
    WorkDir dir;
    dir.write(kSamples, exampleBytes(QStringLiteral("meuse.csv")));
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(kSamples, script), -1);
    QVERIFY(testing::runToEnd(app::samplestatistics));
    // An exact comparison, not a search for parts, so a single option too many fails.
    QCOMPARE(copyFromWindow(window(QStringLiteral("statisticsWindow"))),
             QStringLiteral("tarvolin-batch stats 'it'\\''s my samples.csv'"));
    QVERIFY(testing::runToEnd(app::calcvariogexp));
    QCOMPARE(copyFromWindow(st().wprintvarexp),
             QStringLiteral("tarvolin-batch variogram 'it'\\''s my samples.csv'"));

    app::savesemivar();
    QVERIFY(testing::runToEnd(app::crossvalid));
    QWidget* w = window(QStringLiteral("resultWindow"), QStringLiteral("OK Cross Validation"));
    QString said;
    QCOMPARE(copyFromWindow(w, &said),
             QStringLiteral("tarvolin-batch crossvalidate 'it'\\''s my samples.csv'"));
    // The model file has not changed between the run and the copy, so the command would read the
    // same model.
    QVERIFY2(said.contains(QStringLiteral("as this result did")), qPrintable(said));
    // A model saved since: the copy says the command reads the file as it is now.
    st().w_ne->setValue(st().w_ne->slider().highest());
    // Overwrites semivar_out.dat without running the cross-validation again, so the open window
    // now shows a result of the older model.
    app::savesemivar();
    copyFromWindow(w, &said);
    QVERIFY2(said.contains(QStringLiteral("has changed since this result")), qPrintable(said));
  }
};

// QTEST_MAIN supplies a main function with a QApplication, which the windows and the clipboard
// need. The moc file is included below because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(CopyCommandTest)
#include "copycommand_test.moc"
