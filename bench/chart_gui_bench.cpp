// Dragging a handle line on the semivariogram chart: each pointer motion re-reads the lag
// table file and redraws the whole chart. Measured through the real handler on a 100-lag
// table, including the drawing the event loop does afterwards.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/chart.h"
#include "app/lifecycle.h"
#include "app/state.h"
#include "app/variogram.h"
#include "bench/ratio.h"
#include "platform/figure/figure.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"

using namespace tarvolin;

namespace {

void DragRedraw100Lags(benchmark::State& state) {
  for (auto _ : state) {
    app::fitandshow_varfit();
    QApplication::processEvents();
  }
}
BENCHMARK(DragRedraw100Lags)->Unit(benchmark::kMillisecond);

// The drawing alone, without reading the file or computing the chart: the floor of a redraw.
void RepaintOnly(benchmark::State& state) {
  figure::Figure f = figure::select(1);
  for (auto _ : state) {
    f.drawIdle();
    QApplication::processEvents();
  }
}
BENCHMARK(RepaintOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  ui::DialogScript script;
  script.files.push_back(QStringLiteral(TARVOLIN_EXAMPLES "/synth_n2000.csv"));
  ui::setDialogScript(&script);
  if (app::startup()) return 1;
  app::state().w_nlags->setValue(100);
  app::state().w_incr->setValue(app::state().w_incr->slider().lowest());
  app::calcvariogexp();
  figure::select(1).show();
  return bench::runWithSummary(
      argc, argv, {{"DragRedraw100Lags", 0.010, "chart redraw while dragging, 100 lags"}},
      {{"DragRedraw100Lags", "RepaintOnly", 1.0, 0.0, "repaint alone, as a fraction of a whole redraw"}});
}
