// The 2-D window's toolbar: navigation, saving, the program's actions, the readout and the
// pointer's shape.
#include <qcustomplot.h>

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/errors.h"
#include "platform/figure/window.h"

namespace tarvolin::figure {
namespace {

// A one-line label that shortens its text with "..." to the room it is given, rather than
// pushing the toolbar's items into its overflow menu; the whole text is its tooltip.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent) : QLabel(parent) {}
  // Only the width of the dots is claimed as the minimum, so a layout may squeeze the label that
  // far however long its text is; the height stays QLabel's own.
  QSize minimumSizeHint() const override {
    return {fontMetrics().horizontalAdvance("..."), QLabel::minimumSizeHint().height()};
  }

 protected:
  // Replaces QLabel's painting altogether, so the alignment is given here. The text is shortened
  // afresh for the current width at each paint, while text() keeps the full string and a wider
  // label shows more of it again.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), Qt::AlignRight | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
  }
};

Qt::CursorShape cursorOf(Pointer p) {
  switch (p) {
    case Pointer::Arrow:
      return Qt::ArrowCursor;
    case Pointer::Cross:
      return Qt::CrossCursor;
    case Pointer::PointingHand:
      return Qt::PointingHandCursor;
    case Pointer::OpenHand:
      return Qt::OpenHandCursor;
    case Pointer::ClosedHand:
      return Qt::ClosedHandCursor;
    case Pointer::SizeHorizontal:
      return Qt::SizeHorCursor;
    case Pointer::SizeVertical:
      return Qt::SizeVerCursor;
    case Pointer::SizeAll:
      return Qt::SizeAllCursor;
  }
  // Reached only for a value outside the enumerators above.
  return Qt::ArrowCursor;
}

}  // namespace

// The window's QVBoxLayout must be installed before this runs, since the bar is added through
// layout(), and the plot must be added after it to lie below the bar.
void FigureWindow::buildToolbar() {
  auto* bar = toolbar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  homeAction = bar->addAction("Home", this, [this] { resetView(); });
  homeAction->setToolTip("Back to the limits the program set");
  // Once the action is checkable, a trigger carries the new checked state, so clicking the active
  // tool again turns it off. The setChecked() calls in setTool() emit toggled, not triggered, and
  // so don't come back here.
  panAction = bar->addAction("Pan", this, [this](bool on) { setTool(on ? Tool::Pan : Tool::None); });
  panAction->setToolTip("Drag to move the view; the wheel zooms");
  zoomAction = bar->addAction("Zoom", this, [this](bool on) { setTool(on ? Tool::Zoom : Tool::None); });
  zoomAction->setToolTip("Drag a rectangle to zoom into; the wheel zooms");
  saveAction = bar->addAction("Save", this, [this] { askAndSave(); });
  saveAction->setToolTip("Save the figure as PNG (at a size you choose), SVG or PDF");
  panAction->setCheckable(true);
  zoomAction->setCheckable(true);
  homeAction->setObjectName("homeAction");
  panAction->setObjectName("panAction");
  zoomAction->setObjectName("zoomAction");
  saveAction->setObjectName("saveAction");
  auto* spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Kept because addAction() inserts the program's actions before it, which holds them on the left
  // while the readout stays at the right edge.
  spacerAction = bar->addWidget(spacer);

  // The readout area: the program's text above the pointer's coordinates, right-aligned. It
  // always has room for both lines, so setting a text never moves the plot.
  auto* area = new QWidget(bar);
  area->setObjectName("readoutArea");
  auto* lines = new QVBoxLayout(area);
  lines->setContentsMargins(4, 0, 4, 0);
  lines->setSpacing(0);
  readout = new ElidedLabel(area);
  readout->setObjectName("readout");
  readout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  coords = new QLabel(area);
  coords->setObjectName("coordinates");
  coords->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // A sample as wide as dispatch()'s text gets: two signed numbers of six significant digits with
  // three-digit exponents. Reserving it keeps the area from resizing as the pointer moves.
  coords->setMinimumWidth(coords->fontMetrics().horizontalAdvance("x=-8.88888e+888  y=-8.88888e+888"));
  lines->addStretch();
  lines->addWidget(readout);
  lines->addWidget(coords);
  lines->addStretch();
  readout->hide();
  area->setMinimumHeight(2 * coords->fontMetrics().height());
  area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  bar->addWidget(area);
  static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

// Pan and Zoom exclude each other because both buttons and both plot modes are derived from the
// one value. The program's pointer shape is dropped too, so a shape set earlier doesn't reappear
// when the tool is switched off.
void FigureWindow::setTool(Tool t) {
  tool = t;
  panAction->setChecked(t == Tool::Pan);
  zoomAction->setChecked(t == Tool::Zoom);
  plot->setInteraction(QCP::iRangeDrag, t == Tool::Pan);
  plot->setSelectionRectMode(t == Tool::Zoom ? QCP::srmZoom : QCP::srmNone);
  pointer = Pointer::Arrow;
  showPointer();
}

void FigureWindow::setReadout(const std::string& text) {
  readoutText = text;
  readout->setText(QString::fromStdString(text));
  readout->setToolTip(readout->text());
  readout->setVisible(!text.empty());
  readout->update();
}

// The shape is remembered even while a tool is active or the pointer is outside; showPointer()
// decides whether it is seen.
void FigureWindow::setPointer(Pointer shape) {
  pointer = shape;
  showPointer();
}

// An active tool's cursor wins over the program's shape. That shape shows inside the plot area, or
// outside it while a button is held, so a drag that crosses the edge keeps its cursor.
void FigureWindow::showPointer() {
  const Qt::CursorShape shape = tool == Tool::Pan             ? Qt::OpenHandCursor
                                : tool == Tool::Zoom          ? Qt::CrossCursor
                                : pointerInside || buttonHeld ? cursorOf(pointer)
                                                              : Qt::ArrowCursor;
  if (plot->cursor().shape() != shape) plot->setCursor(shape);
}

void FigureWindow::pointerLeft() {
  pointerInside = buttonHeld = false;
  pointer = Pointer::Arrow;
  coords->clear();
  showPointer();
}

// Returns true for a new key and false when an existing action took the new text and handler,
// keeping its place in the bar. Both checks come before any change, so a throw leaves the toolbar
// as it was.
bool FigureWindow::addAction(const std::string& key, const std::string& text, std::function<void()> handler) {
  if (!handler) throw Error("a toolbar action needs a handler");
  if (text.empty()) throw Error("a toolbar action needs a text");
  for (ProgramAction& a : actions)
    if (a.key == key) {
      a.action->setText(QString::fromStdString(text));
      a.handler = std::move(handler);
      return false;
    }
  // Added once, ahead of the first program action: after A and B the bar reads Home, Pan, Zoom,
  // Save, separator, A, B, spacer.
  if (actions.empty()) toolbar->insertSeparator(spacerAction);
  auto* action = new QAction(QString::fromStdString(text), toolbar);
  action->setObjectName(QString::fromStdString("action:" + key));
  toolbar->insertAction(spacerAction, action);
  actions.push_back({key, action, std::move(handler)});
  // Looked up at each trigger: a later registration under the key replaces the handler.
  connect(action, &QAction::triggered, this, [this, key] {
    for (const ProgramAction& a : actions)
      if (a.key == key) {
        // Without the copy, re-registering would destroy the function while it runs, and adding an
        // action could move the whole vector. For the same reason the loop is left right after the
        // call, without touching `a` again.
        const std::function<void()> run = a.handler;  // the handler may re-register its key
        runHandler(number, key, run);
        return;
      }
  });
  return true;
}

}  // namespace tarvolin::figure
