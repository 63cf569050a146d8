#pragma once
// A progress window: its title names the run (the button's text), a line says what is computed
// and how large it is, a horizontal 300-pixel bar shows the fraction of the work done, and a
// Cancel button closes it. Closing it, by the button or the window manager, is noticed
// (`closed()`): the work it stands for stops. It is a tool window of its owner, so it stays over
// the owner, and opens beside the owner, in the same place each time, inside the screen's
// available area.
#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace tarvolin::ui {

class ProgressWindow {
 public:
  // Shows the window with the bar at 0 of `maximum`; with a maximum of 0 the bar only shows
  // that work goes on. An empty `what` shows no line. A work that cannot be stopped shows no
  // Cancel button (`cancellable` false).
  ProgressWindow(QWidget* owner, long long maximum, const QString& title = {}, const QString& what = {},
                 bool cancellable = true);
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

// Where a window of frame size `frame` opens beside an owner whose frame is `owner`, inside the
// available area `screen`: right of the owner at its top, else left of it, else in the top
// right corner of the area over the owner.
QRect besideOwner(const QRect& owner, const QSize& frame, const QRect& screen);

}  // namespace tarvolin::ui
