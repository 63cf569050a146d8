// What figures draw: elements as introspected, limits, hit-testing, blank cells, rendering and
// saving.
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <cmath>
#include <limits>

#include "platform/errors.h"
#include "platform/figure/colors.h"
#include "platform/figure/figure.h"

using namespace tarvolin::figure;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The event a motion at `p` delivers to the figure's handlers.
Event motionAt(Figure& f, Point p) {
  Event seen;
  // The handler runs inside sendMotion, so `seen` is filled before it is returned.
  f.connect(EventKind::Motion, "probe", [&](const Event& e) { seen = e; });
  f.sendMotion(p);
  return seen;
}

// Grabs the canvas as the widget paints itself, in the widget's own coordinates, so that an
// event's pixel position can be looked up in the image. RGB32 has no transparency, which lets
// colours be compared exactly.
QImage canvasImage(Figure& f) {
  QWidget* canvas = f.window()->findChild<QWidget*>("canvas");
  return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage& img, const std::function<bool(QColor)>& match) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += match(img.pixelColor(x, y));
  return n;
}

}  // namespace

// Tests the figure library on its own, without the program around it. Each drawing test selects a
// numbered figure, draws on it, and checks what describe() reports, which points an event hits, or
// the pixels of the canvas and of saved files. Figures, the style and the save dialogs are shared
// by the whole process, so cleanup puts them back between tests.
class FigureDrawTest : public QObject {
  Q_OBJECT
 private slots:
  // The tests use the same figure numbers again, so windows must be gone before the next one
  // starts. The style and the dialogs would otherwise carry over, and the dialog callbacks refer
  // to locals of the test that has just ended.
  void cleanup() {
    closeAll();
    // Qt leaves deferred deletions waiting until the event loop runs, unless they are asked for by
    // type as here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    useStyle("default");
    setSaveDialogs({});
  }

  void namedColoursAndColourMaps() {
    // "g" is the same dark green as "green", #008000, not full green. A hex colour comes back in
    // lower case: "#12abEF" as "#12abef".
    const std::pair<const char*, const char*> colours[] = {
        {"royalblue", "#4169e1"}, {"maroon", "#800000"}, {"pink", "#ffc0cb"},       {"red", "#ff0000"},
        {"green", "#008000"},     {"blue", "#0000ff"},   {"darkorange", "#ff8c00"}, {"black", "#000000"},
        {"white", "#ffffff"},     {"r", "#ff0000"},      {"g", "#008000"},          {"b", "#0000ff"},
        {"k", "#000000"},         {"w", "#ffffff"},      {"", "#1f77b4"},           {"#12abEF", "#12abef"}};
    for (const auto& [text, hex] : colours) QCOMPARE(colorHex(text), std::string(hex));
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, colorHex("notacolour"));

    struct MapCase {
      const char* map;
      double v;
      QRgb rgb;
    };
    // The last two cases lie outside the range 0 to 1 and take the colour of the nearer end.
    const MapCase maps[] = {{"jet", 0, qRgb(0, 0, 127)},       {"jet", 1, qRgb(127, 0, 0)},
                            {"rainbow", 0, qRgb(127, 0, 255)}, {"rainbow", 1, qRgb(255, 0, 0)},
                            {"Blues", 0, qRgb(247, 251, 255)}, {"Blues", 1, qRgb(8, 48, 107)},
                            {"jet", -5, qRgb(0, 0, 127)},      {"jet", 7, qRgb(127, 0, 0)}};
    for (const MapCase& c : maps) QCOMPARE(Colormap(c.map).map(c.v, 0, 1), c.rgb);
    // NaN maps to full transparency, which is what lets the panel show through missing cells. The
    // next check covers a range of no width, where scaling by (v - min) / (max - min) would be 0 /
    // 0; the first table entry is used.
    QCOMPARE(qAlpha(Colormap("jet").map(kNaN, 0, 1)), 0);
    QCOMPARE(Colormap("jet").map(3, 3, 3), Colormap("jet").table()[0]);  // an even range
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, Colormap("viridis"));
  }

  void aChartIsDescribedAsDrawn() {
    useStyle("ggplot");
    Figure f = select(1);
    f.clear();
    const std::vector<double> lag{10, 20, 30}, gamma{0.4, 0.8, 0.9};
    // Elements are described in the order they are drawn, so the checks below rely on index 0 for
    // the points, 1 for the level line and 2 for the model curve.
    f.scatter(lag, gamma, {.marker = ".", .size = 30, .color = "k"});
    f.plot(std::vector<double>{0, 40}, std::vector<double>{0.85, 0.85}, {.color = "maroon", .dash = "--"});
    f.plot(lag, gamma, {.color = "red", .dash = "--", .label = "Spherical"});
    f.legend({.position = "lower right", .shadow = true, .fontSize = "small"});
    f.setTitle("Semivariogram Analysis");
    f.setXLabel("Distance");
    f.setYLabel("Semivariogram");
    f.setXLim(0, 44);
    f.setYLim(0, 0.99);
    f.setTickLabelSize(Axis::X, 8);
    f.setTickLabelSize(Axis::Y, 7);

    const FigureInfo d = f.describe();
    QCOMPARE(d.windowTitle, std::string("Figure 1"));
    QCOMPARE(d.style, std::string("ggplot"));
    QCOMPARE(d.title, std::string("Semivariogram Analysis"));
    QCOMPARE(d.xLabel, std::string("Distance"));
    QCOMPARE(d.yLabel, std::string("Semivariogram"));
    QCOMPARE(d.xMax, 44.0);
    QCOMPARE(d.yMax, 0.99);
    QCOMPARE(d.xTickLabelSize, 8.0);
    QCOMPARE(d.yTickLabelSize, 7.0);
    QVERIFY(d.legendShown && d.legendShadow);
    QCOMPARE(d.legendPosition, std::string("lower right"));
    // The named size "small" is resolved to points, about 8.33, hence the tolerance.
    QVERIFY(qAbs(d.legendFontSize - 8.33) < 0.01);
    // The points and the level line were given no label, so they stay out of the legend.
    QCOMPARE(d.legendLabels, std::vector<std::string>{"Spherical"});
    QCOMPARE(d.elements.size(), std::size_t{3});
    const ElementInfo& points = d.elements[0];
    QCOMPARE(points.kind, ElementKind::Scatter);
    QCOMPARE(points.marker, std::string("."));
    QCOMPARE(points.size, 30.0);
    QCOMPARE(points.color, std::string("#000000"));
    QCOMPARE(points.x, lag);
    const ElementInfo& variance = d.elements[1];
    QCOMPARE(variance.kind, ElementKind::Line);
    QCOMPARE(variance.color, colorHex("maroon"));
    QCOMPARE(variance.dash, std::string("--"));
    QCOMPARE(d.elements[2].label, std::string("Spherical"));

    // The handle stays usable after a clear. Titles, legend and elements go, and the limits set
    // above fall back to 0 to 1.
    f.clear();
    const FigureInfo cleared = f.describe();
    QVERIFY(cleared.elements.empty() && cleared.title.empty() && cleared.xLabel.empty());
    QVERIFY(!cleared.legendShown && !cleared.colorBar);
    QCOMPARE(cleared.xMin, 0.0);
    QCOMPARE(cleared.xMax, 1.0);
  }

  void limitsFitTheDataUnlessSet() {
    // One drawing and the limits describe() should report for it.
    struct Case {
      const char* name;
      std::function<void(Figure&)> draw;
      double xMin, xMax, yMin, yMax;
    };
    // Bars are 0.8 wide by default, so these reach from 0.6 to 3.4; 5% of 2.8 is 0.14, giving 0.46
    // to 3.54. In y only the top gets a margin, 4 + 0.2 = 4.2, as the bars' foot stays on 0.
    const std::vector<double> c{1, 2, 3}, h{2, 4, 3};
    const std::vector<double> cells{1, 2, 3, 4};
    // A single point has no extent to take 5% of, so its range is widened first. At 2 it becomes
    // 1.9 to 2.1, and the margin of 0.01 makes that 1.89 to 2.11. At 0 there is no value to scale
    // by, so 0.05 is used on each side, then 0.005 more. Equal limits set by the caller are
    // widened too, 3 by 5% to 2.85 and 3.15, but get no further margin.
    const Case cases[] = {
        {"nothing", [](Figure&) {}, 0, 1, 0, 1},
        {"scatter: 5% margins",
         [](Figure& f) {
           // 5% of the extent on each side: 0.5 of 10 in x, 0.25 of 5 in y.
           f.scatter(std::vector<double>{0, 10}, std::vector<double>{0, 5});
         },
         -0.5, 10.5, -0.25, 5.25},
        {"bars stand on 0", [&](Figure& f) { f.bar(c, h); }, 0.46, 3.54, 0, 4.2},
        {"an image ends at its edges",
         [&](Figure& f) {
           f.image(cells, 2, 2, {-5, 5, 0, 2});
         },
         -5, 5, 0, 2},
        {"a point beyond an image",
         [&](Figure& f) {
           // The margin is added only where a point sets the limit: x spans -5 to 7, so the right
           // side gains 5% of 12, 0.6, while the left stays at the image's edge.
           f.image(cells, 2, 2, {-5, 5, 0, 2});
           f.scatter(std::vector<double>{7}, std::vector<double>{1});
         },
         -5, 7.6, 0, 2},
        {"one point", [](Figure& f) { f.scatter(std::vector<double>{2}, std::vector<double>{0}); }, 1.89,
         2.11, -0.055, 0.055},
        {"set limits, one reversed",
         [](Figure& f) {
           f.scatter(std::vector<double>{0, 10}, std::vector<double>{0, 5});
           f.setXLim(0, 20);
           // Reversed limits are kept in the order given, not swapped, so the axis runs downwards.
           f.setYLim(0, -1100);
         },
         0, 20, 0, -1100},
        {"equal limits widen", [](Figure& f) { f.setXLim(3, 3); }, 2.85, 3.15, 0, 1},
    };
    Figure f = select(1);
    for (const Case& k : cases) {
      // One figure serves all the cases, so limits set in one must not reach the next: the last
      // case expects y back at 0 to 1 after the -1100 before it.
      f.clear();
      k.draw(f);
      const FigureInfo d = f.describe();
      const double got[] = {d.xMin, d.xMax, d.yMin, d.yMax}, want[] = {k.xMin, k.xMax, k.yMin, k.yMax};
      // The index in the failure message counts xMin, xMax, yMin, yMax from 0.
      for (int i = 0; i < 4; ++i)
        QVERIFY2(
            qAbs(got[i] - want[i]) < 1e-9,
            qPrintable(QString("%1: limit %2 is %3, not %4").arg(k.name).arg(i).arg(got[i]).arg(want[i])));
    }
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, f.setXLim(0, kNaN));
  }

  void badInputIsRefusedWithAMessage() {
    Figure f = select(1);
    // Two lengths, for the calls whose arrays do not match each other or the number of cells:
    // `two` is too short for a 2 x 2 image.
    const std::vector<double> one{1}, two{1, 2};
    const std::function<void()> bad[] = {
        [&] { f.scatter(one, two); },
        [&] { f.scatter(one, one, {.marker = "x"}); },
        [&] { f.scatter(one, one, {.values = {1}}); },  // no colour map
        [&] {
          f.scatter(one, one, {.values = {1, 2}, .colormap = "jet"});
        },
        [&] { f.plot(one, one, {.dash = "~"}); },
        [&] { f.plot(one, one, {.color = "blurple"}); },
        [&] { f.image(two, 2, 2, {}); },
        [&] {
          f.image(one, 1, 1, {0, kNaN, 0, 1});
        },
        [&] { f.image(one, 1, 1, {}, {.colormap = "hot"}); },
        [&] { f.legend({.position = "somewhere"}); },
        [&] { f.annotate({.boxStyle = "sawtooth"}); },
        [&] { f.colorBar(); },  // nothing coloured by value yet
        [&] { f.save("figure.gif"); },
        [] { lineFormat("r~"); },
    };
    for (const auto& call : bad) QVERIFY_THROWS_EXCEPTION(tarvolin::Error, call());
    // The figure is not cleared between the calls, so this shows that each refused call was
    // checked before it added anything.
    QVERIFY(f.describe().elements.empty());
  }

  void hitTestingFindsOverlappingPointsInDrawingOrder() {
    Figure f = select(2);
    f.clear();
    // Points 0 and 2 coincide, so a hit at (5, 5) has to report both.
    const std::vector<double> x{5, 2, 5, 8}, y{5, 2, 5, 8};
    // Area 100 square points: 10 points (13.3 pixels at 96 dpi) across, plus the outline.
    Scatter circles =
        f.scatter(x, y, {.marker = "o", .size = 100, .values = {1, 2, 3, 4}, .colormap = "rainbow"});
    Scatter plus = f.scatter(std::vector<double>{2}, std::vector<double>{8}, {.marker = "+", .size = 400});
    // Fixed limits and a shown window give the points settled pixel positions before events are
    // sent.
    f.setXLim(0, 10);
    f.setYLim(0, 10);
    f.show();

    Event e = motionAt(f, {5, 5});
    QCOMPARE(circles.pointsUnder(e), (std::vector<std::size_t>{0, 2}));
    // Marker sizes are in points and events in pixels: at 96 dpi a point is 96 / 72 = 1.33 pixels.
    const double ppp = f.window()->logicalDpiX() / 72.0;
    // Only the pixel position is moved and the data coordinates are left alone, since hits are
    // decided in pixels. At 96 dpi this is 6 pixels from the centre.
    e.pixel.x += 4.5 * ppp;  // inside the marker's radius of 5 points
    QCOMPARE(circles.pointsUnder(e), (std::vector<std::size_t>{0, 2}));
    // Now 6.5 points from the centre in all.
    e.pixel.x += 2 * ppp;  // past its radius and outline
    QVERIFY(circles.pointsUnder(e).empty());
    QCOMPARE(circles.pointsUnder(motionAt(f, {8, 8})), std::vector<std::size_t>{3});
    QVERIFY(circles.pointsUnder(motionAt(f, {3.5, 3.5})).empty());

    // A "+" covers its arms only.
    Event arm = motionAt(f, {2, 8});
    // Area 400 makes the plus 20 points across, so each arm is 10 points long and 8 to the right
    // is still on one.
    arm.pixel.x += 8 * ppp;
    QCOMPARE(plus.pointsUnder(arm), std::vector<std::size_t>{0});
    // At 8 across and 5 down the pointer is inside the marker's square but on neither arm.
    arm.pixel.y += 5 * ppp;
    QVERIFY(plus.pointsUnder(arm).empty());

    f.clear();
    QVERIFY(!circles.alive());
    // A handle whose points were cleared reports no hits, even for an event taken while they were
    // there.
    QVERIFY(circles.pointsUnder(e).empty());
  }

  void missingCellsAreBlank() {
    useStyle("ggplot");  // a grey panel shows through blank cells
    Figure f = select(6);
    f.clear();
    // 2 rows x 3 columns over x 0..30, y 0..20; row 0 is the northern row.
    const std::vector<double> cells{1, kNaN, 3, 4, 5, 6};
    f.image(cells, 2, 3, {0, 30, 0, 20}, {.colormap = "jet"});
    f.colorBar("Estimate");
    f.show();
    const FigureInfo d = f.describe();
    // The missing cell does not count towards the colour range, which runs from 1 to 6, but it
    // stays in the described values as NaN.
    QVERIFY(d.colorBar);
    QCOMPARE(d.colorBarMap, std::string("jet"));
    QCOMPARE(d.colorBarMin, 1.0);
    QCOMPARE(d.colorBarMax, 6.0);
    QVERIFY(std::isnan(d.elements[0].values[1]));

    // Setting FIGURE_SHOTS to a directory keeps the pictures for viewing; the checks do not depend
    // on it.
    if (qEnvironmentVariableIsSet("FIGURE_SHOTS"))
      canvasImage(f).save(qEnvironmentVariable("FIGURE_SHOTS") + "/image.png");
    // The grey of the "ggplot" panel, matched exactly: any colour laid over it would show up as a
    // difference.
    const QColor panel(0xE5, 0xE5, 0xE5);
    // The motion event turns data coordinates into a pixel, which is then read from a fresh grab.
    // Cells are 10 x 10 units, so (12, 17) falls in column 1 of the northern row.
    auto colourAt = [&](Point p) {
      const Event e = motionAt(f, p);
      return canvasImage(f).pixelColor(qRound(e.pixel.x), qRound(e.pixel.y));
    };
    QCOMPARE(colourAt({12, 17}), panel);                                         // row 0, column 1: missing
    QCOMPARE(colourAt({5, 15}), QColor::fromRgb(Colormap("jet").table()[0]));    // the smallest value
    QCOMPARE(colourAt({25, 5}), QColor::fromRgb(Colormap("jet").table()[255]));  // the largest
    // The cell just below the missing one holds 5 and has to be painted.
    QVERIFY(colourAt({12, 7}) != panel);
  }

  void annotationsChangeAfterDrawing() {
    Figure f = select(2);
    f.clear();
    f.setXLim(0, 10);
    f.setYLim(0, 10);
    // The anchor is in data units, while textAt is an offset from it in points, as offsetPoints
    // confirms further down.
    Annotation a = f.annotate({.anchor = {2, 3},
                               .textAt = {-20, 20},
                               .boxStyle = "round",
                               .boxColor = "w",
                               .arrow = "->",
                               .visible = false});
    QVERIFY(a.alive() && !a.visible());
    // Changes made through the handle reach the description without the annotation being added
    // again. The offset, box and arrow keep the values they were created with.
    a.setAnchor({4, 5});
    a.setText("12.50");
    a.setAlpha(0.4);
    a.setVisible(true);
    const FigureInfo d = f.describe();
    const ElementInfo& e = d.elements.at(0);
    QCOMPARE(e.kind, ElementKind::Annotation);
    QCOMPARE(e.text, std::string("12.50"));
    QCOMPARE(e.x, std::vector<double>{4});
    QCOMPARE(e.y, std::vector<double>{5});
    QVERIFY(e.offsetPoints);
    QCOMPARE(e.textAt.x, -20.0);
    QCOMPARE(e.boxStyle, std::string("round"));
    QCOMPARE(e.arrow, std::string("->"));
    QCOMPARE(e.alpha, 0.4);
    QVERIFY(e.visible && a.visible());
    QCOMPARE(a.text(), std::string("12.50"));

    // Closing the window ends its annotations just as a clear does; the handle then reads as
    // hidden and without text.
    f.window()->close();
    a.setText("gone");  // a dead annotation ignores changes
    QVERIFY(!a.alive() && !a.visible() && a.text().empty());
  }

  // Draws a chart much as the program's semivariogram chart looks, checks its pixels and
  // saves it in each format.
  void theWindowReallyRendersAndSaves() {
    useStyle("ggplot");
    Figure f = select(1);
    f.clear();
    std::vector<double> lag, gamma, mx, my;
    for (int i = 1; i <= 12; ++i) {
      lag.push_back(i * 5.0);
      // An exponential model with sill 1 that reaches 95% at distance 40, as 1 - e^-3 = 0.950,
      // with a ripple of at most 0.04 so the points lie off the curve. The lines at 0.95 and 40
      // and the "sill" note below meet at that spot.
      gamma.push_back(1 - std::exp(-3.0 * i * 5 / 40) + 0.04 * std::sin(i));
    }
    for (int k = 1; k <= 80; ++k) {
      mx.push_back(60.0 / 80 * k);
      my.push_back(1 - std::exp(-3.0 * mx.back() / 40));
    }
    f.scatter(lag, gamma, {.marker = ".", .size = 30, .color = "k"});
    f.plot(std::vector<double>{0, 60}, std::vector<double>{0.95, 0.95}, {.color = "maroon", .dash = "--"});
    f.plot(std::vector<double>{40, 40}, std::vector<double>{0, 1.1}, {.color = "pink", .dash = "--"});
    f.plot(mx, my, {.color = "red", .dash = "--", .label = "Exponential"});
    f.legend({.position = "lower right", .shadow = true, .fontSize = "small"});
    f.annotate({.text = "sill",
                .anchor = {40, 0.95},
                .textAt = {-40, -30},
                .boxStyle = "round",
                .boxColor = "w",
                .alpha = 0.4,
                .arrow = "->"});
    f.setTitle("Semivariogram Analysis");
    f.setXLabel("Distance");
    f.setYLabel("Semivariogram");
    f.setXLim(0, 66);
    f.setYLim(0, 1.2);
    f.show();
    // Waits until the window is really on screen, so that what is saved comes from a window that
    // has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(f.window()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString png = dir.filePath("chart.png");
    f.save(png.toStdString());
    const QImage img = QImage(png).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!img.isNull());
    QVERIFY(img.size().width() > 500);
    // The limits leave room for smoothed edges yet keep out the other reddish lines: maroon has
    // red 128, below 200, and pink has green 192, above 60.
    const int red =
        countPixels(img, [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; });
    // At least a third of the image must be bare panel, which fails if the style was not applied
    // or something covers the plot.
    const int panel = countPixels(img, [](QColor c) { return c == QColor(0xE5, 0xE5, 0xE5); });
    // Black points and text pass; maroon, with lightness 64, does not, so the dashed level line
    // cannot stand in for them.
    const int dark = countPixels(img, [](QColor c) { return c.lightness() < 40; });
    QVERIFY2(red > 150, qPrintable(QString("red curve pixels: %1").arg(red)));
    QVERIFY2(panel > img.width() * img.height() / 3, "the grey panel");
    QVERIFY2(dark > 100, "points and text");
    if (qEnvironmentVariableIsSet("FIGURE_SHOTS"))
      img.save(qEnvironmentVariable("FIGURE_SHOTS") + "/chart.png");

    // The format follows the file name's extension. The start of the file is searched instead of
    // compared, because an SVG file may open with an XML declaration before its <svg tag.
    for (const char* name : {"chart.svg", "chart.pdf"}) {
      const QString path = dir.filePath(name);
      f.save(path.toStdString());
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray head = file.read(200);
      QVERIFY2(head.contains(QString(name).endsWith("svg") ? "<svg" : "%PDF"), name);
    }
    // Saving does not create a missing directory; it throws instead.
    QVERIFY_THROWS_EXCEPTION(tarvolin::FileError, f.save(dir.filePath("missing/chart.png").toStdString()));

    // The toolbar's save button asks through the dialog seam.
    std::string suggested, error;
    // The first callback stands in for the file dialog: it receives the suggested name and returns
    // the chosen path. The second receives the message if saving fails. Neither opens a window, so
    // the test never waits for a user.
    setSaveDialogs({[&](QWidget*, const std::string& s) {
                      suggested = s;
                      return dir.filePath("button.pdf").toStdString();
                    },
                    [&](QWidget*, const std::string& m) { error = m; }});
    // trigger() runs the action before it returns, so the results can be checked at once. The
    // suggested name carries the figure's number.
    f.window()->findChild<QAction*>("saveAction")->trigger();
    QCOMPARE(suggested, std::string("Figure_1.png"));
    QVERIFY(QFile::exists(dir.filePath("button.pdf")));
    QVERIFY(error.empty());
    setSaveDialogs({[&](QWidget*, const std::string&) { return dir.filePath("missing/x.svg").toStdString(); },
                    [&](QWidget*, const std::string& m) { error = m; }});
    f.window()->findChild<QAction*>("saveAction")->trigger();
    // From the toolbar a failed save is reported through the message callback, naming the path,
    // where a direct call to save throws.
    QVERIFY(error.find("missing/x.svg") != std::string::npos);
  }
};

QTEST_MAIN(FigureDrawTest)
#include "figure_draw_test.moc"
