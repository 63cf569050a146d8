/*
 * Prints the statistics of a sample file, or computes its semivariogram and prints the report.
 * runVariogramFromArgs is the core that the variogram and map commands share: it loads the study,
 * derives starting controls from it, lays the options over them, computes, and writes the lag
 * file. The study and controls it fills are then read by the caller.
 */
#include <fmt/format.h>

#include <charconv>
#include <system_error>

#include "batch/commands.h"
#include "batch/options.h"
#include "batch/variogram_run.h"
#include "data/samples.h"
#include "data/study.h"
#include "explore/statistics.h"
#include "platform/errors.h"
#include "platform/table.h"
#include "structure/lagfile.h"
#include "structure/report.h"
#include "structure/semivariogram.h"

namespace tarvolin::batch {

int runStats(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, withSampleOptions({}));
  const std::string& path = samplePath(a, "tarvolin-batch stats SAMPLES");
  const Table table = loadSamples(a, path, SampleUse::Values).table;
  makeSampleTable(table);  // the column count check of loading
  out << sampleStatisticsText(table, path);
  return 0;
}

const std::vector<std::string>& variogramOptions() {
  static const std::vector<std::string> names =
      withSampleOptions({"type", "cutoff", "lags", "increment", "tolerance", "angle", "angle-tolerance",
                         "bandwidth", "pairs-per-lag", "transform", "trend", "drift"});
  return names;
}

TrendKind trendOption(const std::string& text) {
  if (const std::optional<TrendKind> t = trendFromOptionText(text)) return *t;
  throw SettingsError(fmt::format("--trend: '{}' is not none, linear or quadratic", excerpt(text)));
}

TransformKind transformOption(const std::string& text) {
  if (const std::optional<TransformKind> t = transformFromOptionText(text)) return *t;
  throw SettingsError(fmt::format("--transform: '{}' is not none, log or nscore", excerpt(text)));
}

long pairsPerLagOption(const std::string& text) {
  if (text == "all") return kEveryPair;
  long n = 0;
  const char* end = text.data() + text.size();
  // The whole text must be consumed: "12x" stops at the x and is refused, as are "0", a leading
  // plus sign or blank, and a number too large for a long.
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ptr != end || ec != std::errc() || n < 1)
    throw SettingsError(fmt::format(
        "--pairs-per-lag: '{}' is neither all nor a whole number of pairs from 1 up", excerpt(text)));
  return n;
}

std::vector<LagLine> runVariogramFromArgs(const Args& a, const std::string& path, Study& study,
                                          VariogramControls& c) {
  refuseLayerOptions(a, path);
  // Must come first, since the starting controls below need the study's largest distance and its
  // median.
  for (const std::string& n : loadStudy(study, path, sampleOptions(a), SampleUse::Distances)) note(n);
  // Replaces all of c, so whatever the caller put there is lost and the options have to be applied
  // afterwards.
  c = initialVariogramControls(study.distmax, medianZ1(study));
  if (auto t = a.get("type")) c.type = *t;
  if (auto t = a.get("cutoff")) c.cutoff = *t;
  a.applyToSlider("lags", c.nlags);
  a.applyToSlider("increment", c.incr);
  a.applyToSlider("tolerance", c.tol);
  a.applyToSlider("angle", c.dirang);
  a.applyToSlider("angle-tolerance", c.tolang);
  a.applyToSlider("bandwidth", c.bwang);
  if (auto t = a.get("pairs-per-lag")) c.pairsPerLag = pairsPerLagOption(*t);
  if (auto t = a.get("transform")) c.transform = transformOption(*t);
  if (auto t = a.get("trend")) c.trend = trendOption(*t);
  // Takes every --drift given, in order, where the other options here use only their last text.
  c.driftPaths = a.getAll("drift");
  const VariogramRun run = computeVariogram(study, c);
  std::vector<LagLine> lines = writeLagFile(kLagFileName, run.lags);
  // The extents come from the lines returned by writeLagFile. They are stored in the study because
  // runMap builds its range slider from them.
  const LagExtents ext = lagExtents(lines);
  study.xmaxvexp = ext.xmax;
  study.ymaxvexp = ext.ymax;
  return lines;
}

int runVariogram(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, variogramOptions());
  const std::string& path = samplePath(a, "tarvolin-batch variogram SAMPLES [OPTIONS]");
  Study study;
  VariogramControls c;
  const std::vector<LagLine> lines = runVariogramFromArgs(a, path, study, c);
  out << varexpReportText(study, c, lines);
  return 0;
}

}  // namespace tarvolin::batch
