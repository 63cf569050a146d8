#pragma once
// The three model sliders (nugget, contribution, range): as start-up first builds them from
// the variance and the extent, and as every rebuild makes them from the lag table's extents.
#include "model/fit.h"
#include "platform/scale.h"

namespace tarvolin {

struct ModelSliderSet {
  Slider nugget;        // vertical, largest at the top: `from` is the top end
  Slider contribution;  // vertical, largest at the top
  Slider range;         // horizontal
};

// Start-up: nugget from variance down to 0 (2 digits, step 0.01, at 0), contribution from
// 1.2 x variance down to 0 (2 digits, step 0.01, at variance/2), range from 1 to distmax/4 on
// whole steps at distmax/12.
ModelSliderSet startupModelSliders(double variance, double distmax);
// The start-up Range slider alone: its value is also the Radius entry's initial text.
Slider startupRangeSlider(double distmax);

// Rebuild from the extents: nugget from ymaxvexp down to 0 (3 digits, step 0.001, at 0),
// contribution from 1.2 x ymaxvexp down to 0 (at ymaxvexp/2), range from 0 to xmaxvexp
// (4 digits, at xmaxvexp/2) on a tenth of the samples' distance unit (0.1 for most samples,
// finer where distmax is small).
ModelSliderSet modelSlidersFromExtents(double xmaxvexp, double ymaxvexp, double distmax);

// After a semivariogram run whose extents reach beyond the sliders: each slider's upper end
// moves out to the one `wanted` (the rebuild for the new extents) has where that lies beyond it.
// A slider whose end moves holds the value it read before exactly, so the new end's decimals do
// not round it again. Ends never move in. Returns whether any end moved.
bool widenUpperEnds(ModelSliderSet& current, const ModelSliderSet& wanted);

// Sets the sliders to a fitted model as the window does: each takes its value rounded to the
// slider's step (an exact half up); where that lies beyond an end, the end moves to it (so the
// shown decimals, which follow from the ends, may change) and the slider holds it.
void setFitted(ModelSliderSet& sliders, const ModelFit& fit);
// The window's sliders after a fit: set as above, then each holds exactly the value it reads,
// which is the value a saved fit of the batch tool writes; later changes of the ends keep it.
void holdFitted(ModelSliderSet& sliders, const ModelFit& fit);
// The sliders after an edit of the model file: each holds the edited value exactly, its end
// moved out where the value lies beyond it.
void holdModel(ModelSliderSet& sliders, double nugget, double contribution, double range);

}  // namespace tarvolin
