#include <fmt/format.h>

#include "batch/commands.h"
#include "batch/options.h"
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

}  // namespace

int runKrige(const std::vector<std::string>& args, std::ostream& out) {
  const Args a =
      parseArgs(args, {"model", "xmin", "xmax", "ymin", "ymax", "resx", "resy", "azimuth", "factor"});
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch krige SAMPLES [OPTIONS]");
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
  if (!failures.empty()) throw FileError(failures);
  out << fmt::format("{} and {} written: {} x {} cells of {} x {} kriged nodes\n", kKrigingVarianceFile,
                     kKrigingEstimateFile, run.geometry.ncols, run.geometry.nlins, run.nodes.xs.size(),
                     run.nodes.ys.size());
  return 0;
}

int runValidate(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, {"model", "azimuth", "factor"});
  if (a.positional.size() != 2) throw Error("usage: tarvolin-batch validate SAMPLES VALIDATION [OPTIONS]");
  const std::string &path = a.positional[0], &validationPath = a.positional[1];
  const PointSet validation = readExisting(validationPath, "Could not read csv file of validation samples");
  const PointSet samples = readExisting(path, "Could not read csv valid file of samples");
  // The window shows its first lines before the model is read; a missing model leaves them.
  out << validationHeaderText(path, samples, validationPath, validation);
  out.flush();
  const FittedModel model = readModel(a);
  out << errorStatisticsText(validation, validationPredictions(samples, model, anisotropy(a), validation));
  return 0;
}

int runCrossvalidate(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, {"model", "azimuth", "factor"});
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch crossvalidate SAMPLES [OPTIONS]");
  const std::string& path = a.positional[0];
  const PointSet samples = readExisting(path, "Could not read csv file of samples");
  const FittedModel model = readModel(a);
  out << crossValidationText(path, samples, crossValidationPredictions(samples, model, anisotropy(a)));
  return 0;
}

}  // namespace tarvolin::batch
