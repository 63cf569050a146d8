// The desktop program's command line and the start-up it chooses: a sample file given skips the
// file dialog, and --in-sample-folder moves the work into the sample file's folder.
#include <QDir>
#include <QtTest>

#include "app/commandline.h"
#include "app/lifecycle.h"
#include "app/state.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::app::CommandLine;
using tarvolin::testing::WorkDir;

// addColumn and QFETCH carry values in a QVariant, which needs the enum declared as a metatype.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

// Starts as main() does after reading the command line; the dialogs answer from `script`.
int start(const app::StartOptions& options, ui::DialogScript& script) {
  // The state is cleared and the script installed before startup, because startup itself may open
  // the file dialog or an error box.
  app::resetState();
  ui::setDialogScript(&script);
  // startup gives an exit code when the start failed and nothing when the program is up. The
  // latter becomes -1 here, so a failure with code 1 stays 1 and the two cannot be mixed up.
  const std::optional<int> failed = app::startup(options);
  QApplication::processEvents();
  return failed ? *failed : -1;
}

// Looks through every box recorded so far, not just the last, so a file dialog followed by an
// error box is still found.
bool shownFileDialog(const ui::DialogScript& script) {
  for (const ui::ShownBox& b : script.shown)
    if (b.kind == ui::ShownBox::FileDialog) return true;
  return false;
}

}  // namespace

// Two data-driven tests and one plain one: the first parses arguments without starting anything,
// the others go through start() in a work folder and look at what was written, shown and left
// behind.
class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this after each data row as well, so no row begins with the window of the row
  // before.
  void cleanup() { testing::stopProgram(); }

  // Each row streams its values in the order of the columns and with their types. For rows that
  // expect Refuse the last three values are placeholders, since the test returns before comparing
  // them.
  void theCommandLineIsRead_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("samples");
    QTest::addColumn<bool>("inSampleFolder");
    QTest::addColumn<QString>("study");
    using A = CommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << A::Run << QString() << false << QString();
    QTest::newRow("a file") << QStringList{"a.csv"} << A::Run << "a.csv" << false << QString();
    QTest::newRow("folder flag") << QStringList{"--in-sample-folder", "d/a.csv"} << A::Run << "d/a.csv"
                                 << true << QString();
    QTest::newRow("flag alone") << QStringList{"--in-sample-folder"} << A::Run << QString() << true
                                << QString();
    // After "--" a name that starts with a dash is a file, not an option.
    QTest::newRow("file named -x") << QStringList{"--", "-x.csv"} << A::Run << "-x.csv" << false << QString();
    // Help wins over the unknown option before it, and the file given first is dropped too:
    // samples is expected empty.
    QTest::newRow("help wins") << QStringList{"a.csv", "--bogus", "--help"} << A::Help << QString() << false
                               << QString();
    QTest::newRow("-h") << QStringList{"-h"} << A::Help << QString() << false << QString();
    QTest::newRow("version") << QStringList{"b.csv", "--version"} << A::Version << QString() << false
                             << QString();
    QTest::newRow("--help as a file")
        << QStringList{"--", "--help"} << A::Run << "--help" << false << QString();
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.csv"} << A::Refuse << QString() << false
                                    << QString();
    QTest::newRow("two files") << QStringList{"a.csv", "b.csv"} << A::Refuse << QString() << false
                               << QString();
    QTest::newRow("study") << QStringList{"a.csv", "--study", "s.json"} << A::Run << "a.csv" << false
                           << "s.json";
    QTest::newRow("study first, no file")
        << QStringList{"--study", "s.json"} << A::Run << QString() << false << "s.json";
    // The form with "=" is one argument, so a space in the file name stays part of it.
    QTest::newRow("study=") << QStringList{"--study=my s.json", "--in-sample-folder", "a.csv"} << A::Run
                            << "a.csv" << true << "my s.json";
    // The argument right after --study is taken as its value even with a leading dash; it is not
    // refused as an unknown option.
    QTest::newRow("study named -x") << QStringList{"--study", "-x.json"} << A::Run << QString() << false
                                    << "-x.json";
    // Behind "--" even --study loses its meaning and becomes the sample file.
    QTest::newRow("study after --") << QStringList{"--", "--study"} << A::Run << "--study" << false
                                    << QString();
    QTest::newRow("study without file")
        << QStringList{"a.csv", "--study"} << A::Refuse << QString() << false << QString();
    // An empty value after "=" counts as a missing study file and is refused, although the sample
    // file itself is fine.
    QTest::newRow("study= empty") << QStringList{"--study=", "a.csv"} << A::Refuse << QString() << false
                                  << QString();
    // The two spellings of the option count together, so one of each is already one too many.
    QTest::newRow("two studies") << QStringList{"--study", "s.json", "--study=t.json"} << A::Refuse
                                 << QString() << false << QString();
  }
  void theCommandLineIsRead() {
    QFETCH(QStringList, args);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, samples);
    QFETCH(bool, inSampleFolder);
    QFETCH(QString, study);
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    const CommandLine c = app::parseCommandLine(argv);
    QCOMPARE(c.action, action);
    // A refusal must come with some message; its wording is left open here, and the options are
    // not looked at.
    if (action == CommandLine::Action::Refuse) {
      QVERIFY(!c.error.empty());
      return;
    }
    // value_or("") turns an option that was not given into an empty string, which is why the rows
    // write QString() for it.
    QCOMPARE(QString::fromStdString(c.options.samples.value_or("")), samples);
    QCOMPARE(c.options.inSampleFolder, inSampleFolder);
    QCOMPARE(QString::fromStdString(c.options.study.value_or("")), study);
  }

  // The files go to the current folder, or with --in-sample-folder beside the samples, whether
  // the file was given or chosen in the start-up dialog.
  void theFilesGoWhereTheStartAsks_data() {
    QTest::addColumn<bool>("given");
    QTest::addColumn<bool>("inSampleFolder");
    QTest::newRow("given") << true << false;
    QTest::newRow("given, in its folder") << true << true;
    QTest::newRow("chosen, in its folder") << false << true;
  }
  void theFilesGoWhereTheStartAsks() {
    QFETCH(bool, given);
    QFETCH(bool, inSampleFolder);
    WorkDir dir;
    // The subfolder has to exist before the sample file is written into it.
    QVERIFY(QDir(dir.path({})).mkdir(QStringLiteral("survey")));
    const QString samples = dir.write(QStringLiteral("survey/s.csv"), testing::squareSamples());
    ui::DialogScript script;
    app::StartOptions options;
    options.inSampleFolder = inSampleFolder;
    // A given path as typed in a shell, relative to the current folder.
    if (given)
      options.samples = "survey/s.csv";
    else
      script.files.push_back(samples);
    QCOMPARE(start(options, script), -1);
    // The dialog must appear exactly when no file was given on the command line.
    QCOMPARE(shownFileDialog(script), !given);
    QVERIFY(script.errorTexts().isEmpty());
    // pts_varexp.dat is written during the start, so the place where it turns up shows which
    // folder the work went to. Checking the other place as well rules out a copy in both.
    const QString written =
        inSampleFolder ? QStringLiteral("survey/pts_varexp.dat") : QStringLiteral("pts_varexp.dat");
    const QString notWritten =
        inSampleFolder ? QStringLiteral("pts_varexp.dat") : QStringLiteral("survey/pts_varexp.dat");
    QVERIFY(dir.exists(written));
    QVERIFY(!dir.exists(notWritten));
    // The samples stay readable from the new folder (the prediction panel rereads them).
    QVERIFY(QFile::exists(QString::fromStdString(app::state().study.filename)));
  }

  // The sample folder is asked for on purpose: the start must fail with 1, leave no main window
  // and show one error, and the current folder must still be the one it began in.
  void aGivenFileThatIsMissingEndsTheStartWithoutTheDialog() {
    WorkDir dir;
    ui::DialogScript script;
    app::StartOptions options;
    options.samples = "nothere.csv";
    options.inSampleFolder = true;
    QCOMPARE(start(options, script), 1);
    QVERIFY(!shownFileDialog(script));
    QCOMPARE(script.errorTexts(), QStringList{QStringLiteral("Could not read csv file of samples")});
    QVERIFY(!app::state().master);
    // Both sides are canonical paths, so a temporary folder reached through a symbolic link still
    // compares equal.
    QCOMPARE(QDir::currentPath(), QDir(dir.path({})).canonicalPath());
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
