#pragma once
// The 2-D figure window behind `Figure` handles, and the registry of numbered windows.
// Internal to the figure service.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/figure/figure.h"

class QAction;
class QCloseEvent;
class QImage;
class QToolBar;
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

// An action the program added to the toolbar.
struct ProgramAction {
  std::string key;
  QAction* action = nullptr;  // owned by the toolbar
  std::function<void()> handler;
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
  QToolBar* toolbar = nullptr;
  QLabel* coords = nullptr;   // the pointer's data coordinates
  QLabel* readout = nullptr;  // the program's text, above the coordinates
  QAction *homeAction = nullptr, *panAction = nullptr, *zoomAction = nullptr, *saveAction = nullptr;
  QAction* spacerAction = nullptr;  // the program's actions go before this
  std::vector<ProgramAction> actions;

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
  std::vector<std::pair<std::string, Handler>> pressHandlers, motionHandlers, releaseHandlers;
  bool equalScale = false;
  std::string contentName;  // in the window title
  std::string readoutText;
  Pointer pointer = Pointer::Arrow;  // the program's shape, shown over the plot area
  bool pointerInside = false;        // the last mouse event was over the plot area
  bool buttonHeld = false;           // ... with a button held (a drag keeps the shape)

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
  void setName(const std::string& text);
  void setReadout(const std::string& text);
  void setPointer(Pointer shape);
  void showPointer();  // the tool's, the program's or the arrow, for where the pointer is
  bool addAction(const std::string& key, const std::string& text, std::function<void()> handler);
  void setEqualScale(bool on);
  // After each layout: with equal scale, shapes the plot area like the view by margins around
  // the plot layout; without, removes them.
  void fitEqualScale();
  bool thinTicks(bool fewer);
  // The view a zoom rectangle (widget pixels) selects; with equal scale it is widened on its
  // smaller side to the plot area's shape.
  void zoomTo(QRect pixels);
  void pointerLeft();
  void requestReplot();
  void ensureLayout();  // lays out and draws now, so pixel positions are current
  double pixelsPerPoint() const;
  QPointF pixelOf(Point p) const;
  QPointF outsidePixel() const;
  void send(int type, QPointF pixel, Button button, bool held);
  void save(const std::string& path, std::optional<ImageSize> size = std::nullopt);
  QSize canvasSize() const;
  QImage render(ImageSize size);  // a PNG's pixels: the window's layout scaled to `size`

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildToolbar();
  void dispatch(QMouseEvent* e, EventKind kind);
  void askAndSave();
  void updateTitle();
  bool settingRange_ = false;
};

FigureWindow* figureWindow(int number, std::uint64_t serial);
SaveDialogs& saveDialogs();

// ---- shared by the 2-D and 3-D windows

// Shows `w` if hidden and raises it above the other windows without activating it.
void showWithoutActivating(QWidget* w);
// Runs a handler the program gave (or a toolbar button's work); an exception escaping it is
// written to standard error, so none reaches Qt's event loop.
void runHandler(int number, const std::string& key, const std::function<void()>& handler);
// Checks a PNG size (1 to 10000 pixels a side); throws Error.
void checkImageSize(ImageSize size);
// Asks for a file name (PNG only when `pngOnly`) and, for a PNG, a size; nothing on cancel.
struct SaveRequest {
  std::string path;
  std::optional<ImageSize> size;  // PNG only
};
std::optional<SaveRequest> askSave(QWidget* parent, int number, ImageSize suggested, bool pngOnly);

}  // namespace tarvolin::figure
