#pragma once
// Numbered figure windows ("Figure 1" ... "Figure 8") for 2-D charts and images.
//
// A window is created on first use and reused afterwards; one the user closed is created
// anew (empty, with no handlers) when next selected. `Figure` is a cheap handle: its calls act
// on the window it was obtained for and do nothing once the user has closed that window.
// Drawing calls never block: they update the figure and queue one redraw for the event loop.
//
// Colours are named ("royalblue", "maroon", ... every SVG/CSS name), one letter ("r" "g" "b"
// "c" "m" "y" "k" "w") or "#rrggbb"; an empty colour means the default colour #1f77b4.
// Colour maps: "rainbow", "Blues", "jet", with the usual 256-entry definitions.
// Unknown colours, colour maps, markers, dash styles or legend positions throw tarvolin::Error.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QWidget;

namespace tarvolin::figure {

// Mouse buttons numbered as plotting tools number them.
enum class Button { None = 0, Left = 1, Middle = 2, Right = 3, Back = 8, Forward = 9 };
enum class EventKind { Press, Motion, Release };
enum class Axis { X, Y };
enum class Tool { None, Pan, Zoom };
// Whether `show` brings an already shown window above the others.
enum class Raise { No, Yes };
// Pointer shapes the program may show over the plot area.
enum class Pointer {
  Arrow,
  Cross,
  PointingHand,
  OpenHand,
  ClosedHand,
  SizeHorizontal,
  SizeVertical,
  SizeAll
};

struct Point {
  double x = 0;
  double y = 0;
};

// What a press, motion or release handler receives.
struct Event {
  EventKind kind = EventKind::Motion;
  Button button = Button::None;  // the pressed or released button; for a motion the held one, if any
  std::optional<Point> data{};   // data coordinates; empty when outside the plot area
  Point pixel{};                 // widget pixels, origin top left
  bool inside() const { return data.has_value(); }
};
using Handler = std::function<void(const Event&)>;

// An image's outer edges in data coordinates.
struct Extent {
  double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
};

// A saved image's size in pixels.
struct ImageSize {
  int width = 0, height = 0;
};

struct ScatterStyle {
  std::string marker = "o";      // "." "*" "o" "+", or "," for one pixel whatever the size
  double size = 36;              // marker area in square points
  std::string color{};           // one colour for every point (ignored when values are given)
  std::vector<double> values{};  // colour each point by its value through `colormap`
  std::string colormap{};        // needed with values; the range is their minimum to maximum
  std::string label{};           // legend text; empty: not in the legend
};

struct LineStyle {
  std::string color{};
  std::string dash = "-";  // "-" solid, "--" dashed, ":" dotted, "-." dash-dot
  double width = 1.5;      // points
  std::string label{};
};
// "r--", "k", "b:" ...: an optional one-letter colour followed by an optional dash style.
LineStyle lineFormat(const std::string& format);

struct BarStyle {
  double width = 0.8;  // data units
  std::string color{};
  std::string label{};
};

struct ImageStyle {
  std::string colormap = "jet";
  std::optional<double> vmin{}, vmax{};  // default: the smallest and largest finite cell
};

struct AnnotationStyle {
  std::string text{};
  Point anchor{};              // the annotated point, data coordinates
  Point textAt{};              // see offsetPoints
  bool offsetPoints = true;    // textAt is an offset in points (x right, y up) from the
                               // anchor; false: textAt is in data coordinates
  std::string boxStyle{};      // "" no box, "round", "square"
  std::string boxColor = "w";  // the box's face colour
  double alpha = 1.0;          // the box's opacity (face and edge)
  std::string arrow{};         // "" none, "->" open head at the anchor, "-" plain line
  bool visible = true;
};

struct LegendStyle {
  std::string position = "best";  // "upper right", "lower right", "center left", ...
  bool shadow = false;
  std::string fontSize = "medium";  // "xx-small" ... "xx-large", or points as text ("8")
};

class Figure;

// A scatter drawn in a figure; dead once the figure is cleared or closed.
class Scatter {
 public:
  Scatter() = default;
  // Indices of the points whose drawn marker covers the event's position, in drawing order.
  std::vector<std::size_t> pointsUnder(const Event& e) const;
  // Hides or shows the points (a hidden scatter has no points under any event).
  void setVisible(bool visible);
  bool alive() const;

 private:
  friend class Figure;
  int number_ = 0;
  std::uint64_t window_ = 0, element_ = 0;
};

// A text annotation that can be changed after it is drawn; dead once cleared or closed.
class Annotation {
 public:
  Annotation() = default;
  void setText(const std::string& text);
  void setAnchor(Point anchor);  // an offset text follows its anchor
  void setTextAt(Point textAt);  // in the annotation's own placement (offset or data)
  void setAlpha(double alpha);
  void setVisible(bool visible);
  bool visible() const;  // false for a dead annotation
  std::string text() const;
  bool alive() const;

 private:
  friend class Figure;
  int number_ = 0;
  std::uint64_t window_ = 0, element_ = 0;
};

// What a figure holds, for tests and checks; elements in drawing order.
enum class ElementKind { Scatter, Line, Bars, Image, Annotation };
struct ElementInfo {
  ElementKind kind = ElementKind::Line;
  std::vector<double> x{}, y{};    // scatter and line points; bar centres and heights;
                                   // an annotation's anchor
  std::vector<double> values{};    // scatter colour values; image cells, row-major, row 0 on top
  std::size_t rows = 0, cols = 0;  // image
  Extent extent;                   // image
  std::string color{};             // "#rrggbb"; empty when coloured by value
  std::string colormap{};          // scatter by value, image
  double vmin = 0, vmax = 0;       // colour range of a scatter by value or an image
  std::string dash{};              // line
  std::string marker{};            // scatter
  double size = 0;                 // scatter: marker area (square points); line: width (points); bars: width
  std::string label{};
  std::string text{};  // annotation: its text, text position, box and arrow
  Point textAt{};
  bool offsetPoints = false;
  std::string boxStyle{}, arrow{};
  double alpha = 1.0;
  bool visible = true;
};
struct FigureInfo {
  bool open = false;
  int number = 0;
  std::string windowTitle{};
  std::string name{};   // the content's name, as in the window title
  std::string style{};  // the style the figure is drawn in
  std::string title{}, xLabel{}, yLabel{};
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // the view; lower > upper on a reversed axis
  double xTickLabelSize = 0, yTickLabelSize = 0;  // points
  bool legendShown = false;
  std::string legendPosition{};
  bool legendShadow = false;
  double legendFontSize = 0;  // points
  std::vector<std::string> legendLabels{};
  bool colorBar = false;
  std::string colorBarMap{};
  double colorBarMin = 0, colorBarMax = 0;
  std::vector<std::string> pressHandlers{}, motionHandlers{}, releaseHandlers{};  // registration keys
  Tool tool = Tool::None;
  std::vector<ElementInfo> elements{};
  bool equalScale = false;
  std::string readout{};               // the program's text in the toolbar
  std::string coordinates{};           // the pointer's data coordinates as the toolbar shows them
  Pointer pointer = Pointer::Arrow;    // the program's pointer shape over the plot area
  std::vector<std::string> actions{};  // the program's toolbar actions' texts, in order
};

class Figure {
 public:
  int number() const { return number_; }
  bool isOpen() const;

  // Removes every element, title, label, limit, legend and colour bar; keeps the window,
  // its handlers, tools, toolbar actions, name, readout, pointer shape and equal scale.
  // The next drawing takes up the style in force.
  void clear();

  // With equal scale one data unit has the same length in pixels on both axes: the plot area
  // takes the shape of the view (its x and y ranges) and the window leaves margins around it,
  // after every drawing, resize, pan, zoom and Home, and in saved files. A zoom rectangle is
  // widened on its smaller side to keep the plot area's shape. Off (the default), the plot
  // area fills the window.
  void setEqualScale(bool on);
  // Names the figure's content in its window title: "Figure 7: kriging estimates"; an empty
  // name gives "Figure 7" again.
  void setName(const std::string& name);

  Scatter scatter(std::span<const double> x, std::span<const double> y, const ScatterStyle& style = {});
  void plot(std::span<const double> x, std::span<const double> y, const LineStyle& style = {});
  void bar(std::span<const double> centres, std::span<const double> heights, const BarStyle& style = {});
  // `values` holds rows x cols cells, row-major, row 0 drawn at the top; NaN cells are blank.
  void image(std::span<const double> values, std::size_t rows, std::size_t cols, const Extent& extent,
             const ImageStyle& style = {});
  // A colour bar for the last image or scatter coloured by value (replacing an earlier bar).
  void colorBar(const std::string& label = {});
  Annotation annotate(const AnnotationStyle& style);
  void legend(const LegendStyle& style = {});

  void setTitle(const std::string& text);
  void setXLabel(const std::string& text);
  void setYLabel(const std::string& text);
  // Fixes an axis's limits (lower > upper reverses it); unset axes fit the data with a 5%
  // margin. Limits must be finite.
  void setXLim(double lower, double upper);
  void setYLim(double lower, double upper);
  void setTickLabelSize(Axis axis, double points);

  // Registers `handler` under `key` for this window's presses, motions or releases. A key
  // already registered keeps its single registration and takes the new handler; returns
  // whether the key was new. Handlers run in registration order; an exception escaping one is
  // written to standard error. While pan or zoom is active, presses, releases and motions
  // with a button held go to the tool only. A release outside the plot area has no data.
  bool connect(EventKind kind, const std::string& key, Handler handler);

  // Adds an action named `text` to the window's toolbar, after its own, that runs `handler`;
  // like `connect`, a key already added keeps its place and takes the new text and handler
  // (returns whether the key was new). An exception escaping the handler is written to
  // standard error.
  bool addAction(const std::string& key, const std::string& text, std::function<void()> handler);
  // A text the toolbar shows above the pointer's coordinates until replaced; "" removes it.
  void setReadout(const std::string& text);
  // The pointer's shape over the plot area, until the pointer leaves the plot area with no
  // button held, leaves the window, or a tool is chosen (pan and zoom show their own).
  void setPointer(Pointer shape);

  // Shows the window without blocking. Raise::No leaves a shown window where it is and shows
  // a hidden one as any new window (raised and, as the window system decides, activated).
  // Raise::Yes shows the window if hidden and brings it above the others without activating
  // it: the keyboard focus stays where it is.
  void show(Raise raise = Raise::No);
  void drawIdle();  // redraws when the event loop is next idle

  // Navigation as the toolbar offers it.
  void setTool(Tool tool);
  void resetView();  // back to the limits the program set
  // Writes the figure as PNG, SVG or PDF, chosen by the file name's extension; throws
  // tarvolin::FileError when the file cannot be written, tarvolin::Error for another extension.
  void save(const std::string& path) const;
  // Writes a PNG of `size` pixels (1 to 10000 on each side, else Error): the figure is laid out
  // as in the window and scaled to the image, widened or heightened to its proportions. An SVG
  // or PDF is written as by save(path).
  void save(const std::string& path, ImageSize size) const;
  ImageSize canvasSize() const;  // the window's drawing area, as a PNG is saved by default

  FigureInfo describe() const;
  // Deliver mouse events through the window's real event path (as a user's mouse would).
  // sendPress is a click: a press and a release at the data point (or outside the plot area).
  // sendButtonDown presses without releasing; motions then carry `held`; sendRelease ends it.
  // sendDrag is a press at `from`, motions half-way and at `to` with the button held, and a
  // release at `to`.
  void sendPress(Point data, Button button = Button::Left);
  void sendPressOutside(Button button = Button::Left);
  void sendButtonDown(Point data, Button button = Button::Left);
  void sendRelease(Point data, Button button = Button::Left);
  void sendReleaseOutside(Button button = Button::Left);
  void sendMotion(Point data, Button held = Button::None);
  void sendMotionOutside(Button held = Button::None);
  void sendDrag(Point from, Point to, Button button = Button::Left);
  void sendLeave();         // the pointer leaves the window
  QWidget* window() const;  // the top-level window; null once closed

 private:
  friend Figure select(int number);
  int number_ = 0;
  std::uint64_t window_ = 0;
};

// The largest magnitude a figure can draw (the plotting library's range); beyond it axes and
// elements are not shown.
inline constexpr double kLargestDrawable = 1e250;

// Selects figure `number` (1 or more), creating its window if needed. Does not show it.
Figure select(int number);
// The open figure windows' numbers, ascending (2-D and 3-D).
std::vector<int> openFigures();
void close(int number);
void closeAll();

// The style for figures drawn from now on: "default", "ggplot" or "classic".
void useStyle(const std::string& name);
std::string currentStyle();

// "#rrggbb" of a colour text, as elements report their colours.
std::string colorHex(const std::string& color);

// What the toolbars' save buttons ask of the user. Tests replace it; empty functions restore
// the file dialog, the size dialog and the error box. askSize is asked after askPath for a
// PNG only, with the window's drawing size suggested; an empty answer cancels.
struct SaveDialogs {
  std::function<std::string(QWidget* parent, const std::string& suggested)> askPath{};  // "" = cancel
  std::function<void(QWidget* parent, const std::string& message)> showError{};
  std::function<std::optional<ImageSize>(QWidget* parent, ImageSize suggested)> askSize{};
};
void setSaveDialogs(SaveDialogs dialogs);

}  // namespace tarvolin::figure
