#pragma once
// A progress window with no title of its own: one horizontal 300-pixel bar showing the fraction
// of the work done. Closing it by hand is noticed (`closed()`): the work it stands for stops.
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

namespace tarvolin::ui {

class ProgressWindow {
 public:
  // Shows the window with the bar at 0 of `maximum`; with a maximum of 0 the bar only shows
  // that work goes on.
  ProgressWindow(QWidget* owner, long long maximum);
  ~ProgressWindow();  // closes the window
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Shows `value` of the maximum done.
  void setValue(long long value);
  // Whether the user closed the window.
  bool closed() const { return window_.isNull() || !window_->isVisible(); }
  QWidget* window() const { return window_; }

 private:
  QPointer<QWidget> window_;
  QPointer<QProgressBar> bar_;
  long long maximum_ = 0;
};

}  // namespace tarvolin::ui
