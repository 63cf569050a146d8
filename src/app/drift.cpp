#include "app/drift.h"

#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <string>
#include <vector>

#include "app/estimate.h"
#include "app/state.h"
#include "app/variogram.h"
#include "data/driftraster.h"
#include "platform/figure/figure.h"
#include "platform/raster.h"
#include "platform/ui/dialogs.h"

namespace tarvolin::app {
namespace {

constexpr int kDriftFigure = 12;

// Figure 12: the raster over its extent at true scale, no-data cells empty, the samples on top.
void plotdrift(const Raster& r, const std::vector<double>& xs, const std::vector<double>& ys) {
  std::vector<double> values = r.values;
  if (r.noData)
    for (double& v : values)
      if (v == *r.noData) v = std::nan("");
  const auto& gt = r.geoTransform;
  const double x0 = gt[0], x1 = gt[0] + static_cast<double>(r.cols) * gt[1];
  const double y0 = gt[3], y1 = gt[3] + static_cast<double>(r.rows) * gt[5];
  figure::Figure f = figure::select(kDriftFigure);
  f.clear();
  figure::useStyle("default");
  f.image(values, r.rows, r.cols, {std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)},
          {"jet", {}, {}});
  f.scatter(xs, ys, sampleMarkers(xs.size()));
  f.setEqualScale(true);
  f.setName("drift");
  f.colorBar("drift");
  f.show(figure::Raise::Yes);
}

void showDrift(const QString& path) {
  AppState& s = state();
  s.driftPath = path;
  showChosenFile(path, s.driftlabel, s.nodriftbutton, QStringLiteral("No drift raster"));
}

}  // namespace

void chosedrift() {
  AppState& s = state();
  const QString path = ui::openRasterFileDialog(s.master);
  if (path.isEmpty()) return;
  // A raster GDAL cannot read, in another system than the samples', or without a value at every
  // sample is told in a box now, and the drift stays as it was.
  const std::vector<DriftRaster> drifts = readDriftRasters({path.toStdString()});
  checkDriftSystems(drifts, s.study.crsWkt, s.study.filename);
  std::vector<double> xs, ys;
  for (const SampleRecord& r : s.study.listsamp) {
    xs.push_back(r[kX]);
    ys.push_back(r[kY]);
  }
  driftsAtPoints(drifts, xs, ys, s.study.filename, s.study.table.lines, "sample");
  showDrift(path);
  plotdrift(drifts.front().raster, xs, ys);
  updatewvarfit();  // the residuals' scale differs: the model sliders are rebuilt, as for a transform
}

void cleardrift() {
  showDrift(QString());
  figure::close(kDriftFigure);
  updatewvarfit();
}

}  // namespace tarvolin::app
