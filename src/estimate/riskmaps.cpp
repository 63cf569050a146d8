/*
 * Computes probability and quantile maps node by node from the kriged values and variances of a
 * run. Both map functions hand a formula for one node to a shared block loop, which passes nodes
 * without an estimate on as NaN. The checks on thresholds and orders are not repeated by the map
 * functions, so a caller runs them first. The list parser supplies numbers for those checks.
 */
#include "estimate/riskmaps.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "estimate/transformed.h"
#include "kriging/system.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

// The kriging estimate of the values on the model's scale at each node.
const std::vector<double>& krigedValues(const KrigingRun& run) {
  // An empty krigedEstimate means that the estimate grid itself holds these values. The result
  // refers into run, so run must outlive it.
  return run.krigedEstimate.empty() ? run.grids.estimate.values : run.krigedEstimate;
}

// The nodes go to parallelBlocks in blocks of 4096, so value must be callable from several threads
// at once; each call fills its own g.values[k] and nothing shared.
template <class F>
Grid nodeMap(const KrigingRun& run, F value) {
  const std::vector<double>& y = krigedValues(run);
  const std::vector<double>& var = run.grids.variance.values;
  Grid g{run.grids.estimate.rows, run.grids.estimate.cols, std::vector<double>(y.size())};
  kriging_detail::parallelBlocks(y.size(), 4096, [&](std::size_t begin, std::size_t end) {
    // A node without an estimate (outside a mask) has no map value either.
    for (std::size_t k = begin; k < end; ++k)
      g.values[k] = std::isnan(y[k]) ? std::numeric_limits<double>::quiet_NaN() : value(y[k], var[k]);
  });
  return g;
}

}  // namespace

// fmt's shortest form that reads back as the same number, without a trailing ".0": 500, 0.1.
std::string exceedanceFileName(double c) { return fmt::format("grid_ok_prob_{}.grx", c); }
std::string quantileFileName(double q) { return fmt::format("grid_ok_q_{}.grx", q); }

void checkRiskMaps(const std::vector<double>& thresholds, const std::vector<double>& quantiles,
                   bool indicator, const std::string& thresholdsName, const std::string& quantilesName) {
  if (indicator && (!thresholds.empty() || !quantiles.empty()))
    throw SettingsError(fmt::format(
        "The model is of an indicator type: its estimate already is a probability, so {} and {} are "
        "for models of the attribute itself",
        thresholdsName, quantilesName));
  for (double c : thresholds)
    if (!std::isfinite(c))
      throw SettingsError(fmt::format("{}: {} is not a finite threshold", thresholdsName, shortest(c)));
  // Written as a negation so that NaN, for which both comparisons are false, is refused along with
  // 0 and 1.
  for (double q : quantiles)
    if (!(q > 0 && q < 1))
      throw SettingsError(fmt::format("{}: {} is not an order of a quantile, a number between 0 and 1",
                                      quantilesName, shortest(q)));
}

Grid exceedanceGrid(const KrigingRun& run, double c) {
  return nodeMap(run,
                 [&](double y, double v) { return exceedanceProbability(run.attributeTransform, y, v, c); });
}

Grid quantileGrid(const KrigingRun& run, double q) {
  return nodeMap(run, [&](double y, double v) { return quantileValue(run.attributeTransform, y, v, q); });
}

std::vector<double> numberList(const std::string& text, const std::string& entry) {
  std::vector<double> out;
  if (text.find_first_not_of(" \t") == std::string::npos) return out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = text.find(',', pos);
    std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // For an item of blanks this search returns npos and the whole item goes; the next one then
    // returns npos, and npos + 1 wraps to 0, a valid position in the empty string.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    double v = 0;
    if (!parseReal(item, v) || std::isnan(v))
      throw NumberError(
          fmt::format("{}: '{}' is not a number (give numbers separated by commas)", entry, excerpt(item)));
    out.push_back(v);
    if (comma == std::string::npos) break;
    // "500, 1000" gives "500", then pos 4 and " 1000". After a trailing comma pos equals the
    // text's length, which substr still accepts.
    pos = comma + 1;
  }
  return out;
}

}  // namespace tarvolin
