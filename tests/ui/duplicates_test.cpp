// "Duplicates": samples that share a place are reported in the status line, and the box beside
// "Sample File..." decides what the operations read.
#include <QComboBox>
#include <QLabel>
#include <QtTest>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/state.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

// Meuse with two more samples at the place of line 3 (lines 157 and 158).
QByteArray meuseWithDuplicates() {
  QFile f(testing::example(QStringLiteral("meuse.csv")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray text = f.readAll();
  if (!text.endsWith('\n')) text += '\n';
  return text + "181025,333558,1500,90\n181025,333558,1200,70\n";
}

void choose(Duplicates mode) {
  st().comboboxDuplicates->setCurrentIndex(static_cast<int>(mode));
  QVERIFY(app::guarded([mode] { app::choseduplicates(static_cast<int>(mode)); }));
}

}  // namespace

class DuplicatesTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { testing::stopProgram(); }

  void theBoxRereadsTheSamplesAndTheStatusLineSaysWhy() {
    WorkDir dir;
    const QString file = dir.write(QStringLiteral("dup.csv"), meuseWithDuplicates());
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(file, script), -1);
    QCOMPARE(st().study.listsamp.size(), std::size_t{157});
    QCOMPARE(st().comboboxDuplicates->currentText(), QStringLiteral("Keep"));
    const QString kept = st().statusline->text();
    QVERIFY2(kept.startsWith(QStringLiteral(
                 "Duplicates: 1 location holds more than one sample (first at lines 3 and 157)")),
             qPrintable(kept));
    QVERIFY2(kept.contains(QStringLiteral("\"Duplicates\" box")), qPrintable(kept));  // the window's words
    QVERIFY(!kept.contains(QStringLiteral("--duplicates")));

    // Mean: one sample at the place, with the mean of the three; the semivariogram is run again.
    QFile::remove(dir.path(QStringLiteral("pts_varexp.dat")));
    choose(Duplicates::Mean);
    QCOMPARE(st().study.listsamp.size(), std::size_t{155});
    QCOMPARE(st().study.table.columns[2][1], (1141.0 + 1500.0 + 1200.0) / 3.0);
    QVERIFY(st().statusline->text().contains(QStringLiteral("mean of their values")));
    QVERIFY(dir.exists(QStringLiteral("pts_varexp.dat")));
    QCOMPARE(app::readPredictionSettings().sampleOptions.duplicates, Duplicates::Mean);

    // Refuse: an error box naming the place, and nothing changes.
    const qsizetype errors = script.errorTexts().size();
    st().comboboxDuplicates->setCurrentIndex(static_cast<int>(Duplicates::Refuse));
    app::guarded([] { app::choseduplicates(static_cast<int>(Duplicates::Refuse)); });
    QCOMPARE(script.errorTexts().size(), errors + 1);
    QVERIFY(script.errorTexts().last().contains(QStringLiteral("lines 3 and 157")));
    QCOMPARE(st().comboboxDuplicates->currentText(), QStringLiteral("Mean"));
    QCOMPARE(st().study.listsamp.size(), std::size_t{155});
    QCOMPARE(app::readPredictionSettings().sampleOptions.duplicates, Duplicates::Mean);

    // First: the first sample in file order; back to Keep: every sample again.
    choose(Duplicates::First);
    QCOMPARE(st().study.table.columns[2][1], 1141.0);
    QCOMPARE(st().study.listsamp.size(), std::size_t{155});
    choose(Duplicates::Keep);
    QCOMPARE(st().study.listsamp.size(), std::size_t{157});
    QCOMPARE(st().statusline->text(), kept);
  }

  // A file without duplicates leaves the status line empty.
  void noDuplicatesNoNote() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    QVERIFY(st().statusline->text().isEmpty());
  }
};

QTEST_MAIN(DuplicatesTest)
#include "duplicates_test.moc"
