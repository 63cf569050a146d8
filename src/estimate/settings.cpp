#include "estimate/settings.h"

#include <fmt/format.h>

#include <cmath>

#include "data/samples.h"
#include "model/modelsliders.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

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

PointSet readPointSet(const std::string& path) {
  const Table t = readTable(path);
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
  return PointSet{t.columns[0], t.columns[1], t.columns[2], path, t.lines};
}

}  // namespace tarvolin
