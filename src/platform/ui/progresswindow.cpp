#include "platform/ui/progresswindow.h"

#include <QVBoxLayout>
#include <algorithm>

namespace tarvolin::ui {
namespace {
// The bar counts in thousandths, whatever the work's own unit.
constexpr int kBarSteps = 1000;
}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner, long long maximum) : maximum_(std::max(maximum, 0LL)) {
  window_ = new QWidget(owner, Qt::Window);
  window_->setAttribute(Qt::WA_DeleteOnClose);
  window_->setWindowTitle(QStringLiteral(" "));
  auto* layout = new QVBoxLayout(window_);
  bar_ = new QProgressBar(window_);
  bar_->setOrientation(Qt::Horizontal);
  bar_->setFixedWidth(300);
  // Without a known amount of work the bar shows that work goes on.
  bar_->setRange(0, maximum_ > 0 ? kBarSteps : 0);
  bar_->setValue(0);
  layout->addWidget(bar_);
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
