#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "batch/commands.h"
#include "batch/grid_exports.h"
#include "batch/options.h"
#include "batch/variogram_run.h"
#include "estimate/export.h"
#include "estimate/grid.h"
#include "estimate/krige.h"
#include "estimate/riskmaps.h"
#include "estimate/settings.h"
#include "estimate/transformed.h"
#include "estimate/validation.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/numfmt.h"
#include "platform/raster.h"
#include "platform/table.h"
#include "platform/vector.h"

namespace tarvolin::batch {
namespace {

// The estimations check their files in this order and with these texts.
LocatedPoints readExisting(const Args& a, const std::string& path, const char* missing) {
  if (!fileExists(path)) throw FileError(missing);
  loadSamples(a, path, SampleUse::Distances);  // its notes
  return readLocatedPoints(path, sampleOptions(a));
}

// The validation points, in the samples' system once that is known.
LocatedPoints readValidation(const Args& a, const std::string& path, const std::string& samplesCrsWkt) {
  if (!fileExists(path)) throw FileError("Could not read csv file of validation samples");
  return readValidationPoints(path, sampleOptions(a), samplesCrsWkt);
}

// The model file; --transform, when given, must be the file's (None without its line).
FittedModel readModel(const Args& a) {
  const std::string path = a.get("model").value_or(kModelFileName);
  const std::optional<FittedModel> m = readFittedModelFile(path);
  if (!m)
    throw FileError(fmt::format("Semivariogram file {} not found. Define and Save semivariogram", path));
  if (const auto text = a.get("transform")) {
    const TransformKind t = transformOption(*text);
    if (t != m->transform)
      throw SettingsError(fmt::format(
          "--transform {}: the model in {} was fitted on the attribute with the transform {}, and the "
          "kriging follows it; fit and save the model with --transform {} to krige that way",
          *text, path, transformDisplayName(m->transform), *text));
  }
  if (const auto text = a.get("trend")) {
    const TrendKind t = trendOption(*text);
    if (t != m->trend)
      throw SettingsError(fmt::format(
          "--trend {}: the model in {} was fitted on the residuals of the trend {}, and the kriging "
          "follows it; fit and save the model with --trend {} to krige that way",
          *text, path, trendDisplayName(m->trend), *text));
  }
  return *m;
}

// --drift RASTER (repeatable): the external drifts, in the samples' coordinate system.
std::vector<DriftRaster> driftRasters(const Args& a, const LocatedPoints& samples, const std::string& path) {
  const std::vector<DriftRaster> drifts = readDriftRasters(a.getAll("drift"));
  checkDriftSystems(drifts, samples.crsWkt, path);
  return drifts;
}

// --mean M: simple kriging with that mean.
std::optional<double> meanOption(const Args& a) {
  const auto text = a.get("mean");
  if (!text) return std::nullopt;
  return optionNumber("mean", *text);
}

Anisotropy anisotropy(const Args& a) {
  const PredictionSettings initial;
  return anisotropyFromEntries(a.get("factor").value_or(initial.factor),
                               a.get("azimuth").value_or(initial.azimuth));
}

// The option `name` as a whole number of 1 or more, when given.
std::optional<long long> positiveWholeOption(const Args& a, const char* name) {
  const auto text = a.get(name);
  if (!text) return std::nullopt;
  long long n = 0;
  if (!parseWhole(*text, n) || n < 1)
    throw SettingsError(fmt::format("--{}: '{}' is not a whole number of 1 or more", name, excerpt(*text)));
  return n;
}

// --neighbours K: each target kriged from its K nearest samples (a whole number from 1 up).
std::optional<std::int64_t> neighbours(const Args& a) { return positiveWholeOption(a, "neighbours"); }

// --rows FIRST:LAST: a band of the grid's rows, counted from the north from 0, LAST included.
std::optional<RowBand> rowBand(const Args& a) {
  const auto text = a.get("rows");
  if (!text) return std::nullopt;
  const std::size_t colon = text->find(':');
  RowBand band;
  if (colon == std::string::npos || !parseWhole(std::string_view(*text).substr(0, colon), band.first) ||
      !parseWhole(std::string_view(*text).substr(colon + 1), band.last))
    throw SettingsError(fmt::format("--rows: '{}' is not FIRST:LAST, two whole numbers", excerpt(*text)));
  return band;
}

// --band-rows N: the grid kriged and written N rows at a time (a whole number of 1 or more).
std::optional<std::size_t> bandRowsOption(const Args& a) {
  if (const auto n = positiveWholeOption(a, "band-rows")) return static_cast<std::size_t>(*n);
  return std::nullopt;
}

// The file of a band of rows: "grid_ok_est.tif" becomes "grid_ok_est.rows0-249.tif".
std::string bandFileName(const std::string& gridFile, const RowBand& band) {
  std::filesystem::path p(gridFile);
  return p.replace_extension(fmt::format(".rows{}-{}{}", band.first, band.last, p.extension().string()))
      .string();
}

// --csv FILE and --points FILE: the prediction table and layer, once the run has completed.
void writeCsv(const Args& a, const LocatedPoints& points, const PointPredictions& p) {
  if (const auto csv = a.get("csv")) writePredictionsCsv(*csv, points.points, p);
  if (const auto layer = a.get("points")) writePredictionsLayer(*layer, points.points, p, points.crsWkt);
}

// --points FILE: refused before any work when its extension names no point layer.
void checkPointsOption(const Args& a) {
  const auto layer = a.get("points");
  if (layer && !isPointLayerFile(*layer))
    throw SettingsError(fmt::format(
        "--points {}: the prediction points are written as a GeoPackage (.gpkg) or GeoJSON (.geojson, .json)",
        excerpt(*layer)));
}

// ", N inside the mask" with a mask; nothing without one.
std::string insideText(const NodeMask& inside) {
  if (inside.empty()) return "";
  std::size_t n = 0;
  for (unsigned char v : inside) n += v;
  return fmt::format(", {} inside the mask", n);
}

// One grid of a kriging run on its way to its files: the grid file (none for a band of --rows)
// and its exports, each written as the bands of rows are computed.
struct GridOutput {
  std::string name;
  std::unique_ptr<GridFileWriter> file;
  std::string failure;  // of the grid file
  std::unique_ptr<StreamedGridExports> exports;
};

// Runs one step of a grid file's writing; a failure closes it (its temporary file is removed).
template <class F>
void gridFileStep(GridOutput& o, F step) {
  if (!o.file) return;
  try {
    step(*o.file);
  } catch (const FileError& e) {
    o.file.reset();
    o.failure = e.what();
  }
}

}  // namespace

int runKrige(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Args a = parseArgs(
      args, withSampleOptions({"model",     "xmin",      "xmax",      "ymin",   "ymax",       "resx",
                               "resy",      "azimuth",   "factor",    "export", "neighbours", "rows",
                               "band-rows", "transform", "trend",     "drift",  "mean",       "exceed",
                               "quantile",  "mask",      "mask-layer"}));
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch krige SAMPLES [OPTIONS]");
  GridExports exports = gridExports(a, kKrigingRasterType);
  KrigingOptions options;
  options.neighbours = neighbours(a);
  options.rows = rowBand(a);
  const std::optional<std::size_t> bandRows = bandRowsOption(a);
  if (options.rows && exports.drivers.empty())
    throw Error(
        "--rows estimates a band of the grid for the exports: it needs --export DRIVER (a grid file "
        "always holds a whole grid)");
  const std::string& path = a.positional[0];
  if (!fileExists(path)) throw FileError("Could not read csv file of samples");
  PredictionSettings s = predictionSettings(a, path);
  if (const auto mean = a.get("mean")) s.mean = shortest(optionNumber("mean", *mean));
  s.driftPaths = a.getAll("drift");
  std::vector<double> thresholds, quantiles;
  for (const std::string& t : a.getAll("exceed")) thresholds.push_back(optionNumber("exceed", t));
  for (const std::string& t : a.getAll("quantile")) quantiles.push_back(optionNumber("quantile", t));
  const FittedModel model = readModel(a);
  checkRiskMaps(thresholds, quantiles, isIndicatorType(model.type), "--exceed", "--quantile");
  const KrigingBands bands(s, model, options);
  const KrigingRun& whole = bands.run();
  exports.crsWkt = whole.crsWkt;

  // Variances first, as the window draws them, then the estimates, the probabilities and the
  // quantiles in the order asked.
  std::vector<std::string> names = {kKrigingVarianceFile, kKrigingEstimateFile};
  for (double c : thresholds) names.push_back(exceedanceFileName(c));
  for (double q : quantiles) names.push_back(quantileFileName(q));
  // A band of --rows: its exports only, named after the band.
  const std::optional<RowBand> band = options.rows;
  const Raster frame = krigingRasterFrame(whole.geometry, whole.nodes, exports.crsWkt);
  std::vector<GridOutput> outputs;
  for (const std::string& name : names) {
    GridOutput o{name, nullptr, {}, nullptr};
    if (!band) {
      try {
        o.file = std::make_unique<GridFileWriter>(name, s.grid, whole.geometry);
      } catch (const FileError& e) {
        o.failure = e.what();
      }
    }
    o.exports = std::make_unique<StreamedGridExports>(exports, band ? bandFileName(name, *band) : name,
                                                      whole.geometry, frame);
    outputs.push_back(std::move(o));
  }

  // Per node of a band: the estimates, variances, Lagrange multipliers and kriged values, each
  // map, and the cells of one export.
  const std::size_t step = bands.bandRows(bandRows, (5 + names.size()) * sizeof(double));
  for (std::size_t first = 0; first < bands.rows(); first += step) {
    const KrigingRun rows = bands.band(first, std::min(bands.rows(), first + step));
    for (GridOutput& o : outputs) {
      const std::size_t k = static_cast<std::size_t>(&o - outputs.data());
      const auto write = [&](const Grid& g) {
        gridFileStep(o, [&](GridFileWriter& f) { f.append(g); });
        o.exports->append(g);
      };
      if (k == 0)
        write(rows.grids.variance);
      else if (k == 1)
        write(rows.grids.estimate);
      else if (k - 2 < thresholds.size())
        write(exceedanceGrid(rows, thresholds[k - 2]));
      else
        write(quantileGrid(rows, quantiles[k - 2 - thresholds.size()]));
    }
  }

  // A file that cannot be written does not keep the others from being written.
  std::string failures;
  for (GridOutput& o : outputs) {
    gridFileStep(o, [](GridFileWriter& f) { f.commit(); });
    if (!o.failure.empty()) failures += fmt::format("{}{}", failures.empty() ? "" : "\n", o.failure);
  }
  if (failures.empty() && !band) {
    out << fmt::format("{} and {} written: {} x {} cells of {} x {} kriged nodes{}\n", kKrigingVarianceFile,
                       kKrigingEstimateFile, whole.geometry.ncols, whole.geometry.nlins,
                       whole.nodes.xs.size(), whole.nodes.ys.size(), insideText(whole.nodes.inside));
    for (std::size_t k = 2; k < names.size(); ++k) out << fmt::format("{} written\n", names[k]);
  }
  for (GridOutput& o : outputs) o.exports->finish("krige", out, err, failures);
  if (!failures.empty()) throw FileError(failures);
  return 0;
}

int runValidate(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, withSampleOptions({"model", "azimuth", "factor", "csv", "neighbours",
                                                    "points", "transform", "trend", "drift", "mean"}));
  if (a.positional.size() != 2) throw Error("usage: tarvolin-batch validate SAMPLES VALIDATION [OPTIONS]");
  checkPointsOption(a);
  const std::optional<std::int64_t> k = neighbours(a);
  const std::string &path = a.positional[0], &validationPath = a.positional[1];
  LocatedPoints validation = readValidation(a, validationPath, "");
  const LocatedPoints samples = readExisting(a, path, "Could not read csv valid file of samples");
  if (!validation.crsWkt.empty() && !samples.crsWkt.empty())
    validation = readValidation(a, validationPath, samples.crsWkt);
  // The window shows its first lines before the model is read; a missing model leaves them.
  out << validationHeaderText(path, samples.points, validationPath, validation.points);
  out.flush();
  const FittedModel model = readModel(a);
  const std::vector<DriftRaster> drifts = driftRasters(a, samples, path);
  const PointPredictions p = validationKriging(samples.points, model, anisotropy(a), validation.points, {}, k,
                                               meanOption(a), drifts);
  const PointSet compared = comparedPoints(validation.points, model);
  out << errorStatisticsText(compared, p.predicted);
  writeCsv(a, LocatedPoints{compared, validation.crsWkt}, p);
  return 0;
}

int runCrossvalidate(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, withSampleOptions({"model", "azimuth", "factor", "csv", "neighbours",
                                                    "points", "transform", "trend", "drift", "mean"}));
  if (a.positional.size() != 1) throw Error("usage: tarvolin-batch crossvalidate SAMPLES [OPTIONS]");
  checkPointsOption(a);
  const std::optional<std::int64_t> k = neighbours(a);
  const std::string& path = a.positional[0];
  const LocatedPoints samples = readExisting(a, path, "Could not read csv file of samples");
  const FittedModel model = readModel(a);
  const std::vector<DriftRaster> drifts = driftRasters(a, samples, path);
  const PointPredictions p =
      crossValidationKriging(samples.points, model, anisotropy(a), {}, k, {}, meanOption(a), drifts);
  const PointSet compared = comparedPoints(samples.points, model);
  out << crossValidationText(path, compared, p.predicted);
  writeCsv(a, LocatedPoints{compared, samples.crsWkt}, p);
  return 0;
}

}  // namespace tarvolin::batch
