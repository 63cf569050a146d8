#pragma once
// The semivariogram chart (figure 1) and fitting the model by dragging its lines.
#include "platform/figure/figure.h"

namespace tarvolin::app {

// Clears figure 1 and draws the experimental points of the lag table file.
void readandshow_varexp();
// Redraws the whole chart: points, variance line, the three handle lines and the model curves.
void fitandshow_varfit();
// Axes, titles and a non-blocking show of figure 1.
void show_semigvar();
// Pointer handlers of figure 1: a press takes or drops a handle line; a motion drags it.
void btpress(const figure::Event& event);
void btmotion(const figure::Event& event);
// A release after the pointer moved the drag distance from the press that took a line drops it.
void btrelease(const figure::Event& event);

}  // namespace tarvolin::app
