#include "platform/ui/progresswindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvolin::ui {
namespace {
// The bar counts in thousandths, whatever the work's own unit.
constexpr int kBarSteps = 1000;
// Space between the owner and the window.
constexpr int kGap = 8;
}  // namespace

QRect besideOwner(const QRect& owner, const QSize& frame, const QRect& screen) {
  const int top =
      std::clamp(owner.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height()));
  if (owner.right() + kGap + frame.width() <= screen.right())
    return {QPoint(owner.right() + 1 + kGap, top), frame};
  if (owner.left() - kGap - frame.width() >= screen.left())
    return {QPoint(owner.left() - kGap - frame.width(), top), frame};
  // No room beside it: the area's top right corner, below the owner's title bar.
  const int x = std::max(screen.left(), screen.right() + 1 - frame.width() - kGap);
  const int y = std::clamp(owner.top() + 2 * kGap, screen.top(),
                           std::max(screen.top(), screen.bottom() + 1 - frame.height()));
  return {QPoint(x, y), frame};
}

ProgressWindow::ProgressWindow(QWidget* owner, long long maximum, const QString& title, const QString& what,
                               bool cancellable)
    : maximum_(std::max(maximum, 0LL)) {
  // A tool window of a shown owner stays over it; before the owner shows (at start-up) a window
  // of its own.
  const bool shown = owner && owner->window()->isVisible();
  window_ = new QWidget(shown ? owner->window() : nullptr, shown ? Qt::Tool : Qt::Window);
  window_->setObjectName(QStringLiteral("progressWindow"));
  window_->setAttribute(Qt::WA_DeleteOnClose);
  window_->setWindowTitle(title.isEmpty() ? QStringLiteral(" ") : title);
  auto* layout = new QVBoxLayout(window_);
  if (!what.isEmpty()) {
    auto* line = new QLabel(what, window_);
    line->setObjectName(QStringLiteral("progressText"));
    layout->addWidget(line);
  }
  bar_ = new QProgressBar(window_);
  bar_->setOrientation(Qt::Horizontal);
  bar_->setFixedWidth(300);
  // Without a known amount of work the bar shows that work goes on.
  bar_->setRange(0, maximum_ > 0 ? kBarSteps : 0);
  bar_->setValue(0);
  layout->addWidget(bar_);
  if (cancellable) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window_);
    cancel->setObjectName(QStringLiteral("Cancel"));
    QObject::connect(cancel, &QPushButton::clicked, window_, &QWidget::close);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
  }
  window_->adjustSize();
  if (shown) {
    QWidget* top = owner->window();
    const QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    // The frame the window manager adds, as it added it to the owner.
    const QSize frameExtra = top->frameGeometry().size() - top->geometry().size();
    const QSize frame = window_->size() + frameExtra;
    if (screen)
      window_->move(besideOwner(top->frameGeometry(), frame, screen->availableGeometry()).topLeft());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(), window_->size());
    r.moveCenter(screen->availableGeometry().center());
    window_->move(r.topLeft());
  }
  window_->show();
}

ProgressWindow::~ProgressWindow() {
  if (window_) window_->close();
}

void ProgressWindow::setValue(long long value) {
  if (!bar_) return;
  const double fraction =
      maximum_ > 0 ? static_cast<double>(std::clamp(value, 0LL, maximum_)) / static_cast<double>(maximum_)
                   : 0.0;
  bar_->setValue(static_cast<int>(fraction * kBarSteps));
}

}  // namespace tarvolin::ui
