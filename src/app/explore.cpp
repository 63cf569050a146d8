#include "app/explore.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "app/copycommand.h"
#include "app/guard.h"
#include "app/state.h"
#include "explore/plots.h"
#include "explore/statistics.h"
#include "platform/figure/scatter3d.h"
#include "platform/ui/textwindow.h"

namespace tarvolin::app {
namespace {

constexpr int kMapFigure2D = 2;
constexpr int kScatterFigure3D = 3;
constexpr int kHistogramFigure = 4;

// x, y and z1 of the loaded samples in file order (a blank cell is NaN).
struct SampleColumns {
  std::vector<double> x, y, z;
};

// The most samples the 3-D view shows.
constexpr std::size_t kMost3D = 20000;

SampleColumns sampleColumns() {
  SampleColumns c;
  for (const SampleRecord& r : state().study.listsamp) {
    c.x.push_back(r[kX]);
    c.y.push_back(r[kY]);
    c.z.push_back(r[kZ1]);
  }
  return c;
}

}  // namespace

void samplestatistics() {
  AppState& s = state();
  const std::string text = sampleStatisticsText(s.study.table, s.study.filename);
  // 30 lines at least, and room for the whole text (its last quantiles included).
  const int lines = std::max(30, static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 2);
  ui::TextWindow w = ui::openTextWindow(s.master, 40, lines, QString::fromStdString(text));
  w.window->setObjectName(QStringLiteral("statisticsWindow"));
  w.window->setWindowTitle(QStringLiteral("Sample Statistics"));
  offerCopyCommand(w, resultCommand("stats"));
}

void sampleshistogram() {
  const std::vector<double> z = sampleColumns().z;
  // Both refuse values that give the bins no width, before anything is drawn.
  const Histogram h = histogramOf(z);
  Curve curve = gaussian_plot(z);
  // Scaled by the number of values in the bars times the bin width, so that it is on the bars'
  // scale (the density integrates to 1; the bars to n times the width).
  const auto n = static_cast<double>(std::accumulate(h.counts.begin(), h.counts.end(), 0L));
  for (double& y : curve.y) y *= n * h.width;
  const std::vector<double> heights(h.counts.begin(), h.counts.end());

  figure::Figure f = figure::select(kHistogramFigure);
  f.clear();
  figure::useStyle("ggplot");
  f.bar(h.centres, heights, {.width = 0.8 * h.width, .color = "royalblue"});
  f.plot(curve.x, curve.y, figure::lineFormat("r--"));
  f.setXLabel("value");
  f.setYLabel("number of samples");
  f.show(figure::Raise::Yes);
}

void hover(const figure::Event& event, HoverState& p) {
  if (!event.inside()) return;
  const std::vector<std::size_t> under = p.scatter.pointsUnder(event);
  if (!under.empty()) {
    const std::size_t i = *std::min_element(under.begin(), under.end());
    p.annot.setAnchor({p.x[i], p.y[i]});
    p.annot.setText(fmt::format("{:.2f}", p.z[i]));
    p.annot.setAlpha(0.4);
    p.annot.setVisible(true);
    p.fig.drawIdle();
  } else if (p.annot.visible()) {
    p.annot.setVisible(false);
    p.fig.drawIdle();
  }
}

void sampledatashow2d() {
  SampleColumns c = sampleColumns();
  figure::Figure f = figure::select(kMapFigure2D);
  f.clear();
  figure::useStyle("default");
  f.setTitle(fmt::format("Data Spatial Distribution - {:d} Samples", c.x.size()));
  f.setXLabel("E-W Coordinates");
  f.setYLabel("N-S Coordinates");
  f.setTickLabelSize(figure::Axis::X, 8);
  f.setTickLabelSize(figure::Axis::Y, 7);

  auto info = std::make_shared<HoverState>();
  info->fig = f;
  info->scatter = f.scatter(c.x, c.y, {.marker = "*", .size = 10, .values = c.z, .colormap = "rainbow"});
  f.colorBar();
  info->annot = f.annotate({.text = "",
                            .textAt = {-20, 20},
                            .offsetPoints = true,
                            .boxStyle = "round",
                            .boxColor = "w",
                            .arrow = "->",
                            .visible = false});
  info->x = std::move(c.x);
  info->y = std::move(c.y);
  info->z = std::move(c.z);
  // One key: a later press replaces this handler with one bound to the new drawing.
  f.connect(figure::EventKind::Motion, "hover",
            [info](const figure::Event& e) { guarded([&] { hover(e, *info); }); });
  f.setEqualScale(true);  // a map: true shape
  f.show(figure::Raise::Yes);
}

void sampledatashow3d() {
  SampleColumns c = sampleColumns();
  // Many samples would freeze the window while the view builds them: every k-th in file order.
  const std::size_t count = c.x.size(), k = thinningStep(count, kMost3D);
  std::string note;
  if (k > 1) {
    SampleColumns kept;
    for (std::size_t i = 0; i < count; i += k) {
      kept.x.push_back(c.x[i]);
      kept.y.push_back(c.y[i]);
      kept.z.push_back(c.z[i]);
    }
    note = thinnedNote(kept.x.size(), count);
    c = std::move(kept);
  }
  figure::useStyle("default");
  figure::showScatter3D(kScatterFigure3D, {.x = std::move(c.x),
                                           .y = std::move(c.y),
                                           .z = std::move(c.z),
                                           .colormap = "rainbow",
                                           .title = "3D Sample Data Information",
                                           .xLabel = "E-W coords",
                                           .yLabel = "N-S coords",
                                           .zLabel = "Z values",
                                           .note = note});
}

}  // namespace tarvolin::app
