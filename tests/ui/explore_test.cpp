// The exploratory windows: statistics, histogram, the sample map with its hover label, and the
// 3-D scatter where no OpenGL is offered.
#include "app/explore.h"

#include <fmt/format.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "app/guard.h"
#include "app/state.h"
#include "explore/statistics.h"
#include "platform/figure/figure.h"
#include "platform/figure/scatter3d.h"
#include "ui/support.h"

using namespace tarvolin;
using namespace tarvolin::figure;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

// The button is found by object name under the main window. A failed QVERIFY leaves only this
// helper: the calling test is marked as failed but runs on to its next line.
void press(const char* button) {
  auto* b = st().master->findChild<QPushButton*>(QString::fromLatin1(button));
  QVERIFY(b);
  QTest::mouseClick(b, Qt::LeftButton);
}

// n samples on a grid 10 apart, z1 = 1 .. n (or `constant` for all).
QByteArray gridSamples(int n, double constant = NAN) {
  std::string csv = "x,y,z\n";
  // The points run along x first, eight to a row: i = 9 gives x 10, y 10, z 10. NaN stands for "no
  // constant given" and is tested with isnan, since NaN compares unequal even to itself.
  for (int i = 0; i < n; ++i)
    csv += fmt::format("{},{},{}\n", i % 8 * 10, i / 8 * 10, std::isnan(constant) ? i + 1.0 : constant);
  return QByteArray::fromStdString(csv);
}

// Returns the first element of that kind as a reference into `d`, so the description must outlive
// the reference.
const ElementInfo& element(const FigureInfo& d, ElementKind kind) {
  for (const ElementInfo& e : d.elements)
    if (e.kind == kind) return e;
  throw std::runtime_error("no such element");
}

void saveBeside(const Figure& f, const char* name) {
  f.save((QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name)).toStdString());
}

}  // namespace

// Runs the program's exploratory commands end to end: each test writes a CSV file, starts the
// program on it and triggers one command, mostly by its button. The result is then read back from
// the statistics window or from a figure with a fixed number: 2 for the sample map, 3 for the 3-D
// scatter, 4 for the histogram. Pressing twice shows that a redraw replaces the earlier content.
class ExploreTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs after each test, also when a QVERIFY has left it early. The program was started with
  // script_ and its errors turn up there, so it is stopped before the script is emptied.
  void cleanup() {
    testing::stopProgram();
    script_ = {};
  }

  void statisticsShowsTheSummaryText() {
    WorkDir dir;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script_),
             -1);
    press("Statistics");
    auto* window = st().master->findChild<QWidget*>(QStringLiteral("statisticsWindow"));
    QVERIFY(window && window->isVisible());
    auto* text = window->findChild<QPlainTextEdit*>();
    // The expected text is computed from the table the program loaded, so this checks that the
    // window shows it unchanged, not the figures in it.
    QCOMPARE(text->toPlainText(),
             QString::fromStdString(sampleStatisticsText(st().study.table, st().study.filename)));
    // The whole text shows: its 32 lines fit the text area.
    QVERIFY(text->height() >= text->fontMetrics().lineSpacing() * 32);
  }

  void histogramOfFortyValues() {
    WorkDir dir;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), gridSamples(40)), script_), -1);
    press("Histogram");
    press("Histogram");  // drawn afresh, not over the first
    Figure f = select(4);
    const FigureInfo d = f.describe();
    QVERIFY(f.window()->isVisible());
    QCOMPARE(d.style, std::string("ggplot"));
    // The bars and the curve. Had the second press drawn over the first, there would be four
    // elements.
    QCOMPARE(d.elements.size(), std::size_t{2});
    // 20 bins 1.95 wide from 1 to 40: two values each, the last including 40.
    const ElementInfo& bars = element(d, ElementKind::Bars);
    QCOMPARE(bars.color, colorHex("royalblue"));
    // Bars take 80% of the bin width: 0.8 x 1.95 = 1.56.
    QCOMPARE(bars.size, 0.8 * 39 / 20);
    QCOMPARE(bars.y, std::vector<double>(20, 2.0));
    // Bars are placed by their centres, half a bin (0.975) inside the range: the first at 1.975,
    // the last at 39.025.
    QCOMPARE(bars.x.front(), 1 + 39 / 40.0);
    QCOMPARE(bars.x.back(), 40 - 39 / 40.0);
    // The normal curve scaled by n times the bin width, on the bars' scale: it peaks at
    // 40 x 1.95 x phi(mean), about 2.67 (the bars are 2 high).
    const ElementInfo& curve = element(d, ElementKind::Line);
    QCOMPARE(curve.color, colorHex("red"));
    QCOMPARE(curve.dash, std::string("--"));
    QCOMPARE(curve.x.size(), std::size_t{406});
    QCOMPARE(curve.x.front(), 1.0);
    QCOMPARE(curve.x.back(), 40.0);
    const double peak = *std::max_element(curve.y.begin(), curve.y.end());
    // The tolerance is narrow enough to tell the two standard deviations apart: dividing by n - 1
    // gives a peak near 2.662, within 0.005 of the expected 2.664, while dividing by n gives about
    // 2.696.
    QVERIFY2(std::fabs(peak - 1.3664 * 39 / 20) < 0.005, qPrintable(QString::number(peak)));
    QCOMPARE(d.xLabel, std::string("value"));
    QCOMPARE(d.yLabel, std::string("number of samples"));
    saveBeside(f, "histogram.png");
  }

  void histogramOfEqualValuesIsRefused() {
    WorkDir dir;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), gridSamples(12, 7.0)), script_), -1);
    // Called directly instead of through the button, because the return value of guarded shows the
    // refusal; the message arrives in script_.
    QVERIFY(!app::guarded(app::sampleshistogram));
    QVERIFY2(script_.errorTexts().back().startsWith(QStringLiteral("All values of z1 are equal")),
             qPrintable(script_.errorTexts().back()));
    // The open figures are listed instead of calling select(4), which would itself open the
    // window. The refusal must leave no empty histogram behind.
    const std::vector<int> open = openFigures();
    QVERIFY(std::find(open.begin(), open.end(), 4) == open.end());
  }

  void sampleMapNamesTheFirstSampleUnderThePointer() {
    WorkDir dir;
    // The centre sample (50, 50, 15) comes again later in the file with another value.
    const QByteArray samples = testing::squareSamples() + "50,50,99\n";
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), samples), script_), -1);
    press("Plot Data 2D");
    press("Plot Data 2D");  // drawn afresh: one scatter, one label, one hover handler
    Figure f = select(2);
    const FigureInfo d = f.describe();
    QCOMPARE(d.style, std::string("default"));
    QCOMPARE(d.title, std::string("Data Spatial Distribution - 12 Samples"));
    QCOMPARE(d.xLabel, std::string("E-W Coordinates"));
    QCOMPARE(d.yLabel, std::string("N-S Coordinates"));
    QCOMPARE(d.xTickLabelSize, 8.0);
    QCOMPARE(d.yTickLabelSize, 7.0);
    QVERIFY(d.colorBar);
    QCOMPARE(d.colorBarMap, std::string("rainbow"));
    QCOMPARE(d.motionHandlers, std::vector<std::string>{"hover"});
    QCOMPARE(d.elements.size(), std::size_t{2});
    const ElementInfo& points = element(d, ElementKind::Scatter);
    QCOMPARE(points.marker, std::string("*"));
    QCOMPARE(points.size, 10.0);
    QCOMPARE(points.colormap, std::string("rainbow"));
    // The appended sample comes last, so the scatter keeps the file's order, on which "first
    // sample" depends.
    QCOMPARE(points.values.back(), 99.0);
    const ElementInfo& label = element(d, ElementKind::Annotation);
    // The label is made once, hidden and without text; hovering then fills it in, moves it and
    // shows it.
    QVERIFY(!label.visible);
    QCOMPARE(label.text, std::string());
    QVERIFY(label.offsetPoints);
    QCOMPARE(label.textAt.x, -20.0);
    QCOMPARE(label.textAt.y, 20.0);
    QCOMPARE(label.boxStyle, std::string("round"));
    QCOMPARE(label.color, colorHex("w"));
    QCOMPARE(label.arrow, std::string("->"));

    // The lambda returns a copy, as the description it reads from is gone once the call ends.
    auto labelNow = [&] { return element(f.describe(), ElementKind::Annotation); };
    // Two samples lie here, 15 and the appended 99. The one earlier in the file wins, hence
    // "15.00".
    f.sendMotion({50, 50});
    ElementInfo shown = labelNow();
    QVERIFY(shown.visible);
    QCOMPARE(shown.text, std::string("15.00"));
    QCOMPARE(shown.alpha, 0.4);
    QCOMPARE(shown.x, std::vector<double>{50});
    QCOMPARE(shown.y, std::vector<double>{50});
    saveBeside(f, "sample_map.png");

    f.sendMotionOutside();  // outside the plot area: as it was
    QVERIFY(labelNow().visible);
    f.sendMotion({40, 80});  // over no sample: hidden
    QVERIFY(!labelNow().visible);
    f.sendMotionOutside();
    QVERIFY(!labelNow().visible);
    // The hidden label comes back with another sample's value.
    f.sendMotion({100, 0});
    QCOMPARE(labelNow().text, std::string("14.00"));
  }

  void scatter3DWithoutOpenGLSaysSo() {
    WorkDir dir;
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("s.csv"), testing::squareSamples()), script_),
             -1);
    press("Plot Data 3D");
    const Scatter3DInfo d = describeScatter3D(3);
    // The window opens all the same, with a message in place of the plot, and the samples are
    // still counted. This needs a display on which OpenGL is not usable.
    QVERIFY(d.open);
    QVERIFY(!d.openGL);
    QVERIFY(!d.message.empty());
    QCOMPARE(d.points, std::size_t{11});
  }

 private:
  // A member and not a local of each test, so that it still exists when cleanup stops the program.
  ui::DialogScript script_;
};

QTEST_MAIN(ExploreTest)
#include "explore_test.moc"
