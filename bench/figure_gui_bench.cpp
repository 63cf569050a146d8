// The semivariogram chart's redraw, which runs on every pointer motion while the user drags a
// handle line: clear, 100 points, four reference lines, three curves of 80 points, legend,
// titles, limits, and the drawing itself. Baseline: the same chart drawn straight on
// QCustomPlot. Also the hover hit-test over a large sample map, and a kriging map's redraw at
// equal scale against the same map filling its window.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/figure/figure.h"

namespace fig = tarvolin::figure;

namespace {

// Synthetic chart contents: a noisy experimental semivariogram and three model curves that share a
// nugget of 0.1, a sill of 1.0 and a range of 40.
struct ChartData {
  std::vector<double> lag, gamma, cx, sph, expo, gau;
  ChartData() {
    for (int i = 0; i < 100; ++i) {
      // Lag centres from 0.4 to 79.6 in steps of 0.8.
      lag.push_back(i * 0.8 + 0.4);
      // An exponential rise that reaches 1 - exp(-3), about 0.95, at distance 40, with a sine
      // ripple in place of random noise so that every run draws the same points.
      gamma.push_back(1 - std::exp(-3.0 * lag.back() / 40) + 0.05 * std::sin(i));
    }
    for (int k = 1; k <= 80; ++k) {
      // x takes the values 1 to 80. The cap on h holds the spherical curve at its sill beyond the
      // range: at x = 80 an uncapped h of 2 would give 1.5 * 2 - 0.5 * 8 = -1.
      const double x = 80.0 / 80 * k, h = std::min(x / 40, 1.0);
      cx.push_back(x);
      sph.push_back(0.1 + 0.9 * (1.5 * h - 0.5 * h * h * h));
      expo.push_back(0.1 + 0.9 * (1 - std::exp(-3 * x / 40)));
      // 1600 is the range squared, so at x = 40 this curve and the exponential one both stand at
      // 0.1 + 0.9 * 0.95, about 0.955, while the spherical one has reached 1.0.
      gau.push_back(0.1 + 0.9 * (1 - std::exp(-3 * x * x / 1600)));
    }
  }
};
// Shared by the figure service's chart and the plain QCustomPlot baseline, so both draw the same
// numbers.
const ChartData& data() {
  static const ChartData d;
  return d;
}

void drawChart(fig::Figure& f) {
  const ChartData& d = data();
  // Starting from an empty figure keeps the work equal in every iteration instead of piling up
  // curves from earlier ones.
  f.clear();
  fig::useStyle("ggplot");
  f.scatter(d.lag, d.gamma, {.marker = ".", .size = 30, .color = "k"});
  f.plot(std::vector<double>{0, 80}, std::vector<double>{0.95, 0.95}, {.color = "maroon", .dash = "--"});
  f.plot(std::vector<double>{40, 40}, std::vector<double>{0, 1.1}, {.color = "pink", .dash = "--"});
  f.plot(std::vector<double>{0, 90}, std::vector<double>{1.0, 1.0}, {.color = "pink", .dash = "--"});
  f.plot(std::vector<double>{0, 90}, std::vector<double>{0.1, 0.1}, {.color = "pink", .dash = "--"});
  const std::pair<const std::vector<double>*, const char*> curves[] = {
      {&d.sph, "red"}, {&d.expo, "green"}, {&d.gau, "blue"}};
  for (const auto& [y, colour] : curves) {
    f.plot(d.cx, *y, {.color = colour, .dash = "--", .label = colour});
    // Asked for after each curve, so one redraw includes three legend calls and their cost is part
    // of the measurement.
    f.legend({.position = "lower right", .shadow = true, .fontSize = "small"});
  }
  f.setYLim(0, 1.2);
  f.setXLim(0, 88);
  f.setTitle("Semivariogram Analysis");
  f.setYLabel("Semivariogram");
  f.setXLabel("Distance");
  f.show();
}

// Finds the plotting widget by its Qt object name. findChild returns null when no child has that
// name, and the callers use the result directly, so the name here must match the one the figure
// window gives its canvas.
QCustomPlot* canvasOf(fig::Figure& f) { return f.window()->findChild<QCustomPlot*>("canvas"); }

void BM_ChartRedraw(benchmark::State& state) {
  fig::Figure f = fig::select(1);
  // Looked up once before the loop, which relies on clear() and show() keeping the same widget.
  QCustomPlot* canvas = canvasOf(f);
  for (auto _ : state) {
    drawChart(f);
    // Forces the drawing to happen inside the timed iteration. Without it the loop would measure
    // little more than the calls that describe the chart.
    canvas->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_ChartRedraw)->Unit(benchmark::kMillisecond);

// The same calls with neither a replot nor event processing in the loop. The gap between this time
// and BM_ChartRedraw is about what the immediate drawing costs.
void BM_ChartDrawCallsOnly(benchmark::State& state) {
  fig::Figure f = fig::select(1);
  for (auto _ : state) drawChart(f);
}
BENCHMARK(BM_ChartDrawCallsOnly)->Unit(benchmark::kMillisecond);

void BM_ChartRedrawPlainQCustomPlot(benchmark::State& state) {
  const ChartData& d = data();
  // The widget, its title and its background are made once, outside the timing. The loop rebuilds
  // the curves and sets the legend, labels and ranges again.
  QCustomPlot plot;
  plot.resize(640, 490);
  plot.show();
  auto vec = [](const std::vector<double>& v) { return QVector<double>(v.begin(), v.end()); };
  auto* title = new QCPTextElement(&plot, "Semivariogram Analysis");
  // The axis rectangle occupies cell (0, 0) at first. Inserting a row moves it down and frees that
  // cell for the title.
  plot.plotLayout()->insertRow(0);
  plot.plotLayout()->addElement(0, 0, title);
  plot.axisRect()->setBackground(QColor(0xE5, 0xE5, 0xE5));
  for (auto _ : state) {
    // Deletes the curves of the previous iteration. Each new QCPCurve registers with the plot of
    // its axes, which then owns it, so the raw pointers below need no delete.
    plot.clearPlottables();
    auto* points = new QCPCurve(plot.xAxis, plot.yAxis);
    points->setData(vec(d.lag), vec(d.gamma));
    points->setLineStyle(QCPCurve::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::black, Qt::black, 4));
    // The second line is vertical, with both points at x = 40. QCPCurve can draw it because it
    // joins points in the order given, not by sorted x.
    const std::pair<std::vector<double>, std::vector<double>> lines[] = {
        {{0, 80}, {0.95, 0.95}}, {{40, 40}, {0, 1.1}}, {{0, 90}, {1, 1}}, {{0, 90}, {0.1, 0.1}}};
    for (const auto& [x, y] : lines) {
      auto* c = new QCPCurve(plot.xAxis, plot.yAxis);
      c->setData(vec(x), vec(y));
      c->setPen(QPen(Qt::magenta, 2, Qt::DashLine));
    }
    for (const auto* y : {&d.sph, &d.expo, &d.gau}) {
      auto* c = new QCPCurve(plot.xAxis, plot.yAxis);
      c->setData(vec(d.cx), vec(*y));
      c->setPen(QPen(Qt::red, 2, Qt::DashLine));
      c->setName("curve");
    }
    plot.legend->setVisible(true);
    plot.xAxis->setRange(0, 88);
    plot.yAxis->setRange(0, 1.2);
    plot.xAxis->setLabel("Distance");
    plot.yAxis->setLabel("Semivariogram");
    plot.replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_ChartRedrawPlainQCustomPlot)->Unit(benchmark::kMillisecond);

// A kriging map's redraw: clear, a 100 x 140 image, 155 sample crosses, colour bar, titles;
// with the plot area shaped to the data (equal scale) and filling the window.
void drawMap(fig::Figure& f, bool equal) {
  // Built at the first call and kept, row by row with 140 columns: index 141 is row 1, column 1.
  // The integer division i / 140 yields the row before the division by 7.0.
  static const std::vector<double> cells = [] {
    std::vector<double> v;
    for (int i = 0; i < 100 * 140; ++i) v.push_back(std::sin(i % 140 / 9.0) + std::cos(i / 140 / 7.0));
    return v;
  }();
  // fmod folds the positions into the image's 2800 x 2000 extent. Sample 8, for example, lands at
  // 178600 + 216 and 329700 + 1288.
  static const std::pair<std::vector<double>, std::vector<double>> samples = [] {
    std::pair<std::vector<double>, std::vector<double>> p;
    for (int i = 0; i < 155; ++i) {
      p.first.push_back(178600 + std::fmod(i * 377.0, 2800.0));
      p.second.push_back(329700 + std::fmod(i * 911.0, 2000.0));
    }
    return p;
  }();
  f.clear();
  fig::useStyle("default");
  // Set on every call, since both map benchmarks draw on figure 7 and would otherwise inherit the
  // scale mode of whichever ran before.
  f.setEqualScale(equal);
  f.image(cells, 100, 140, {178600, 181400, 329700, 331700});
  f.scatter(samples.first, samples.second, {.marker = "+", .size = 5, .color = "black"});
  f.colorBar("Estimate");
  f.setTitle("Kriging estimates");
  f.setXLabel("E-W Coordinates");
  f.setYLabel("N-S Coordinates");
  f.show();
}

void BM_MapRedrawEqualScale(benchmark::State& state) {
  fig::Figure f = fig::select(7);
  QCustomPlot* canvas = canvasOf(f);
  for (auto _ : state) {
    drawMap(f, true);
    canvas->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_MapRedrawEqualScale)->Unit(benchmark::kMillisecond);

void BM_MapRedrawFilling(benchmark::State& state) {
  fig::Figure f = fig::select(7);
  QCustomPlot* canvas = canvasOf(f);
  for (auto _ : state) {
    drawMap(f, false);
    canvas->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_MapRedrawFilling)->Unit(benchmark::kMillisecond);

// The sample map's hover: which of 2000 points lie under the pointer.
void BM_HoverHitTest2000(benchmark::State& state) {
  fig::Figure f = fig::select(2);
  f.clear();
  std::vector<double> x, y, z;
  for (int i = 0; i < 2000; ++i) {
    // Both coordinates repeat after 1000 steps, so the 2000 points occupy 1000 places, two on
    // each. Points 5 and 1005 share (185, 455), where the pointer is sent below.
    x.push_back(std::fmod(i * 37.0, 1000.0));
    y.push_back(std::fmod(i * 91.0, 1000.0));
    z.push_back(i);
  }
  fig::Scatter s = f.scatter(x, y, {.marker = "*", .size = 10, .values = z, .colormap = "rainbow"});
  fig::Event e;
  // The handler just keeps the event, so the loop can time pointsUnder alone. It has to be
  // connected before the motion is sent, or e would stay empty.
  f.connect(fig::EventKind::Motion, "probe", [&](const fig::Event& ev) { e = ev; });
  f.show();
  f.sendMotion({x[5], y[5]});
  std::size_t hits = 0;
  for (auto _ : state) hits += s.pointsUnder(e).size();
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_HoverHitTest2000)->Unit(benchmark::kMicrosecond);

// Prints to the console as usual and also keeps the real seconds per iteration by benchmark name,
// for the summary in main.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows such as means over repetitions are passed over, and the iteration test guards
    // the division. With repetitions, the last one recorded under a name wins.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when QApplication is constructed, so this must come first. A platform
  // already set in the environment is kept, which allows running on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark that was filtered out yields -1, and the tests for > 0 below then drop its line. A
  // plain 0 is dropped too, which protects the ratios.
  const auto s = [&](const char* name) {
    return reporter.seconds.count(name) ? reporter.seconds[name] : -1.0;
  };
  std::printf("\nSUMMARY\n");
  const double redraw = s("BM_ChartRedraw"), plain = s("BM_ChartRedrawPlainQCustomPlot");
  if (redraw > 0)
    std::printf("  %-58s %10.4f s   goal < 0.01 s: %s\n", "chart clear-and-redraw (drawn)", redraw,
                redraw < 0.01 ? "met" : "NOT MET");
  if (s("BM_ChartDrawCallsOnly") > 0)
    std::printf("  %-58s %10.6f s\n", "chart clear-and-redraw (calls, drawing queued)",
                s("BM_ChartDrawCallsOnly"));
  if (s("BM_HoverHitTest2000") > 0)
    std::printf("  %-58s %10.6f s\n", "hover hit-test, 2000 points", s("BM_HoverHitTest2000"));
  if (redraw > 0 && plain > 0)
    std::printf("  %-58s %10.2fx\n", "plain QCustomPlot time / figure service time", plain / redraw);
  // A ratio below 1 means that filling the window is the quicker of the two: 0.006 s against 0.008
  // s prints 0.75x.
  const double equal = s("BM_MapRedrawEqualScale"), filling = s("BM_MapRedrawFilling");
  if (equal > 0 && filling > 0) {
    std::printf("  %-58s %10.4f s\n", "map clear-and-redraw at equal scale (drawn)", equal);
    std::printf("  %-58s %10.2fx\n", "map redraw filling the window / at equal scale", filling / equal);
  }
  // The figure windows are Qt widgets and have to go while the QApplication still exists.
  fig::closeAll();
  benchmark::Shutdown();
  return 0;
}
