/*
 * Derives the starting texts of the prediction entries from a sample table and reads the points
 * that estimation and validation work on. Both kinds of points are read with their own options but
 * end in one check, which refuses empty tables and blank values before a point set is built.
 * Validation points are moved into the samples' coordinate system before that check.
 */
#include "estimate/settings.h"

#include <fmt/format.h>

#include <cmath>

#include "data/samples.h"
#include "model/modelsliders.h"
#include "platform/crs.h"
#include "platform/errors.h"
#include "platform/numfmt.h"
#include "platform/vector.h"

namespace tarvolin {

GridTexts gridTextsFromTable(const Table& table) {
  GridTexts g;
  const std::vector<double> none;
  const std::vector<double>& xs = table.cols() >= 1 ? table.columns[0] : none;
  const std::vector<double>& ys = table.cols() >= 2 ? table.columns[1] : none;
  const double xmin = columnMin(xs), xmax = columnMax(xs), ymin = columnMin(ys), ymax = columnMax(ys);
  g.xmin = fixed(xmin, 2);
  g.xmax = fixed(xmax, 2);
  g.ymin = fixed(ymin, 2);
  g.ymax = fixed(ymax, 2);
  // The resolution divides the extent into 200 steps: x from 1000 to 3000 gives "10.00".
  g.resx = fixed((xmax - xmin) / 200, 2);
  g.resy = fixed((ymax - ymin) / 200, 2);
  return g;
}

PredictionSettings initialPredictionSettings(const Table& table, const std::string& path) {
  PredictionSettings s;
  s.samplePath = path;
  s.grid = gridTextsFromTable(table);
  s.radius = shortest(startupRangeSlider(computeDistmax(table)).read());
  return s;
}

namespace {

LocatedPoints pointSetOf(const std::string& path, const SampleFile& f) {
  const Table& t = f.table;
  // The result is dropped; the call stands first because the code below indexes three columns
  // without looking at the count.
  makeSampleTable(t);  // the sample file's column rule: 3 or 4 columns
  if (t.rows == 0) throw FileError(fmt::format("{} holds no samples", path));
  static constexpr const char* kAxis[] = {"x", "y", "z"};
  for (std::size_t r = 0; r < t.rows; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::isnan(t.columns[c][r]))
        throw NumberError(
            fmt::format("{}: line {}, column {}: the {} of this sample is blank; every estimation "
                        "sample needs finite x, y and z",
                        path, t.lines[r], c + 1, kAxis[c]));
  return LocatedPoints{PointSet{t.columns[0], t.columns[1], t.columns[2], path, t.lines}, f.crsWkt};
}

}  // namespace

PointSet readPointSet(const std::string& path, const SampleOptions& options) {
  return readLocatedPoints(path, options).points;
}

LocatedPoints readLocatedPoints(const std::string& path, const SampleOptions& options) {
  return pointSetOf(path, readSampleFile(path, options, SampleUse::Distances));
}

LocatedPoints readValidationPoints(const std::string& path, const SampleOptions& options,
                                   const std::string& samplesCrsWkt) {
  SampleOptions o = options;
  o.duplicates = Duplicates::Keep;
  o.toCrs.clear();
  // A layer name that the file lacks is dropped when the file has a single layer. With several
  // layers it stays, and the reader has to deal with it.
  if (isVectorFile(path) && !o.layer.empty()) {
    const std::vector<VectorLayerInfo> layers = vectorLayers(path);
    bool named = false;
    for (const VectorLayerInfo& l : layers) named = named || l.name == o.layer;
    if (!named && layers.size() == 1) o.layer.clear();
  }
  SampleFile f = readSampleFile(path, o, SampleUse::Values);
  Table& t = f.table;
  // The column count is not checked until pointSetOf, so two columns are made sure of here before
  // they are moved.
  if (!f.crsWkt.empty() && !samplesCrsWkt.empty() && t.cols() >= 2 && !sameCrs(f.crsWkt, samplesCrsWkt)) {
    reprojectPoints(f.crsWkt, samplesCrsWkt, t.columns[0], t.columns[1]);
    // The recorded system must follow the moved coordinates, since it is returned with them.
    f.crsWkt = samplesCrsWkt;
  }
  return pointSetOf(path, f);
}

}  // namespace tarvolin
