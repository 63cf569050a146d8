/*
 * Builds the nugget, contribution and range sliders, then moves their ends and values. After a
 * wider semivariogram run, widenUpperEnds pushes upper ends out. A fit arrives through setFitted
 * or holdFitted, where takeFitted rounds and stretches slider by slider, while holdModel passes
 * its numbers to hold unrounded.
 */
#include "model/modelsliders.h"

#include <cmath>

namespace tarvolin {
namespace {

void takeFitted(Slider& s, double v) {
  if (!std::isfinite(v)) return;
  // Takes the nearest multiple of the step: with step 0.01, 0.126 gives floor(12.6 + 0.5) = 13, so
  // 0.13. A zero, negative or non-finite step leaves v unrounded.
  const double r = s.step > 0.0 && std::isfinite(s.step) ? std::floor(v / s.step + 0.5) * s.step : v;
  // Vertical sliders run downwards, so the upper end is whichever of from and to is larger.
  if (r > s.highest()) (s.from >= s.to ? s.from : s.to) = r;
  if (r < s.lowest()) (s.from <= s.to ? s.from : s.to) = r;
  s.set(r);
}

}  // namespace

Slider startupRangeSlider(double distmax) { return makeSlider(1, distmax / 4, 1, 0, distmax / 12); }

ModelSliderSet startupModelSliders(double variance, double distmax) {
  return {makeSlider(variance, 0.0, 0.01, 2, 0.0), makeSlider(1.2 * variance, 0.0, 0.01, 2, variance / 2),
          startupRangeSlider(distmax)};
}

ModelSliderSet modelSlidersFromExtents(double xmaxvexp, double ymaxvexp, double distmax) {
  return {makeSlider(ymaxvexp, 0.0, 0.001, 3, 0.0), makeSlider(1.2 * ymaxvexp, 0.0, 0.001, 3, ymaxvexp / 2),
          makeSlider(0.0, xmaxvexp, rangeStep(distmax), 4, xmaxvexp / 2)};
}

bool widenUpperEnds(ModelSliderSet& current, const ModelSliderSet& wanted) {
  bool moved = false;
  for (auto [now, want] :
       {std::pair{&current.nugget, &wanted.nugget}, std::pair{&current.contribution, &wanted.contribution},
        std::pair{&current.range, &wanted.range}}) {
    const double top = want->highest();
    if (!(top > now->highest())) continue;
    // real() is read while the old end still stands; moving the end first could change what it
    // returns.
    now->hold(now->real());
    (now->from >= now->to ? now->from : now->to) = top;
    moved = true;
  }
  return moved;
}

void setFitted(ModelSliderSet& sliders, const ModelFit& fit) {
  takeFitted(sliders.nugget, fit.nugget);
  takeFitted(sliders.contribution, fit.contribution);
  takeFitted(sliders.range, fit.range);
}

void holdFitted(ModelSliderSet& sliders, const ModelFit& fit) {
  setFitted(sliders, fit);
  for (Slider* s : {&sliders.nugget, &sliders.contribution, &sliders.range}) s->hold(s->real());
}

void holdModel(ModelSliderSet& sliders, double nugget, double contribution, double range) {
  sliders.nugget.hold(nugget);
  sliders.contribution.hold(contribution);
  sliders.range.hold(range);
}

}  // namespace tarvolin
