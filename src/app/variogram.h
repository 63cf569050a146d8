#pragma once
// The semivariogram run of the main window and its hand-over to the report and the chart.
#include <functional>
#include <optional>
#include <vector>

#include "app/copycommand.h"
#include "model/modelsliders.h"
#include "structure/lagfile.h"

namespace tarvolin::app {

// One full run with the current controls: transform, lag table file, extents, report, chart.
// A run counting every pair of a large set goes as a long run (app/longrun.h): the lag file
// and the displays change when it completes, nothing when it is stopped.
void calcvariogexp();
// What the semivariogram report shown was made from (none before the first run).
std::optional<ResultCommand> variogramReportCommand();
// The runs of start-up: calcvariogexp, the chart's points, updatewvarfit and the chart (for a
// large set one long run leaving the same).
void startVariogram();
// Sets xmaxvexp and ymaxvexp from the lag table file ("Answer" box when it is missing), or from
// the lag table given.
void calc_bbox_varexp();
void calc_bbox_varexp(const std::vector<LagLine>& lines);
// Rewrites the report window from the lag table file, or the lag table given, and the controls.
void printvarexp();
void printvarexp(const std::vector<LagLine>& lines);
// Moves the model sliders' upper ends out to what a rebuild for the current extents would set
// where those reach beyond them, keeping the sliders' values.
void widenModelSliders();
// "Auto Fit": fits the model in the model box (with "All" the best of Spherical, Exponential and
// Gaussian, which the box then shows; a Matern's smoothness too, which its slider takes) to the lag table by
// weighted least squares, holding the nugget at its slider's value when "Fix nugget" is checked; the sliders
// take the fitted values by their rule and the chart redraws. A refusal (too few lags, ...) changes nothing.
void autofit();
// Runs the semivariogram again, rebuilds the three model sliders from the extents and
// redraws the chart (after the run, when it goes as a long run).
void updatewvarfit();
// The same, then `then` once the sliders are rebuilt (after the run, when it goes as a long run;
// not after a stopped or failed run).
void updatewvarfitThen(const std::function<void()>& then);
// Whether a semivariogram run is going on (its progress window open).
bool variogramRunning();
// Destroys the three model sliders of the varfit panel and builds these, nugget first, each
// redrawing the chart on release.
void installModelSliders(const ModelSliderSet& set);
// The "Smoothness" slider of a Matern model: 0.1 to 5 on steps of 0.1, one decimal, at 0.5.
Slider smoothnessSlider();
// Shows the Smoothness slider exactly while the model box shows Matern.
void showSmoothnessSlider();

}  // namespace tarvolin::app
