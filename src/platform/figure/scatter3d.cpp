#include "platform/figure/scatter3d.h"

#include <qcustomplot.h>

#include <Q3DCamera>
#include <Q3DScatter>
#include <Q3DScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QScatter3DSeries>
#include <QScatterDataProxy>
#include <QVBoxLayout>
#include <QValue3DAxis>
#include <cmath>

#include "platform/errors.h"
#include "platform/figure/colors.h"
#include "platform/figure/plottables.h"
#include "platform/figure/window.h"

namespace tarvolin::figure {
namespace {

const char* const kNoOpenGL = "The 3-D view needs OpenGL, which this display does not offer.";

class Scatter3DWindow : public QWidget {
 public:
  explicit Scatter3DWindow(int n) : number(n) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString("Figure %1").arg(n));
    auto* outer = new QVBoxLayout(this);
    heading = new QLabel(this);
    heading->setAlignment(Qt::AlignCenter);
    QFont f = heading->font();
    f.setPointSizeF(12);
    heading->setFont(f);
    outer->addWidget(heading);
    auto* row = new QHBoxLayout;
    outer->addLayout(row, 1);
    if (openGLUsable()) {
      graph = new Q3DScatter;
      graph->scene()->activeCamera()->setCameraPreset(Q3DCamera::CameraPresetIsometricRight);
      graph->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
      series = new QScatter3DSeries;
      series->setMesh(QAbstract3DSeries::MeshSphere);
      series->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
      graph->addSeries(series);
      for (QAbstract3DAxis* a :
           {static_cast<QAbstract3DAxis*>(graph->axisX()), static_cast<QAbstract3DAxis*>(graph->axisY()),
            static_cast<QAbstract3DAxis*>(graph->axisZ())})
        a->setTitleVisible(true);
      row->addWidget(QWidget::createWindowContainer(graph, this), 1);
    } else {
      auto* message = new QLabel(kNoOpenGL, this);
      message->setAlignment(Qt::AlignCenter);
      message->setWordWrap(true);
      row->addWidget(message, 1);
    }
    bar = new QCustomPlot(this);
    bar->plotLayout()->clear();
    scale = new QCPColorScale(bar);
    scale->setRangeDrag(false);
    scale->setRangeZoom(false);
    bar->plotLayout()->addElement(0, 0, scale);
    bar->setFixedWidth(90);
    row->addWidget(bar);
    resize(760, 560);
  }
  ~Scatter3DWindow() override { forgetWindow(number, serial); }

  void closeEvent(QCloseEvent* e) override {
    forgetWindow(number, serial);
    QWidget::closeEvent(e);
  }

  int number;
  std::uint64_t serial = 0;
  QLabel* heading = nullptr;
  Q3DScatter* graph = nullptr;  // none without OpenGL
  QScatter3DSeries* series = nullptr;
  QCustomPlot* bar = nullptr;
  QCPColorScale* scale = nullptr;
  Scatter3DInfo info;
};

Scatter3DWindow* window3d(int number) { return dynamic_cast<Scatter3DWindow*>(openWindow(number)); }

// Rainbow and the other maps as a gradient along the vertical axis.
QLinearGradient verticalGradient(const Colormap& cm) {
  QLinearGradient g(0, 0, 1, 100);
  for (std::size_t i = 0; i < 256; ++i)
    g.setColorAt(static_cast<double>(i) / 255.0, QColor::fromRgb(cm.table()[i]));
  return g;
}

}  // namespace

bool openGLUsable() {
  if (QGuiApplication::platformName() == "offscreen") return false;  // Q3DScatter crashes there
  static const bool usable = [] {
    QOpenGLContext probe;
    return probe.create();
  }();
  return usable;
}

void showScatter3D(int number, const Scatter3D& data) {
  if (number < 1) throw Error("figure numbers start at 1");
  if (data.x.size() != data.y.size() || data.x.size() != data.z.size())
    throw Error("a 3-D scatter needs as many y and z values as x values");
  const Colormap cm(data.colormap);
  Scatter3DWindow* w = window3d(number);
  if (!w) {
    w = new Scatter3DWindow(number);
    w->serial = registerWindow(number, w);
  }
  auto* items = new QScatterDataArray;
  double lo = 0, hi = 0;
  for (std::size_t i = 0; i < data.x.size(); ++i) {
    if (!std::isfinite(data.x[i]) || !std::isfinite(data.y[i]) || !std::isfinite(data.z[i])) continue;
    lo = items->isEmpty() ? data.z[i] : std::min(lo, data.z[i]);
    hi = items->isEmpty() ? data.z[i] : std::max(hi, data.z[i]);
    // The view's Y axis points up: x east, y north (depth), z up.
    items->append(QScatterDataItem(QVector3D(static_cast<float>(data.x[i]), static_cast<float>(data.z[i]),
                                             static_cast<float>(data.y[i]))));
  }
  const std::size_t drawn = static_cast<std::size_t>(items->size());
  if (drawn == 0) hi = 1;
  // The gradient spans the vertical axis, so the axis spans exactly the values' range.
  const double span = hi > lo ? hi - lo : std::max(std::abs(lo) * 0.1, 0.1);
  if (w->graph) {
    w->series->dataProxy()->resetArray(items);
    w->series->setBaseGradient(verticalGradient(cm));
    w->graph->axisY()->setRange(static_cast<float>(lo), static_cast<float>(lo + span));
    w->graph->axisX()->setTitle(QString::fromStdString(data.xLabel));
    w->graph->axisZ()->setTitle(QString::fromStdString(data.yLabel));
    w->graph->axisY()->setTitle(QString::fromStdString(data.zLabel));
  } else {
    delete items;
  }
  w->heading->setText(QString::fromStdString(data.title));
  w->heading->setVisible(!data.title.empty());
  w->scale->setGradient(gradientOf(cm));
  w->scale->setDataRange(QCPRange(lo, lo + span));
  w->bar->replot(QCustomPlot::rpQueuedReplot);

  Scatter3DInfo& info = w->info;
  info.open = true;
  info.openGL = w->graph != nullptr;
  info.windowTitle = w->windowTitle().toStdString();
  info.title = data.title;
  info.xLabel = data.xLabel;
  info.yLabel = data.yLabel;
  info.zLabel = data.zLabel;
  info.colormap = data.colormap;
  info.message = info.openGL ? std::string() : kNoOpenGL;
  info.points = drawn;
  info.zMin = lo;
  info.zMax = hi;
  if (!w->isVisible()) {
    w->show();
    w->raise();
  }
}

Scatter3DInfo describeScatter3D(int number) {
  const Scatter3DWindow* w = window3d(number);
  return w ? w->info : Scatter3DInfo{};
}

QImage renderScatter3D(int number, QSize size) {
  const Scatter3DWindow* w = window3d(number);
  return w && w->graph ? w->graph->renderToImage(0, size) : QImage();
}

}  // namespace tarvolin::figure
