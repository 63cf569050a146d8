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
#include "structure/transform.h"

namespace tarvolin::app {
namespace {

constexpr int kDriftFigure = 12;

// Figure 12: the raster over its extent at true scale, no-data cells empty, the samples on top.
void plotdrift(const Raster& r, const SampleTable& samples) {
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
  std::vector<double> xs, ys;
  for (const SampleRecord& sample : samples) {
    xs.push_back(sample[kX]);
    ys.push_back(sample[kY]);
  }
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
  driftsAtSamples(s.study, drifts);
  showDrift(path);
  plotdrift(drifts.front().raster, s.study.listsamp);
  updatewvarfit();  // the residuals' scale differs: the model sliders are rebuilt, as for a transform
}

void cleardrift() {
  showDrift(QString());
  figure::close(kDriftFigure);
  updatewvarfit();
}

}  // namespace tarvolin::app
