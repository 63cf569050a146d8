#include "model/modelsliders.h"

namespace tarvolin {

Slider startupRangeSlider(double distmax) { return makeSlider(1, distmax / 4, 1, 0, distmax / 12); }

ModelSliderSet startupModelSliders(double variance, double distmax) {
  return {makeSlider(variance, 0.0, 0.01, 2, 0.0), makeSlider(1.2 * variance, 0.0, 0.01, 2, variance / 2),
          startupRangeSlider(distmax)};
}

ModelSliderSet modelSlidersFromExtents(double xmaxvexp, double ymaxvexp, double distmax) {
  return {makeSlider(ymaxvexp, 0.0, 0.001, 3, 0.0), makeSlider(1.2 * ymaxvexp, 0.0, 0.001, 3, ymaxvexp / 2),
          makeSlider(0.0, xmaxvexp, rangeStep(distmax), 4, xmaxvexp / 2)};
}

}  // namespace tarvolin
