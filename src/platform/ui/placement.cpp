#include "platform/ui/placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace tarvolin::ui {
namespace {

constexpr int kCascadeStep = 28;
const char* const kPlaced = "tarvolinPlaced";

// A usual title bar and border, for windows shown before the window manager framed any.
const QMargins kUsualFrame(4, 28, 4, 4);

QRect screenArea(const QWidget* w) {
  const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The free places from the top of `region`, then from the left: the region's corner and the
// corners below and beside the windows already there.
std::optional<QPoint> freePlace(QSize outer, const QRect& region, const std::vector<QRect>& taken) {
  if (outer.width() > region.width() || outer.height() > region.height()) return std::nullopt;
  std::vector<int> xs{region.left()}, ys{region.top()};
  for (const QRect& t : taken) {
    xs.push_back(t.right() + 1);
    ys.push_back(t.bottom() + 1);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (int y : ys)
    for (int x : xs) {
      const QRect r(QPoint(x, y), outer);
      if (!region.contains(r)) continue;
      if (std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); }))
        return r.topLeft();
    }
  return std::nullopt;
}

class Placer : public QObject {
 public:
  Placer(QWidget* main) : QObject(main), main_(main) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && watched->isWidgetType()) place(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  void place(QWidget* w) {
    // A window shown before the main window is placed at its next showing.
    if (!main_ || !main_->isVisible() || w == main_ || !w->isWindow() || w->property(kPlaced).toBool())
      return;
    const Qt::WindowType type = w->windowType();
    if ((type != Qt::Window && type != Qt::Dialog) || qobject_cast<QDialog*>(w)) return;
    w->setProperty(kPlaced, true);
    if (w->testAttribute(Qt::WA_Moved)) return;  // the program placed it itself
    std::vector<QRect> taken;
    for (QWidget* other : QApplication::topLevelWidgets())
      if (other != w && other != main_ && other->isVisible() && other->isWindow() &&
          (other->windowType() == Qt::Window || other->windowType() == Qt::Dialog))
        taken.push_back(other->frameGeometry());
    const QMargins m = frameMargins(w);
    const QSize extra(m.left() + m.right(), m.top() + m.bottom());
    const QRect mainFrame =
        main_->isVisible() ? main_->geometry().marginsAdded(frameMargins(main_)) : QRect();
    const QRect r = placeWindow(w->size() + extra, w->minimumSizeHint().expandedTo(w->minimumSize()) + extra,
                                screenArea(main_), mainFrame, taken, cascade_);
    // The client area's place and size: before its first showing a window's position is its
    // client area's, whatever frame the window manager then puts around it.
    w->setGeometry(QRect(r.topLeft() + QPoint(m.left(), m.top()), r.size() - extra));
    ++cascade_;
  }

  QPointer<QWidget> main_;
  int cascade_ = 0;
};

}  // namespace

QMargins frameMargins(const QWidget* w) {
  auto known = [](const QWidget* x) -> std::optional<QMargins> {
    if (!x || !x->isVisible()) return std::nullopt;
    const QRect f = x->frameGeometry(), g = x->geometry();
    const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    if (m.isNull()) return std::nullopt;
    return m;
  };
  if (auto m = known(w)) return *m;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QMainWindow"))
      if (auto m = known(top)) return *m;
  // Offscreen and frameless platforms put no frame around windows.
  return QGuiApplication::platformName() == QStringLiteral("offscreen") ? QMargins() : kUsualFrame;
}

QRect placeWindow(QSize outer, QSize minimum, const QRect& available, const QRect& main,
                  const std::vector<QRect>& taken, int cascade) {
  outer = outer.boundedTo(available.size()).expandedTo(minimum.boundedTo(available.size()));
  // The room beside the main window, widest first after the right side.
  std::vector<QRect> beside;
  if (main.isValid() && available.intersects(main)) {
    beside.emplace_back(QPoint(main.right() + 1, available.top()), available.bottomRight());
    beside.emplace_back(available.topLeft(), QPoint(main.left() - 1, available.bottom()));
  } else {
    beside.push_back(available);
  }
  std::erase_if(beside, [](const QRect& r) { return r.width() <= 0 || r.height() <= 0; });
  for (const QRect& region : beside)
    if (auto p = freePlace(outer, region, taken)) return {*p, outer};
  // No free place: cascade in the widest room beside the main window, narrowed to it where
  // the window allows; otherwise over the screen's right side, covering as little as possible.
  QRect room = available;
  if (!beside.empty()) {
    room = *std::max_element(beside.begin(), beside.end(),
                             [](const QRect& a, const QRect& b) { return a.width() < b.width(); });
    if (outer.width() > room.width()) {
      if (minimum.width() <= room.width())
        outer.setWidth(room.width());
      else
        room = QRect(QPoint(available.right() + 1 - outer.width(), available.top()), available.bottomRight());
    }
  }
  const int places = std::max(1, std::min((room.width() - outer.width()) / kCascadeStep,
                                          (room.height() - outer.height()) / kCascadeStep) +
                                     1);
  const int k = cascade % places;
  QPoint p = room.topLeft() + QPoint(k * kCascadeStep, k * kCascadeStep);
  p.setX(
      std::clamp(p.x(), available.left(), std::max(available.left(), available.right() + 1 - outer.width())));
  p.setY(
      std::clamp(p.y(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height())));
  return {p, outer};
}

void installWindowPlacement(QWidget* main) {
  const QRect area = screenArea(main);
  const QMargins m = frameMargins(main);
  main->move(area.topLeft() + QPoint(m.left(), m.top()));
  qApp->installEventFilter(new Placer(main));
}

}  // namespace tarvolin::ui
