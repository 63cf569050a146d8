#pragma once
// A labelled slider over a Slider value: shows its label and value with the shown decimals (a
// value the program holds exactly with the decimals it needs; the track stands nearest to it),
// horizontal or vertical (largest at the top), and reports a release of mouse button 1 that
// was pressed on it (dragging the handle or clicking in the trough), and a keyboard move when
// its key is released. Moves while the button is held report nothing; the wheel does not move it.
#include <QWidget>

#include "platform/scale.h"

class QLabel;
class QSlider;

namespace tarvolin::ui {

class SliderWidget : public QWidget {
  Q_OBJECT
 public:
  SliderWidget(const QString& label, const Slider& value, Qt::Orientation orientation,
               QWidget* parent = nullptr);

  const Slider& slider() const { return value_; }
  Number read() const { return value_.read(); }
  double real() const { return value_.real(); }
  // Sets the value by the slider's rules (round to the step, clamp to the ends); reports nothing.
  void setValue(double v);
  QString label() const;
  QSlider* track() const { return track_; }

 signals:
  void released();

 private:
  void showValue();
  int positionOf(double v) const;
  double valueAt(int position) const;

  Slider value_;
  QLabel* label_ = nullptr;
  QLabel* valueText_ = nullptr;
  QSlider* track_ = nullptr;
  int positions_ = 1;  // the track's positions are 0..positions_, spread over the span
  bool syncing_ = false;
};

}  // namespace tarvolin::ui
