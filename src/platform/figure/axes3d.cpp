#include "platform/figure/axes3d.h"

#include <Q3DScatter>
#include <Q3DTheme>
#include <QValue3DAxis>
#include <QValue3DAxisFormatter>
#include <algorithm>
#include <cmath>

namespace tarvolin::figure {
namespace {

// Places grid lines and labels at round values; a selected point's label shows its values
// with seven significant digits.
class RoundTickFormatter : public QValue3DAxisFormatter {
 public:
  explicit RoundTickFormatter(QObject* parent = nullptr) : QValue3DAxisFormatter(parent) {}

 protected:
  QValue3DAxisFormatter* createNewInstance() const override { return new RoundTickFormatter; }

  void recalculate() override {
    const double lo = axis()->min(), hi = axis()->max();
    // Sized by the longer of the two ends' labels at the finest step that could be chosen.
    const Ticks probe = roundTicks(lo, hi, 8);
    int chars = 1;
    for (const QString& s : probe.labels) chars = std::max(chars, static_cast<int>(s.size()));
    const Ticks t = roundTicks(lo, hi, ticksForLabelWidth(chars));
    gridPositions().clear();
    subGridPositions().clear();
    labelPositions().clear();
    labelStrings().clear();
    for (std::size_t i = 0; i < t.values.size(); ++i) {
      const auto at = static_cast<float>((t.values[i] - lo) / (hi - lo));
      gridPositions() << at;
      labelPositions() << at;
      labelStrings() << t.labels[i];
    }
  }

  QString stringForValue(qreal value, const QString&) const override {
    return QString::number(value, 'g', 7);
  }
};

}  // namespace

Ticks roundTicks(double lo, double hi, int most) {
  Ticks t;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return t;
  most = std::max(most, 2);
  const double span = hi - lo;
  const double base = std::pow(10.0, std::floor(std::log10(span / most)));
  double step = 0;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0}) {
    step = m * base;
    if (std::floor(hi / step) - std::ceil(lo / step) + 1 <= most) break;
  }
  int decimals = 0;  // the fewest that write the step exactly
  for (double scaled = step; decimals < 12 && std::abs(scaled - std::round(scaled)) > 1e-6 * scaled;
       scaled *= 10)
    ++decimals;
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + 1e-9 * span; k += 1) {
    const double v = k * step == 0 ? 0.0 : k * step;  // no "-0"
    t.values.push_back(v);
    t.labels.push_back(QString::number(v, 'f', decimals));
  }
  return t;
}

int ticksForLabelWidth(int chars) { return std::clamp(32 / (chars + 2), 3, 7); }

void styleAxes3D(Q3DScatter* graph, double points) {
  Q3DTheme* theme = graph->activeTheme();
  QFont font = theme->font();
  font.setPointSizeF(points);
  theme->setFont(font);
  theme->setLabelTextColor(Qt::black);
  theme->setLabelBackgroundColor(Qt::white);
  theme->setLabelBackgroundEnabled(false);
  theme->setLabelBorderEnabled(false);
  for (QValue3DAxis* a : {graph->axisX(), graph->axisY(), graph->axisZ()}) {
    a->setFormatter(new RoundTickFormatter);
    // Turned most of the way towards the viewer rather than lying in the walls and the floor;
    // turned all the way, the floor's labels run into the axis titles.
    a->setLabelAutoRotation(60);
    a->setTitleVisible(true);
    a->setTitleFixed(false);
  }
}

}  // namespace tarvolin::figure
