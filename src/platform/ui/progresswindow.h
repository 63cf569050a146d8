#pragma once
// A progress window with no title of its own: one horizontal 300-pixel determinate bar with
// an automatic advance, for long work on the interface thread. Closing it by hand is noticed:
// the work asks `cancelled()` at each refresh and stops cleanly.
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

namespace tarvolin::ui {

class ProgressWindow {
 public:
  ProgressWindow(QWidget* owner, int maximum);
  ~ProgressWindow();  // stops the advance and closes the window
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Sets the value and lets pending interface events run. Returns false when the user
  // closed the window meanwhile.
  bool step(int value);
  bool cancelled() const { return window_.isNull() || !window_->isVisible(); }
  QWidget* window() const { return window_; }

 private:
  QPointer<QWidget> window_;
  QPointer<QProgressBar> bar_;
  QPointer<QTimer> advance_;
};

}  // namespace tarvolin::ui
