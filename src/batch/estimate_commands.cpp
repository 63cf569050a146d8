#include <fmt/format.h>

#include "batch/commands.h"
#include "batch/grid_exports.h"
#include "batch/options.h"
#include "estimate/export.h"
#include "estimate/grid.h"
#include "estimate/krige.h"
#include "estimate/settings.h"
#include "estimate/validation.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/table.h"

namespace tarvolin::batch {
namespace {

// The estimations check their files in this order and with these texts.
PointSet readExisting(const std::string& path, const char* missing) {
  if (!fileExists(path)) throw FileError(missing);
  return readPointSet(path);
}

FittedModel readModel(const Args& a) {
  const std::string path = a.get("model").value_or(kModelFileName);
  const std::optional<FittedModel> m = readFittedModelFile(path);
  if (!m)
    throw FileError(fmt::format("Semivariogram file {} not found. Define and Save semivariogram", path));
  return *m;
}

Anisotropy anisotropy(const Args& a) {
  const PredictionSettings initial;
  return anisotropyFromEntries(a.get("factor").value_or(initial.factor),
                               a.get("azimuth").value_or(initial.azimuth));
}

// --csv FILE: the prediction table, once the run has completed.
void writeCsv(const Args& a, const PointSet& points, const PointPredictions& p) {
  if (const auto csv = a.get("csv")) writePredictionsCsv(*csv, points, p);
}

}  // namespace

int runKrige(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Args a = parseArgs(
      args, {"model", "xmin", "xmax", "ymin", "ymax", "resx", "resy", "azimuth", "factor", "export", "crs"});
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch krige SAMPLES [OPTIONS]");
  const GridExports exports = gridExports(a, kKrigingRasterType);
  const std::string& path = a.positional[0];
  if (!fileExists(path)) throw FileError("Could not read csv file of samples");
  const PredictionSettings s = predictionSettings(a, path);
  const KrigingRun run = computeKriging(s, readModel(a));

  // Variances first, as the window draws them; a file that cannot be written does not keep
  // the other from being written.
  std::string failures;
  for (const auto& [name, grid] : {std::pair{kKrigingVarianceFile, &run.grids.variance},
                                   std::pair{kKrigingEstimateFile, &run.grids.estimate}}) {
    try {
      writeGridFile(name, gridFileText(s.grid, run.geometry, *grid));
    } catch (const FileError& e) {
      failures += fmt::format("{}{}", failures.empty() ? "" : "\n", e.what());
    }
  }
  if (failures.empty())
    out << fmt::format("{} and {} written: {} x {} cells of {} x {} kriged nodes\n", kKrigingVarianceFile,
                       kKrigingEstimateFile, run.geometry.ncols, run.geometry.nlins, run.nodes.xs.size(),
                       run.nodes.ys.size());
  for (const auto& [name, grid] : {std::pair{kKrigingVarianceFile, &run.grids.variance},
                                   std::pair{kKrigingEstimateFile, &run.grids.estimate}})
    writeGridExports(exports, name, krigingRaster(run.geometry, run.nodes, *grid, exports.crsWkt), "krige",
                     out, err, failures);
  if (!failures.empty()) throw FileError(failures);
  return 0;
}

int runValidate(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, {"model", "azimuth", "factor", "csv"});
  if (a.positional.size() != 2) throw Error("usage: tarvolin-batch validate SAMPLES VALIDATION [OPTIONS]");
  const std::string &path = a.positional[0], &validationPath = a.positional[1];
  const PointSet validation = readExisting(validationPath, "Could not read csv file of validation samples");
  const PointSet samples = readExisting(path, "Could not read csv valid file of samples");
  // The window shows its first lines before the model is read; a missing model leaves them.
  out << validationHeaderText(path, samples, validationPath, validation);
  out.flush();
  const FittedModel model = readModel(a);
  const PointPredictions p = validationKriging(samples, model, anisotropy(a), validation);
  out << errorStatisticsText(validation, p.predicted);
  writeCsv(a, validation, p);
  return 0;
}

int runCrossvalidate(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, {"model", "azimuth", "factor", "csv"});
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch crossvalidate SAMPLES [OPTIONS]");
  const std::string& path = a.positional[0];
  const PointSet samples = readExisting(path, "Could not read csv file of samples");
  const FittedModel model = readModel(a);
  const PointPredictions p = crossValidationKriging(samples, model, anisotropy(a));
  out << crossValidationText(path, samples, p.predicted);
  writeCsv(a, samples, p);
  return 0;
}

}  // namespace tarvolin::batch
