#include "platform/ui/sliderwidget.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

namespace tarvolin::ui {
namespace {

// The track reports a completed press of mouse button 1 after it has handled the release and
// settled on its value, and a keyboard move when its key is released. The mouse wheel does not
// move it (it passes on to the window, which may scroll): a value that changes must run its
// operation.
class Track : public QSlider {
 public:
  Track(Qt::Orientation o, QWidget* parent, std::function<void()> onRelease)
      : QSlider(o, parent), onRelease_(std::move(onRelease)) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) pressed_ = true;
    QSlider::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QSlider::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && pressed_) {
      pressed_ = false;
      onRelease_();
    }
  }
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
  void keyPressEvent(QKeyEvent* e) override {
    if (!keyDown_) {
      keyDown_ = true;
      valueAtKeyDown_ = value();
    }
    QSlider::keyPressEvent(e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    QSlider::keyReleaseEvent(e);
    if (e->isAutoRepeat() || !keyDown_) return;
    keyDown_ = false;
    if (value() != valueAtKeyDown_) onRelease_();
  }
  void focusOutEvent(QFocusEvent* e) override {
    keyDown_ = false;
    QSlider::focusOutEvent(e);
  }

 private:
  std::function<void()> onRelease_;
  bool pressed_ = false;
  bool keyDown_ = false;
  int valueAtKeyDown_ = 0;
};

// Positions of the track: one per step while the steps are few, otherwise a fixed number
// spread over the span (a value from 2e7 down to 0 on steps of 0.001 has 2e10 steps).
constexpr double kMaxPositions = 100000.0;
}  // namespace

SliderWidget::SliderWidget(const QString& label, const Slider& value, Qt::Orientation orientation,
                           QWidget* parent)
    : QWidget(parent), value_(value) {
  label_ = new QLabel(label, this);
  valueText_ = new QLabel(this);
  valueText_->setMaximumWidth(valueText_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16);
  track_ = new Track(orientation, this, [this] { emit released(); });
  const double span = value_.highest() - value_.lowest();
  const double steps = value_.step > 0 && std::isfinite(span) ? std::floor(span / value_.step + 0.5) : 0.0;
  positions_ = static_cast<int>(std::clamp(std::isfinite(steps) ? steps : 0.0, 1.0, kMaxPositions));
  track_->setRange(0, positions_);
  track_->setPageStep(std::max(1, positions_ / 10));
  track_->setFocusPolicy(Qt::StrongFocus);

  auto* box =
      new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  box->setContentsMargins(2, 2, 2, 2);
  box->setSpacing(2);
  if (orientation == Qt::Horizontal) {
    label_->setAlignment(Qt::AlignHCenter);
    valueText_->setAlignment(Qt::AlignHCenter);
    track_->setMinimumWidth(110);
    box->addWidget(label_);
    box->addWidget(valueText_);
    box->addWidget(track_);
  } else {
    auto* texts = new QVBoxLayout;
    texts->addWidget(label_);
    texts->addWidget(valueText_);
    texts->addStretch();
    track_->setMinimumHeight(100);
    box->addLayout(texts);
    box->addWidget(track_);
  }
  connect(track_, &QSlider::valueChanged, this, [this](int position) {
    if (syncing_) return;
    value_.set(valueAt(position));
    showValue();
  });
  // A held value stays exactly as the program set it; the track stands at the nearest position.
  if (value_.exact) {
    syncing_ = true;
    track_->setValue(positionOf(value_.value));
    syncing_ = false;
    showValue();
  } else {
    setValue(value_.value);
  }
}

QString SliderWidget::label() const { return label_->text(); }

void SliderWidget::setValue(double v) {
  value_.set(v);
  syncing_ = true;
  track_->setValue(positionOf(value_.value));
  syncing_ = false;
  showValue();
}

void SliderWidget::showValue() {
  // A value of many digits (ends near 1e150) is shortened to the label's width, never widening
  // the window; the whole text stays in the tooltip.
  const QString full = QString::fromStdString(value_.text());
  const QFontMetrics fm(valueText_->font());
  valueText_->setText(fm.elidedText(full, Qt::ElideRight, valueText_->maximumWidth()));
  valueText_->setToolTip(full);
}

int SliderWidget::positionOf(double v) const {
  const double lo = value_.lowest(), span = value_.highest() - lo;
  if (!(span > 0) || !std::isfinite(span)) return 0;
  const double p = std::round((v - lo) / span * positions_);
  return static_cast<int>(std::clamp(std::isfinite(p) ? p : 0.0, 0.0, static_cast<double>(positions_)));
}

double SliderWidget::valueAt(int position) const {
  const double lo = value_.lowest(), hi = value_.highest();
  if (position >= positions_) return hi;
  return lo + (hi - lo) * position / positions_;
}

}  // namespace tarvolin::ui
