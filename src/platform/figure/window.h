#pragma once
// The 2-D figure window behind `Figure` handles, and the registry of numbered windows.
// Internal to the figure service.
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/figure/figure.h"

class QAction;
class QCloseEvent;
class QCPAbstractPlottable;
class QCPAxis;
class QCPAxisRect;
class QCPColorScale;
class QCPTextElement;
class QCustomPlot;
class QLabel;
class QMouseEvent;

namespace tarvolin::figure {

class AnnotationItem;
class ShadowLegend;

// ---- registry: one window per number, 2-D or 3-D

// Registers `w` as window `number` (closing another window of that number); returns its serial.
std::uint64_t registerWindow(int number, QWidget* w);
// The window `number` if it is still open (and, given a serial, is that very window).
QWidget* openWindow(int number, std::optional<std::uint64_t> serial = std::nullopt);
// Forgets a window that is closing.
void forgetWindow(int number, std::uint64_t serial);

// ---- the 2-D window

struct ElementRecord {
  std::uint64_t serial = 0;
  ElementInfo info;
  QCPAbstractPlottable* plottable = nullptr;  // owned by the plot
  AnnotationItem* item = nullptr;             // owned by the plot
  std::vector<double> stickyX, stickyY;       // limits that automatic margins do not cross
};

struct AxisLimits {
  bool fixed = false;           // set by the program; otherwise fitted to the data
  double lower = 0, upper = 1;  // the program's limits ("home"), lower > upper when reversed
};

struct Mappable {
  std::string colormap;
  double vmin = 0, vmax = 1;
};

class FigureWindow : public QWidget {
 public:
  FigureWindow(int number, std::uint64_t serial);
  ~FigureWindow() override;

  int number;
  std::uint64_t serial;

  QCustomPlot* plot = nullptr;
  QCPAxisRect* rect = nullptr;
  QCPTextElement* title = nullptr;      // in the layout only while a title is set
  QCPColorScale* colorScale = nullptr;  // in the layout only while a colour bar is shown
  ShadowLegend* legend = nullptr;
  QLabel* coords = nullptr;
  QAction *homeAction = nullptr, *panAction = nullptr, *zoomAction = nullptr, *saveAction = nullptr;

  std::string style;
  bool fresh = true;  // no drawing since creation or the last clear
  std::vector<ElementRecord> elements;
  std::uint64_t nextElement = 1;
  std::optional<Mappable> mappable;  // the last image or scatter coloured by value
  std::optional<Mappable> colorBar;
  LegendStyle legendStyle;
  AxisLimits xLimits, yLimits;
  bool userView = false;  // the user has panned or zoomed since the program last set limits
  Tool tool = Tool::None;
  std::vector<std::pair<std::string, Handler>> pressHandlers, motionHandlers;

  // Called by every drawing operation: takes up the style in force on a fresh figure.
  void prepare();
  void applyStyle(const std::string& name);
  void clearAll();
  ElementRecord& addElement(ElementInfo info, QCPAbstractPlottable* p, AnnotationItem* item);
  ElementRecord* element(std::uint64_t serial);
  // Fits unfixed axes to the data and shows the program's limits unless the user navigated.
  void updateLimits();
  QCPAxis* axis(Axis a) const;  // the bottom or left axis
  void setLabel(Axis a, const std::string& text);
  // The program's limits for an axis: finite (else Error); equal ones are widened a little.
  void fixLimits(Axis a, double lower, double upper);
  void setView(QCPAxis* axis, double lower, double upper);
  void resetView();
  void setTool(Tool t);
  void requestReplot();
  void ensureLayout();  // lays out and draws now, so pixel positions are current
  double pixelsPerPoint() const;
  QPointF pixelOf(Point p) const;
  QPointF outsidePixel() const;
  void send(int type, QPointF pixel, Button button, bool held);
  void save(const std::string& path);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildToolbar();
  void dispatch(QMouseEvent* e, EventKind kind);
  void askAndSave();
  bool settingRange_ = false;
};

FigureWindow* figureWindow(int number, std::uint64_t serial);
SaveDialogs& saveDialogs();

}  // namespace tarvolin::figure
