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
  return anisotropyFromEntries(a.get("factor").value_or("1.0"), a.get("azimuth").value_or("0.0"));
}

}  // namespace

int runKrige(const std::vector<std::string>& args, std::ostream& out) {
  const Args a =
      parseArgs(args, {"model", "xmin", "xmax", "ymin", "ymax", "resx", "resy", "azimuth", "factor"});
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch krige SAMPLES [OPTIONS]");
  const std::string& path = a.positional[0];
  const PointSet samples = readExisting(path, "Could not read csv file of samples");
  GridTexts texts = gridTextsFromTable(readTable(path));
  for (auto [name, field] :
       {std::pair{"xmin", &texts.xmin}, std::pair{"xmax", &texts.xmax}, std::pair{"ymin", &texts.ymin},
        std::pair{"ymax", &texts.ymax}, std::pair{"resx", &texts.resx}, std::pair{"resy", &texts.resy}})
    if (auto t = a.get(name)) *field = *t;
  const GridGeometry geometry = gridGeometry(texts, 6 * sizeof(double));
  const KrigingNodes nodes = krigingNodes(geometry);
  const KrigingConfig config = krigingConfig(samples, readModel(a), anisotropy(a));
  const KrigedGrids grids = krigeGrid(config, nodes);

  // Variances first, as the window draws them; a file that cannot be written does not keep
  // the other from being written.
  std::string failures;
  for (const auto& [name, grid] :
       {std::pair{kKrigingVarianceFile, &grids.variance}, std::pair{kKrigingEstimateFile, &grids.estimate}}) {
    try {
      writeGridFile(name, gridFileText(texts, geometry, *grid));
    } catch (const FileError& e) {
      failures += fmt::format("{}Grid file could not be created: {}", failures.empty() ? "" : "\n", e.what());
    }
  }
  if (!failures.empty()) throw FileError(failures);
  out << fmt::format("{} and {} written: {} x {} cells of {} x {} kriged nodes\n", kKrigingVarianceFile,
                     kKrigingEstimateFile, geometry.ncols, geometry.nlins, nodes.xs.size(), nodes.ys.size());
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
  const KrigingConfig config = krigingConfig(samples, readModel(a), anisotropy(a));
  out << errorStatisticsText(validation, validationPredictions(config, validation));
  return 0;
}

int runCrossvalidate(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, {"model", "azimuth", "factor"});
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch crossvalidate SAMPLES [OPTIONS]");
  const std::string& path = a.positional[0];
  const PointSet samples = readExisting(path, "Could not read csv file of samples");
  const KrigingConfig config = krigingConfig(samples, readModel(a), anisotropy(a));
  out << crossValidationText(path, samples, crossValidationPredictions(config));
  return 0;
}

}  // namespace tarvolin::batch
