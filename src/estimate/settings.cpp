#include "estimate/settings.h"

#include <fmt/format.h>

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
  if (t.cols() < 3)
    throw FileError(fmt::format("{}: {} columns; a sample file needs x, y and z in its first three columns",
                                path, t.cols()));
  return PointSet{t.columns[0], t.columns[1], t.columns[2]};
}

}  // namespace tarvolin
