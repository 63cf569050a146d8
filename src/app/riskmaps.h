#pragma once
// "Maps...": the probability that the attribute exceeds thresholds and its quantiles, from the
// last kriging, drawn one at a time at true scale in figure 9 and written as grid files.
#include "estimate/grid.h"
#include "estimate/krige.h"

namespace tarvolin::app {

// The dialog of thresholds and quantiles (its texts kept for the rest of the run); the maps are
// then drawn from the last "Ordinary Kriging" run, or with the next one when there is none yet.
void riskmapsdialog();
// The maps asked for, from `run` (the grid entries `t` it started with): written as
// grid_ok_prob_C.grx and grid_ok_q_Q.grx and the first drawn in figure 9. Nothing when none
// are asked for. Throws SettingsError for lists that are not numbers or orders, and for an
// indicator model (its estimate already is a probability).
void drawRiskMaps(const KrigingRun& run, const GridTexts& t);

}  // namespace tarvolin::app
