/*
 * Runs the experimental semivariogram from a set of slider controls. A run first checks the
 * controls, prepares the sample column and the pair differences in the study and takes the
 * variance, then evaluates the lags. That order matters, because the second part reads what the
 * first left in the study. The tolerance slider is shared state: an evaluation may lower it, so
 * the caller's controls can differ after a run.
 */
#include "structure/semivariogram.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/errors.h"
#include "structure/transform.h"

namespace tarvolin {

ExperimentalParams experimentalParams(const VariogramControls& c) {
  ExperimentalParams e{c.type,       std::nullopt,    c.nlags.read(),  c.incr.read(),
                       c.tol.read(), c.dirang.read(), c.tolang.read(), c.bwang.read()};
  if (isIndicatorType(c.type)) e.cutoff = c.cutoff;
  e.transform = c.transform;
  e.trend = c.trend;
  return e;
}

std::string residualsText(TrendKind trend, std::size_t drifts) {
  std::string out = "residuals of ";
  if (trend != TrendKind::None) out += trend == TrendKind::Linear ? "a linear trend" : "a quadratic trend";
  if (trend != TrendKind::None && drifts > 0) out += " and ";
  if (drifts > 0) out += drifts == 1 ? "the drift" : "the drifts";
  return out;
}

int variogramColumn(const VariogramControls& c) {
  // Only a selection of z1 is redirected to the transformed column; indicator types and "Crossed"
  // keep the column their type selects.
  const int col = runColumnSelector(c.type);
  return (c.transform != TransformKind::None || c.residuals()) && col == kZ1 ? kTransformed : col;
}

double halfIncrementTolerance(double increment, double unit) {
  // With an increment of 5 and a unit of 1, q is 2.5 and the result is 2: truncation rounds
  // towards the smaller tolerance.
  double q = increment / (2 * unit);
  // The increment is a multiple of the unit as read from its slider; keep a quotient that is a
  // whole number up to rounding from dropping to the number below.
  const double nearest = std::round(q);
  // For an increment of 0.6 and a unit of 0.1, q comes out just below 3 in floating point; without
  // this step it would truncate to 2 and give 0.2 in place of about 0.3.
  if (unit != 1.0 && std::fabs(q - nearest) <= 1e-9 * std::max(1.0, std::fabs(q))) q = nearest;
  return unit * std::trunc(q);
}

VariogramControls initialVariogramControls(double distmax, double medianZ1) {
  VariogramControls c;
  const double u = distanceUnit(distmax);
  c.type = "Traditional";
  c.cutoff = shortest(medianZ1);
  c.nlags = makeSlider(4, 100, 1, 0, 10);
  c.incr = makeSlider(2 * u, distmax / 20, u, 4, distmax / 40);
  // The starting tolerance is derived from the increment slider's value, so that slider has to be
  // made first.
  c.tol = makeSlider(u, distmax / 20, u, 4, halfIncrementTolerance(c.incr.real(), u));
  c.dirang = makeSlider(0, 180, 1, 4, 0);
  c.tolang = makeSlider(0, 90, 1.0, 3, 90);
  c.bwang = makeSlider(0, 1000000, 1, 0, 1000000);
  return c;
}

void clampTolerance(VariogramControls& c) {
  const double incr = c.incr.real();
  // With an increment of 5 and a step of 1, a tolerance of 3 exceeds 2.5 and becomes 2, while one
  // of 2.5 or less is left alone.
  if (c.tol.real() > incr / 2) c.tol.set(halfIncrementTolerance(incr, c.tol.step));
}

LagQuery lagQuery(const VariogramControls& c, double h, double ang, int lcol) {
  LagQuery q;
  q.h = h;
  q.angle = ang;
  q.tolerance = c.tol.real();
  q.angleTolerance = c.tolang.real();
  q.lcol = lcol;
  q.maxPairs = c.pairsPerLag;
  return q;
}

LagValue evalvarexp(const Study& study, VariogramControls& c, double h, double ang, int lcol) {
  clampTolerance(c);
  return study.listdistang.evaluate(lagQuery(c, h, ang, lcol), study.listsamp);
}

void checkVariogramPossible(const Study& study, const VariogramControls& c) {
  // Written as a negated comparison so that a NaN extent is refused too; the increment check below
  // does the same and also refuses infinity.
  if (!(study.distmax > 0) || study.listsamp.size() < 2)
    throw SettingsError(
        "The samples span no distance (fewer than two samples, or all at one place): "
        "no semivariogram can be computed");
  const double incr = c.incr.real();
  if (!(incr > 0) || !std::isfinite(incr))
    throw SettingsError(
        fmt::format("The distance increment must be greater than 0 (it is {})", c.incr.text()));
}

int prepareVariogram(Study& study, VariogramControls& c) {
  checkVariogramPossible(study, c);
  if (c.transform != TransformKind::None && isIndicatorType(c.type))
    throw SettingsError(
        fmt::format("The {} transform is for the attribute's own values, not for an indicator: choose the "
                    "Traditional type, or the transform None for an indicator semivariogram",
                    transformDisplayName(c.transform)));
  if (c.residuals() && c.type != kTypeTraditional)
    throw SettingsError(
        fmt::format("The semivariogram of the residuals of a trend or a drift is of the attribute's own "
                    "values: choose the Traditional type, or no trend and no drift for the type {}",
                    c.type));
  // The order of these three steps is fixed. The first points the study back at z1 or an
  // indicator, which would undo a transform made earlier, and the residuals are taken of the
  // column current at that moment, so a transform must already be in place.
  indictransf(study, c.type, c.cutoff);
  if (c.transform != TransformKind::None) applyAttributeTransform(study, c.transform);
  if (c.residuals()) applyResiduals(study, c.trend, c.driftPaths);
  const int lcol = variogramColumn(c);
  // The first step's variance was of the column before any transform or residuals, so it is taken
  // again for the column the run reads.
  study.variance = calcvariance(study.listsamp, lcol);
  return lcol;
}

std::vector<LagValue> variogramLags(const Study& study, VariogramControls& c, int lcol,
                                    const ProgressFn& progress) {
  const double ang = c.dirang.real();
  const Number nlags = c.nlags.read();
  const auto count = static_cast<long>(nlags.value);
  std::vector<LagValue> lags;
  if (c.pairsPerLag == kEveryPair) {
    // The clamp of every evaluation, once: the tolerance is the same for all lags.
    clampTolerance(c);
    std::vector<LagQuery> queries;
    for (long lag = 1; lag <= count; ++lag)
      queries.push_back(lagQuery(c, static_cast<double>(lag) * c.incr.real(), ang, lcol));
    return study.listdistang.evaluateEveryPair(queries, study.listsamp, progress);
  }
  for (long lag = 1; lag <= count; ++lag) {
    // Reports the lags finished so far, so the first call says 0 and the last says one less than
    // the count.
    if (progress) progress(lag - 1, count);
    const double h = static_cast<double>(lag) * c.incr.real();
    lags.push_back(evalvarexp(study, c, h, ang, lcol));
  }
  return lags;
}

VariogramRun computeVariogram(Study& study, VariogramControls& c, const ProgressFn& progress) {
  VariogramRun run;
  run.lcol = prepareVariogram(study, c);
  run.lags = variogramLags(study, c, run.lcol, progress);
  return run;
}

}  // namespace tarvolin
