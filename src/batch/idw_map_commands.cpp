/*
 * Turns a sample file into an estimated grid, written to a file with optional raster exports, or
 * into a semivariogram map printed as text. The first path takes its settings from
 * predictionSettings and passes one run's geometry and values to both the grid file and the
 * exports. The map path runs the whole semivariogram first, because the span of its range slider
 * depends on the extents found there.
 */
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "batch/commands.h"
#include "batch/grid_exports.h"
#include "batch/options.h"
#include "batch/variogram_run.h"
#include "data/samples.h"
#include "estimate/export.h"
#include "estimate/grid.h"
#include "estimate/idw.h"
#include "estimate/settings.h"
#include "model/modelsliders.h"
#include "platform/errors.h"
#include "platform/numfmt.h"
#include "platform/table.h"
#include "structure/varmap.h"

namespace tarvolin::batch {

int runIdw(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Args a = parseArgs(args, withSampleOptions({"xmin", "xmax", "ymin", "ymax", "resx", "resy", "npts",
                                                    "radius", "export", "mask", "mask-layer"}));
  const std::string& path = samplePath(a, "tarvolin-batch idw SAMPLES [OPTIONS]");
  GridExports exports = gridExports(a, kIdwRasterType);
  if (!fileExists(path)) throw FileError("Could not read csv file of samples");
  const PredictionSettings s = predictionSettings(a, path);

  const IdwRun run = computeIdw(s);
  // The coordinate system comes out of the run, so it is filled in here, after gridExports and
  // before idwRaster takes it.
  exports.crsWkt = run.crsWkt;
  writeGridFile(run.fileName, gridFileText(s.grid, run.geometry, run.grid));
  // NaN marks a cell without an estimate, so the count comes from the values themselves.
  std::size_t missing = 0;
  for (double v : run.grid.values) missing += std::isnan(v) ? 1 : 0;
  out << fmt::format("{}: {} columns, {} rows, {} cells without an estimate\n", run.fileName,
                     run.geometry.ncols, run.geometry.nlins, missing);
  std::string failures;
  writeGridExports(exports, run.fileName, idwRaster(run.geometry, run.grid, exports.crsWkt), "idw", out, err,
                   failures);
  // Thrown last: the grid file is already written and its line printed when an export fails.
  if (!failures.empty()) throw FileError(failures);
  return 0;
}

int runMap(const std::vector<std::string>& args, std::ostream& out) {
  std::vector<std::string> names = variogramOptions();
  names.push_back("range");
  const Args a = parseArgs(args, names);
  const char* usage = "tarvolin-batch map SAMPLES --range X [OPTIONS]";
  const std::string& path = samplePath(a, usage);
  const auto rangeText = a.get("range");
  if (!rangeText) throw Error(fmt::format("usage: {}", usage));
  optionNumber("range", *rangeText);  // refused before the semivariogram runs

  Study study;
  VariogramControls c;
  runVariogramFromArgs(a, path, study, c);
  // Must follow runVariogramFromArgs, which stores xmaxvexp and ymaxvexp in the study.
  ModelSliderSet sliders = modelSlidersFromExtents(study.xmaxvexp, study.ymaxvexp, study.distmax);
  setSliderFromOption("range", *rangeText, sliders.range);
  // Uses the slider's value, which may be the clamped or rounded form of the typed number.
  const SemivarMapResult map = computeSemivarMap(study, c, sliders.range.real());

  std::string text;
  for (int r = 0; r < map.semivar.size; ++r) {
    for (int col = 0; col < map.semivar.size; ++col) {
      if (col > 0) text += ' ';
      const double v = map.semivar.at(r, col);
      text += std::isnan(v) ? std::string("None") : shortest(v);
    }
    text += '\n';
  }
  out << text;
  return 0;
}

}  // namespace tarvolin::batch
