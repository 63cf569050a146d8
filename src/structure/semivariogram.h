#pragma once
// The experimental semivariogram: its parameters (held by sliders), the one-lag evaluation
// with the tolerance clamp, and the run over every lag.
#include <string>
#include <vector>

#include "data/study.h"
#include "model/modelfile.h"
#include "platform/progress.h"
#include "platform/scale.h"

namespace tarvolin {

// The controls a semivariogram run reads: the type and cutoff texts, the six sliders and the
// pairs each lag counts (kEveryPair, or the first that many in table order).
struct VariogramControls {
  std::string type = "Traditional";
  std::string cutoff;  // the cutoff entry's text
  Slider nlags, incr, tol, dirang, tolang, bwang;
  long pairsPerLag = kEveryPair;
  TransformKind transform = TransformKind::None;  // the Transform box's
  // The semivariogram of the residuals: of the ordinary-least-squares fit of the attribute (after
  // its transform) on the trend's functions of the coordinates and the drift rasters' values.
  TrendKind trend = TrendKind::None;    // the Trend box's
  std::vector<std::string> driftPaths;  // drift rasters (data/driftraster.h), band 1 each
  // Whether the run is of residuals.
  bool residuals() const { return trend != TrendKind::None || !driftPaths.empty(); }
};

// "residuals of a linear trend", "... of a quadratic trend", "... of the drift", "... of a
// linear trend and the drift", "... of the drifts".
std::string residualsText(TrendKind trend, std::size_t drifts);

// The column a run reads for these controls: runColumnSelector of the type, or kTransformed
// for z1 under a transform or for residuals.
int variogramColumn(const VariogramControls& c);

// The parameters as the model file records them: the sliders as they read, the cutoff for the
// indicator types only.
ExperimentalParams experimentalParams(const VariogramControls& c);

// unit x trunc(increment / 2 unit): the default tolerance and the clamp's value.
double halfIncrementTolerance(double increment, double unit);

// The controls as the main window starts them for samples of this extent and median z1.
VariogramControls initialVariogramControls(double distmax, double medianZ1);

// Sets the tolerance slider to half the increment (on the slider's unit) when it is larger.
void clampTolerance(VariogramControls& c);

// One lag: clamps the tolerance slider to half the increment when it is larger (on every
// call, as the slider is read each time), then evaluates the study's pairs, counting as many
// as c.pairsPerLag says.
LagValue evalvarexp(const Study& study, VariogramControls& c, double h, double ang, int lcol);

// The query of one lag for the controls as they stand (no clamp).
LagQuery lagQuery(const VariogramControls& c, double h, double ang, int lcol);

struct VariogramRun {
  std::vector<LagValue> lags;  // lag 1 first
  int lcol = 2;
};

// Checks that a run is possible, throwing SettingsError with a message for the user when not
// (samples spanning no distance, an increment of 0 or less).
void checkVariogramPossible(const Study& study, const VariogramControls& c);

// The first part of a run: checks, transform, residuals, selector and variance. Returns the
// selector. Throws SettingsError for a transform together with an indicator type, residuals
// with another type than Traditional, and as applyAttributeTransform and applyResiduals do.
int prepareVariogram(Study& study, VariogramControls& c);

// The second part: every lag at h = lag x increment along the direction angle, for the
// selector of prepareVariogram. With every pair counted the lags come from one sweep over
// the pairs, which reports to `progress` (which may throw to stop it); it reads the study only.
std::vector<LagValue> variogramLags(const Study& study, VariogramControls& c, int lcol,
                                    const ProgressFn& progress = {});

// The run without its file: both parts.
VariogramRun computeVariogram(Study& study, VariogramControls& c, const ProgressFn& progress = {});

}  // namespace tarvolin
