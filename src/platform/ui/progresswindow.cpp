#include "platform/ui/progresswindow.h"

#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace tarvolin::ui {

ProgressWindow::ProgressWindow(QWidget* owner, int maximum) {
  window_ = new QWidget(owner, Qt::Window);
  window_->setAttribute(Qt::WA_DeleteOnClose);
  window_->setWindowTitle(QStringLiteral(" "));
  auto* layout = new QVBoxLayout(window_);
  bar_ = new QProgressBar(window_);
  bar_->setOrientation(Qt::Horizontal);
  bar_->setFixedWidth(300);
  bar_->setRange(0, maximum < 0 ? 0 : maximum);
  bar_->setValue(0);
  layout->addWidget(bar_);
  // The automatic advance moves the bar by one every 50 ms, wrapping at its end.
  advance_ = new QTimer(window_);
  QObject::connect(advance_, &QTimer::timeout, bar_, [bar = bar_] {
    if (!bar) return;
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
  });
  advance_->start(50);
  window_->show();
  QApplication::processEvents();
}

ProgressWindow::~ProgressWindow() {
  if (advance_) advance_->stop();
  if (window_) window_->close();
}

bool ProgressWindow::step(int value) {
  if (bar_) bar_->setValue(value);
  QApplication::processEvents();
  return !cancelled();
}

}  // namespace tarvolin::ui
