/*
 * Turns a finished kriging into maps of probability above thresholds and of quantiles. The lists
 * typed in the dialog are kept as text in the application state, and drawRiskMaps parses them
 * again from there, so it needs no dialog when it is called. One grid is computed and saved per
 * number, and the set then replaces the former one in the state. Stepping through the figure picks
 * from that set by index and computes nothing again.
 */
#include "app/riskmaps.h"

#include <fmt/format.h>

#include "app/copycommand.h"
#include "app/estimate.h"
#include "app/guard.h"
#include "app/state.h"
#include "estimate/riskmaps.h"
#include "platform/errors.h"
#include "platform/figure/figure.h"
#include "platform/numfmt.h"
#include "platform/ui/dialogs.h"

namespace tarvolin::app {
namespace {

constexpr int kRiskFigure = 9;

// Map `index` of the last ones computed in figure 9, with actions to step to the others.
void showRiskMap(std::size_t index) {
  LastGrids& g = state().lastGrids;
  // The samples drawn over the map come from the kriging, so without it, or with an index past the
  // maps held now, the figure is left as it is.
  if (index >= g.maps.size() || !g.kriging) return;
  g.shownMap = index;
  const RiskMap& m = g.maps[index];
  plot_grid(kRiskFigure, m.grid, g.kriging->samples, g.mapTexts, m.name, m.bar,
            g.krigingMask ? &*g.krigingMask : nullptr);
  figure::Figure f = figure::select(kRiskFigure);
  const std::size_t n = g.maps.size();
  if (n > 1) {
    // Stepping wraps round. `index` is unsigned, so n is added before 1 is taken off: from the
    // first of 3 maps, (0 + 3 - 1) % 3 gives 2, the last.
    f.addAction("previousmap", "Previous map",
                [index, n] { guarded([&] { showRiskMap((index + n - 1) % n); }); });
    f.addAction("nextmap", "Next map", [index, n] { guarded([&] { showRiskMap((index + 1) % n); }); });
  }
  f.setReadout(fmt::format("Map {} of {}: {}", index + 1, n, m.name));
}

}  // namespace

void drawRiskMaps(const KrigingRun& run, const GridTexts& t) {
  AppState& s = state();
  const std::vector<double> thresholds =
      numberList(s.mapThresholds.toStdString(), "Probability above thresholds");
  const std::vector<double> quantiles = numberList(s.mapQuantiles.toStdString(), "Quantiles");
  if (thresholds.empty() && quantiles.empty()) return;
  checkRiskMaps(thresholds, quantiles, run.indicator, "Probability above thresholds", "Quantiles");
  std::vector<RiskMap> maps;
  for (double c : thresholds)
    maps.push_back({exceedanceFileName(c), fmt::format("probability above {}", c), "probability",
                    exceedanceGrid(run, c)});
  for (double q : quantiles)
    maps.push_back({quantileFileName(q), fmt::format("quantile {}", q), "quantile", quantileGrid(run, q)});
  // Files are written only once every grid has been computed, so an exception in a computation
  // leaves no new file and keeps the former maps.
  for (const RiskMap& m : maps) save_grid_grx(m.fileName, m.grid, t);
  s.lastGrids.maps = std::move(maps);
  s.lastGrids.mapTexts = t;
  showRiskMap(0);
  if (s.lastGrids.krigingCommand)
    offerCopyCommand(kRiskFigure, withRiskMaps(*s.lastGrids.krigingCommand, s.mapThresholds.toStdString(),
                                               s.mapQuantiles.toStdString()));
}

void riskmapsdialog() {
  AppState& s = state();
  const std::optional<ui::RiskMapsChoice> choice =
      ui::riskMapsDialog(s.master, ui::RiskMapsChoice{s.mapThresholds, s.mapQuantiles});
  if (!choice) return;
  // Checked now, so that a typing slip is told at once.
  numberList(choice->thresholds.toStdString(), "Probability above thresholds");
  numberList(choice->quantiles.toStdString(), "Quantiles");
  s.mapThresholds = choice->thresholds;
  s.mapQuantiles = choice->quantiles;
  if (!s.lastGrids.kriging) {
    ui::infoBox(s.master, QStringLiteral("Maps"),
                QStringLiteral("The maps are drawn from a kriging: press Ordinary Kriging to compute them."));
    return;
  }
  drawRiskMaps(*s.lastGrids.kriging, s.lastGrids.krigingTexts);
}

}  // namespace tarvolin::app
