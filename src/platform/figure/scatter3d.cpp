#include "platform/figure/scatter3d.h"

#include <qcustomplot.h>

#include <Q3DCamera>
#include <Q3DScatter>
#include <Q3DScene>
#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QPainter>
#include <QScatter3DSeries>
#include <QScatterDataProxy>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValue3DAxis>
#include <algorithm>
#include <cmath>

#include "platform/errors.h"
#include "platform/figure/axes3d.h"
#include "platform/figure/colors.h"
#include "platform/figure/plottables.h"
#include "platform/figure/window.h"

namespace tarvolin::figure {
namespace {

const char* const kNoOpenGL = "The 3-D view needs OpenGL, which this display does not offer.";
// What Q3DScatter's default input handler (Q3DInputHandler) does with the mouse.
const char* const kControls = "Right-drag: rotate   Wheel: zoom   Click a point: show its values";
// The 3-D labels' font: their size on screen follows the view's, about 11 pixels high (as the
// 2-D figures' tick labels) at the window's size.
constexpr double kLabelPoints = 32;
// The camera looks a little below the graph's centre, which lifts the graph and its front
// labels into the view.
const QVector3D kHomeTarget(0, -0.3f, 0);
constexpr auto kHomeCamera = Q3DCamera::CameraPresetIsometricRight;

class Scatter3DWindow : public QWidget {
 public:
  explicit Scatter3DWindow(int n) : number(n) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString("Figure %1").arg(n));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildToolbar(outer);
    content = new QWidget(this);
    outer->addWidget(content, 1);
    auto* column = new QVBoxLayout(content);
    heading = new QLabel(content);
    heading->setAlignment(Qt::AlignCenter);
    QFont f = heading->font();
    f.setPointSizeF(12);
    heading->setFont(f);
    column->addWidget(heading);
    auto* row = new QHBoxLayout;
    column->addLayout(row, 1);
    if (openGLUsable()) {
      graph = new Q3DScatter;
      graph->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
      series = new QScatter3DSeries;
      series->setMesh(QAbstract3DSeries::MeshSphere);
      series->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
      // The view's Y axis is the values' z, its Z axis their y.
      series->setItemLabelFormat("@xTitle @xLabel   @zTitle @zLabel   @yTitle @yLabel");
      graph->addSeries(series);
      // The chosen point keeps its colour (its highlight is the same gradient); a second series
      // marks it with a black arrow pointing at it from just above (below at the top of the axis).
      chosen = new QScatter3DSeries;
      chosen->setMesh(QAbstract3DSeries::MeshArrow);
      chosen->setColorStyle(Q3DTheme::ColorStyleUniform);
      chosen->setBaseColor(Qt::black);
      chosen->setSingleHighlightColor(Qt::black);
      chosen->setItemLabelVisible(false);
      // (in the graph only while a point is marked: an empty series changes the axes' labels)
      QObject::connect(series, &QScatter3DSeries::selectedItemChanged, this,
                       [this](int index) { mark(index); });
      // A click on the arrow chooses its point again.
      QObject::connect(chosen, &QScatter3DSeries::selectedItemChanged, this, [this](int index) {
        if (index >= 0 && marked >= 0) series->setSelectedItem(marked);
      });
      styleAxes3D(graph, kLabelPoints);
      home();
      view = QWidget::createWindowContainer(graph, content);
      view->setObjectName("view3d");
      row->addWidget(view, 1);
    } else {
      auto* message = new QLabel(kNoOpenGL, content);
      message->setAlignment(Qt::AlignCenter);
      message->setWordWrap(true);
      view = message;
      row->addWidget(message, 1);
    }
    bar = new QCustomPlot(content);
    bar->plotLayout()->clear();
    scale = new QCPColorScale(bar);
    scale->setRangeDrag(false);
    scale->setRangeZoom(false);
    QFont tickFont = bar->font();
    tickFont.setPointSizeF(10);
    scale->axis()->setTickLabelFont(tickFont);
    bar->plotLayout()->addElement(0, 0, scale);
    bar->setFixedWidth(90);
    row->addWidget(bar);
    resize(760, 560 + toolbar->sizeHint().height());
  }
  ~Scatter3DWindow() override {
    forgetWindow(number, serial);
    if (graph && chosen && !graph->seriesList().contains(chosen)) delete chosen;
  }

  void closeEvent(QCloseEvent* e) override {
    forgetWindow(number, serial);
    QWidget::closeEvent(e);
  }

  // Marks point `index` of the scatter (none for -1) with the arrow above it.
  void mark(int index) {
    if (!chosen) return;
    auto* items = new QScatterDataArray;
    const QScatterDataArray* all = series->dataProxy()->array();
    marked = all && index >= 0 && index < all->size() ? index : -1;
    if (marked >= 0) {
      // Above the point pointing down, or below it pointing up where above lies beyond the axis.
      QScatterDataItem arrow = all->at(marked);
      const float above = arrow.y() + 0.09f * zSpan;
      if (above <= zTop) {
        arrow.setY(above);
        arrow.setRotation(QQuaternion::fromAxisAndAngle(1, 0, 0, 180));
      } else {
        arrow.setY(arrow.y() - 0.09f * zSpan);
      }
      items->append(arrow);
    }
    chosen->dataProxy()->resetArray(items);
    const bool shown = graph->seriesList().contains(chosen);
    if (marked >= 0 && !shown) graph->addSeries(chosen);
    if (marked < 0 && shown) graph->removeSeries(chosen);
  }

  void home() {
    if (!graph) return;
    Q3DCamera* camera = graph->scene()->activeCamera();
    camera->setCameraPreset(kHomeCamera);
    camera->setZoomLevel(100);
    camera->setTarget(kHomeTarget);
  }

  // The figure as the window shows it below its toolbar, laid out at the window's size
  // stretched to the image's proportions and scaled to `size`.
  QImage render(ImageSize size) {
    checkImageSize(size);
    const QSize room = content->size();
    const double s = std::min(static_cast<double>(size.width) / std::max(1, room.width()),
                              static_cast<double>(size.height) / std::max(1, room.height()));
    QImage out(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) throw Error("there is not enough memory for an image of that size");
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int top =
        heading->isVisible() ? static_cast<int>(std::lround(heading->geometry().bottom() * s)) : 0;
    if (heading->isVisible()) {
      QFont f = heading->font();
      f.setPointSizeF(f.pointSizeF() * s);
      painter.setFont(f);
      painter.drawText(QRect(0, 0, size.width, top), Qt::AlignCenter, heading->text());
    }
    const int barWidth = std::min(size.width - 1, static_cast<int>(std::lround(bar->width() * s)));
    const int height = std::max(1, size.height - top);
    painter.drawPixmap(size.width - barWidth, top,
                       bar->toPixmap(std::max(1, static_cast<int>(std::lround(barWidth / s))),
                                     std::max(1, static_cast<int>(std::lround(height / s))), s));
    bar->replot(QCustomPlot::rpQueuedReplot);  // the window's own layout again
    const QRect viewArea(0, top, size.width - barWidth, height);
    if (graph) {
      const QImage v = graph->renderToImage(0, viewArea.size());
      if (v.isNull()) throw Error("the 3-D view could not be drawn at that size");
      painter.drawImage(viewArea.topLeft(), v);
    } else {
      painter.drawText(viewArea, Qt::AlignCenter | Qt::TextWordWrap, kNoOpenGL);
    }
    return out;
  }

  void save(const std::string& path, ImageSize size) {
    const QImage image = render(size);
    if (!image.save(QString::fromStdString(path), "PNG"))
      throw FileError("could not write the figure to '" + path + "'");
  }

  int number;
  std::uint64_t serial = 0;
  QToolBar* toolbar = nullptr;
  QWidget* content = nullptr;
  QLabel* heading = nullptr;
  Q3DScatter* graph = nullptr;  // none without OpenGL
  QWidget* view = nullptr;      // the view's container, or the message in its place
  QScatter3DSeries* series = nullptr;
  QScatter3DSeries* chosen = nullptr;  // the arrow over the clicked point
  int marked = -1;
  float zSpan = 1.0f, zTop = 1.0f;  // the vertical axis's span and upper end
  QLabel* note = nullptr;
  QCustomPlot* bar = nullptr;
  QCPColorScale* scale = nullptr;
  Scatter3DInfo info;

 private:
  void buildToolbar(QVBoxLayout* outer) {
    toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* homeAction = toolbar->addAction("Home", this, [this] { home(); });
    homeAction->setObjectName("homeAction");
    homeAction->setToolTip("Back to the starting view");
    QAction* saveAction = toolbar->addAction("Save", this, [this] { askAndSave(); });
    saveAction->setObjectName("saveAction");
    saveAction->setToolTip("Save the figure as a PNG image, at a size you choose");
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    note = new QLabel(toolbar);
    note->setObjectName("note");
    note->setContentsMargins(4, 0, 12, 0);
    toolbar->addWidget(note);
    auto* controls = new QLabel(kControls, toolbar);
    controls->setObjectName("controls");
    controls->setContentsMargins(4, 0, 4, 0);
    toolbar->addWidget(controls);
    outer->addWidget(toolbar);
  }

  void askAndSave() {
    runHandler(number, "Save", [this] {
      const QSize room = content->size();
      const std::optional<SaveRequest> r = askSave(this, number, {room.width(), room.height()}, true);
      if (!r || !r->size) return;
      try {
        save(r->path, *r->size);
      } catch (const std::exception& e) {
        saveDialogs().showError(this, e.what());
      }
    });
  }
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
    w->zSpan = static_cast<float>(span);
    w->zTop = static_cast<float>(lo + span);
    w->series->dataProxy()->resetArray(items);
    w->mark(-1);
    w->series->setBaseGradient(verticalGradient(cm));
    w->series->setSingleHighlightGradient(verticalGradient(cm));
    w->graph->axisY()->setRange(static_cast<float>(lo), static_cast<float>(lo + span));
    w->graph->axisX()->setTitle(QString::fromStdString(data.xLabel));
    w->graph->axisZ()->setTitle(QString::fromStdString(data.yLabel));
    w->graph->axisY()->setTitle(QString::fromStdString(data.zLabel));
  } else {
    delete items;
  }
  w->setWindowTitle(data.name.empty()
                        ? QString("Figure %1").arg(number)
                        : QString("Figure %1: %2").arg(number).arg(QString::fromStdString(data.name)));
  w->note->setText(QString::fromStdString(data.note));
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
  info.controls = kControls;
  info.note = data.note;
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

void saveScatter3D(int number, const std::string& path, ImageSize size) {
  Scatter3DWindow* w = window3d(number);
  if (!w)
    throw Error("Figure " + std::to_string(number) + " is not an open 3-D figure; there is nothing to save");
  w->save(path, size);
}

QWidget* scatter3DWindow(int number) { return window3d(number); }

}  // namespace tarvolin::figure
