// simulate: sequential Gaussian simulation of the kriging grid, its summaries and its
// realisations as one raster of bands; simsummary: the same summaries from such rasters.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "batch/commands.h"
#include "batch/grid_exports.h"
#include "batch/options.h"
#include "estimate/export.h"
#include "estimate/grid.h"
#include "estimate/simulation.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/numfmt.h"
#include "platform/raster.h"

namespace tarvolin::batch {
namespace {

constexpr const char* kRealisationsFile = "grid_sim.grx";  // its exports' names: grid_sim.EXT

// A whole number option from `least` up to `most`.
std::optional<long long> wholeOption(const Args& a, const std::string& name, long long least,
                                     long long most) {
  // An option not given returns nullopt, which lets callers tell an absent option from one typed
  // with its default value. Both limits are included.
  const auto text = a.get(name);
  if (!text) return std::nullopt;
  long long v = 0;
  if (!parseWhole(*text, v) || v < least || v > most)
    throw SettingsError(
        fmt::format("--{}: '{}' is not a whole number from {} to {}", name, excerpt(*text), least, most));
  return v;
}

std::vector<double> thresholdsOption(const Args& a) {
  std::vector<double> out;
  for (const std::string& t : a.getAll("exceed")) {
    const double c = optionNumber("exceed", t);
    // optionNumber lets infinities through, so they are refused here. The thresholds keep the
    // order in which they were given.
    if (!std::isfinite(c))
      throw SettingsError(fmt::format("--exceed: '{}' is not a finite number", excerpt(t)));
    out.push_back(c);
  }
  return out;
}

// The drivers that write every realisation into one file.
void refuseSingleBandDrivers(const GridExports& e) {
  // Runs before the samples are read, so an unsuitable driver is refused before the long
  // simulation starts.
  for (const RasterDriver& d : e.drivers)
    if (!driverWritesBands(d))
      throw SettingsError(
          fmt::format("--export {}: the driver writes one band per file, and the realisations are written as "
                      "the bands of "
                      "one raster: choose a driver that writes several bands (GTiff, for one)",
                      d.name));
}

std::string gridTextsRecord(const GridTexts& t) {
  // Joins the grid's texts as typed, in the fixed order that runSimsummary splits them again, such
  // as "0|10|0|5|1|1". A change of order or count must be made in both places.
  return fmt::format("{}|{}|{}|{}|{}|{}", t.xmin, t.xmax, t.ymin, t.ymax, t.resx, t.resy);
}

// The summaries' grid files, then their names printed.
void writeSummaries(const SimulationSummary& s, const GridTexts& texts, const GridGeometry& g,
                    std::ostream& out) {
  // Mean and variance must stay the first two entries: the last loop of this function starts at
  // index 2 to print only the exceedance files.
  std::vector<std::pair<std::string, Grid>> grids;
  grids.emplace_back(kSimulationMeanFile, s.mean());
  grids.emplace_back(kSimulationVarianceFile, s.variance());
  for (std::size_t k = 0; k < s.thresholds().size(); ++k)
    grids.emplace_back(simulationExceedanceFileName(s.thresholds()[k]), s.probability(k));
  // A file that cannot be written does not stop the others; the reasons are joined by line breaks
  // and thrown once all were tried. No names are printed in that case, though some files may
  // exist.
  std::string failures;
  for (const auto& [name, grid] : grids) {
    try {
      writeGridFile(name, gridFileText(texts, g, grid));
    } catch (const FileError& e) {
      failures += fmt::format("{}{}", failures.empty() ? "" : "\n", e.what());
    }
  }
  if (!failures.empty()) throw FileError(failures);
  out << fmt::format("{} and {} written: {} realisations of {} x {} nodes\n", kSimulationMeanFile,
                     kSimulationVarianceFile, s.count(), g.ncols, g.nlins);
  for (std::size_t k = 2; k < grids.size(); ++k) out << fmt::format("{} written\n", grids[k].first);
}

// "realisation N" as a number; nullopt for another text.
std::optional<long long> realisationNumber(const std::string& description) {
  const std::string_view prefix = "realisation ";
  // The prefix must stand at the very start: "realisation 12" gives 12, while "realisation 0" and
  // "band 12" give nullopt.
  if (description.rfind(prefix, 0) != 0) return std::nullopt;
  long long v = 0;
  if (!parseWhole(std::string_view(description).substr(prefix.size()), v) || v < 1) return std::nullopt;
  return v;
}

}  // namespace

// Checks options, samples, model and memory in that order before simulating. computeSimulation
// then hands over the realisations through a callback, which feeds the running summary, the raster
// bands or both. With --first only the bands are kept, for runSimsummary to combine later.
int runSimulate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Args a =
      parseArgs(args, withSampleOptions({"model", "xmin", "xmax", "ymin", "ymax", "resx", "resy", "azimuth",
                                         "factor", "neighbours", "realisations", "first", "seed", "exceed",
                                         "export", "mask", "mask-layer"}));
  if (a.positional.size() != 1)
    throw Error("usage: tarvolin-batch simulate SAMPLES --realisations N [OPTIONS]");
  GridExports exports = gridExports(a, kKrigingRasterType);
  refuseSingleBandDrivers(exports);
  SimulationOptions o;
  const auto realisations = wholeOption(a, "realisations", 1, std::numeric_limits<std::uint32_t>::max());
  if (!realisations) throw Error("simulate needs --realisations N, the number of realisations");
  o.realisations = *realisations;
  const auto first = wholeOption(a, "first", 1, std::numeric_limits<std::uint32_t>::max());
  o.first = first.value_or(1);
  // The range test before the cast keeps the seed within 32 bits, so the cast loses nothing.
  // Without --seed it is 1, so repeated runs use the same seed.
  o.seed = static_cast<std::uint32_t>(
      wholeOption(a, "seed", 0, std::numeric_limits<std::uint32_t>::max()).value_or(1));
  o.neighbours = wholeOption(a, "neighbours", 1, 4096).value_or(kDefaultSimulationNeighbours);
  // Such a run skips the summaries, so without a driver it would leave no result. Giving --first 1
  // counts as well, since the test is whether the option was given.
  if (first && exports.drivers.empty())
    throw Error(
        "--first writes the realisations of a part of a run as raster bands: it needs --export DRIVER (the "
        "summaries of the whole run come from simsummary)");
  const std::vector<double> thresholds = thresholdsOption(a);
  const std::string& path = a.positional[0];
  if (!fileExists(path)) throw FileError("Could not read csv file of samples");
  const PredictionSettings s = predictionSettings(a, path);
  const std::string modelPath = a.get("model").value_or(kModelFileName);
  const std::optional<FittedModel> model = readFittedModelFile(modelPath);
  if (!model)
    throw FileError(fmt::format("Semivariogram file {} not found. Define and Save semivariogram", modelPath));
  checkSimulationModel(*model, modelPath);

  if (!exports.drivers.empty()) {
    // The bands are held until they are written, then copied once more on the way to the driver.
    const GridGeometry g = gridGeometry(s.grid, 6 * sizeof(double));
    // Counts three doubles for each node of each realisation: 100 by 100 nodes and 1000
    // realisations need 10,000 x 1000 x 24 = 240,000,000 bytes. The product is formed in double so
    // that large counts cannot overflow an integer.
    const double bytes = static_cast<double>(g.ncols) * static_cast<double>(g.nlins) *
                         static_cast<double>(o.realisations) * 3 * sizeof(double);
    // Bounds the double before it is cast to size_t, where a value too large to represent would be
    // undefined.
    if (bytes > 1e18)
      throw SettingsError("The realisations are too many to export at once: split them with --first");
    requireMemory(static_cast<std::size_t>(bytes),
                  fmt::format("Exporting {} realisations (split them with --first)", o.realisations).c_str());
  }
  std::optional<SimulationSummary> summary;
  BandedRaster bands;
  GridGeometry geometry = gridGeometry(s.grid, 6 * sizeof(double));
  KrigingNodes nodesForRaster;
  const SimulationRun run = computeSimulation(
      s, *model, o,
      [&](std::int64_t number, const std::vector<double>& values) {
        // The node coordinates are worked out at the first realisation and reused for the rest.
        if (nodesForRaster.xs.empty()) nodesForRaster = krigingNodes(geometry);
        const std::size_t rows = nodesForRaster.ys.size(), cols = nodesForRaster.xs.size();
        // With --first these realisations are only a part of a run, so their mean and variance
        // would not be those of the whole.
        if (!first) {
          if (!summary) summary.emplace(rows, cols, thresholds);
          summary->add(values);
        }
        if (!exports.drivers.empty()) {
          Raster r = krigingRaster(geometry, nodesForRaster, Grid{rows, cols, values});
          // The first raster supplies the grid shared by all bands. It must be copied before the
          // next line moves its values away.
          if (bands.bands.empty()) bands.grid = r;
          bands.bands.push_back(std::move(r.values));
          // runSimsummary later orders bands by the numbers in their descriptions, so each
          // description must stay at the same index as its band.
          bands.descriptions.push_back(realisationDescription(number));
        }
      },
      {}, modelPath);
  geometry = run.geometry;
  if (run.info.unused > 0)
    note(fmt::format("{} samples share their node with a nearer sample and are not used by the simulation",
                     run.info.unused));
  if (summary) writeSummaries(*summary, s.grid, geometry, out);
  if (exports.drivers.empty()) return 0;
  // The copy taken from the first realisation also brought its values; the bands already hold
  // them, so only the grid's description is kept.
  bands.grid.values.clear();
  bands.grid.crsWkt = run.crsWkt;
  // Stores the typed grid texts in the raster, so that runSimsummary can write its files with the
  // same header.
  bands.metadata.emplace_back(kSimulationGridMetadata, gridTextsRecord(s.grid));
  // The name carries the part's range: --first 101 with --realisations 100 gives
  // grid_sim.r101-200.grx, so parts with different ranges do not overwrite each other.
  const std::string name =
      first ? fmt::format("grid_sim.r{}-{}.grx", o.first, o.first + o.realisations - 1) : kRealisationsFile;
  std::string failures;
  // Each driver is tried even after another failed. By now the summaries are on disk, and they
  // remain if the export fails.
  for (const RasterDriver& d : exports.drivers) {
    const std::string file = exportFileName(name, d);
    try {
      for (const std::string& w : writeBandedRaster(file, d, bands))
        err << fmt::format("tarvolin-batch simulate: warning: {}: {}\n", file, w);
      out << fmt::format("{} written ({}, {} realisations)\n", file, d.name, bands.bands.size());
    } catch (const FileError& f) {
      failures +=
          fmt::format("{}Grid export could not be written: {}", failures.empty() ? "" : "\n", f.what());
    }
  }
  if (!failures.empty()) throw FileError(failures);
  return 0;
}

int runSimsummary(const std::vector<std::string>& args, std::ostream& out) {
  const Args a = parseArgs(args, {"exceed"});
  if (a.positional.empty()) throw Error("usage: tarvolin-batch simsummary RASTER ... [--exceed C ...]");
  const std::vector<double> thresholds = thresholdsOption(a);
  // Points at one band by its indexes into files and that file's bands, so sorting moves these
  // small records and not the values.
  struct Band {
    std::optional<long long> number;
    std::size_t file = 0, band = 0;
  };
  std::vector<BandedRaster> files;
  std::vector<Band> order;
  for (const std::string& path : a.positional) {
    if (!fileExists(path)) throw FileError(fmt::format("{} not found", path));
    files.push_back(readBandedRaster(path));
    const BandedRaster& f = files.back();
    // Compares with the first raster exactly, without a tolerance, because the summaries combine
    // values cell by cell.
    if (f.grid.cols != files.front().grid.cols || f.grid.rows != files.front().grid.rows ||
        f.grid.geoTransform != files.front().grid.geoTransform)
      throw SettingsError(fmt::format("{} does not cover the grid of {}", path, a.positional.front()));
    // A band without a description is treated as an empty text, which has no number.
    for (std::size_t k = 0; k < f.bands.size(); ++k)
      order.push_back(
          {realisationNumber(k < f.descriptions.size() ? f.descriptions[k] : ""), files.size() - 1, k});
  }
  const bool numbered =
      std::all_of(order.begin(), order.end(), [](const Band& b) { return b.number.has_value(); });
  const bool unnumbered =
      std::none_of(order.begin(), order.end(), [](const Band& b) { return b.number.has_value(); });
  if (!numbered && !unnumbered)
    throw SettingsError(
        "Some bands are described as realisations and some are not: give the files of one simulation only");
  if (numbered) {
    // After sorting, neighbours must differ by exactly one, so files may be given in any order.
    // Parts 1 to 100 and 151 to 200 are refused with "Realisations 101 to 150 are missing". The
    // first number need not be 1.
    std::stable_sort(order.begin(), order.end(),
                     [](const Band& p, const Band& q) { return *p.number < *q.number; });
    for (std::size_t k = 1; k < order.size(); ++k)
      if (*order[k].number != *order[k - 1].number + 1)
        throw SettingsError(*order[k].number == *order[k - 1].number
                                ? fmt::format("Realisation {} is given twice", *order[k].number)
                                : fmt::format("Realisations {} to {} are missing", *order[k - 1].number + 1,
                                              *order[k].number - 1));
  }

  // The grid files' header: the simulation's own texts when the raster records them.
  const Raster& r = files.front().grid;
  GridTexts texts;
  GridGeometry geometry;
  std::optional<std::string> record;
  // The first record met, in the order of the files given, serves for all of them.
  for (const BandedRaster& f : files)
    for (const auto& [key, value] : f.metadata)
      if (key == kSimulationGridMetadata && !record) record = value;
  if (record) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    // The loop collects the parts that end at a bar, and the text after the last bar is added
    // below: five bars give six parts.
    for (std::size_t bar; (bar = record->find('|', from)) != std::string::npos; from = bar + 1)
      parts.push_back(record->substr(from, bar - from));
    parts.push_back(record->substr(from));
    if (parts.size() != 6)
      throw FileError(fmt::format("{}: its grid record is damaged", a.positional.front()));
    texts = GridTexts{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
    geometry = gridGeometry(texts, 6 * sizeof(double));
  } else {
    // Without a record the header is rebuilt from the geotransform, which gives the outer corner
    // of the corner cell, while the texts give its centre. With a left edge of -0.5 and a step of
    // 1, xmin is 0; with a top edge of 10.5, ymax is 10. The row step is negative in a raster with
    // north up, hence the sign change.
    const double resx = r.geoTransform[1], resy = -r.geoTransform[5];
    texts.xmin = shortest(r.geoTransform[0] + resx / 2);
    texts.ymax = shortest(r.geoTransform[3] - resy / 2);
    texts.resx = shortest(resx);
    texts.resy = shortest(resy);
    geometry.resx = resx;
    geometry.resy = resy;
  }
  // Size always comes from the raster, even when a record gave the rest, so that it matches the
  // bands being added.
  geometry.ncols = static_cast<long long>(r.cols);
  geometry.nlins = static_cast<long long>(r.rows);
  SimulationSummary summary(r.rows, r.cols, thresholds);
  std::vector<double> values;
  for (const Band& b : order) {
    // Works on a copy, leaving the loaded band as read. The no-data number becomes NaN so that it
    // is not averaged as if it were a value.
    values = files[b.file].bands[b.band];
    if (r.noData)
      for (double& v : values)
        if (v == *r.noData) v = std::numeric_limits<double>::quiet_NaN();
    summary.add(values);
  }
  writeSummaries(summary, texts, geometry, out);
  return 0;
}

}  // namespace tarvolin::batch
