/*
 * Carries the samples onto the scale a model was fitted on, sets up the kriging there and brings
 * the results back to the attribute's units. krigedAttribute settles the transform, the known mean
 * and the drift values, and krigedConfig turns them into the solver's settings.
 * backTransformedEstimate must be given the same KrigedAttribute, because it relies on the
 * transform, mean and indicator flag chosen there. The exceedance and quantile functions need just
 * the transform and a kriged estimate with its variance.
 */
#include "estimate/transformed.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kriging/system.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {

std::optional<double> simpleKrigingMean(const std::string& text) {
  // No entry differs from a mean of 0: the text "0" yields a value and so selects simple kriging,
  // while blanks leave the mean unknown.
  if (text.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  const double v = toReal(text, "Simple kriging, mean");
  if (!std::isfinite(v))
    throw NumberError(fmt::format("Simple kriging, mean: '{}' is not a finite number", excerpt(text)));
  return v;
}

PointSet comparedPoints(const PointSet& points, const FittedModel& model) {
  if (!isIndicatorType(model.type)) return points;
  if (!model.cutoff)
    throw FileError(
        fmt::format("The model's type is {} but its file has no 'Cutoff Value' line", model.type));
  const double cutoff = toReal(*model.cutoff, "Cutoff Value");
  PointSet out = points;
  for (double& z : out.z) z = indicatorValue(model.type, z, cutoff);
  return out;
}

KrigedAttribute krigedAttribute(const PointSet& samples, const FittedModel& model, std::optional<double> mean,
                                const std::vector<DriftRaster>& drifts) {
  KrigedAttribute k;
  if (model.transform == TransformKind::NormalScore && (model.trend != TrendKind::None || !drifts.empty()))
    throw SettingsError(fmt::format(
        "Under the normal score transform the kriging is simple kriging with mean 0, which cannot krige "
        "with {}: choose the transform None or Logarithmic for a trending attribute",
        kriging_detail::driftDescription(model.trend, drifts.size())));
  if (!drifts.empty()) {
    k.drift = driftsAtPoints(drifts, samples.x, samples.y, samples.path, samples.lines, "sample");
    // A shared copy, so that the config's driftAt can go on reading the rasters after the caller's
    // vector and this KrigedAttribute are gone.
    k.rasters = std::make_shared<const std::vector<DriftRaster>>(drifts);
  }
  k.indicator = isIndicatorType(model.type);
  if (k.indicator && model.transform != TransformKind::None)
    throw SettingsError(
        fmt::format("The model file names the indicator type {} and the {} transform: an "
                    "indicator is kriged without a transform",
                    model.type, transformDisplayName(model.transform)));
  if (model.transform == TransformKind::NormalScore && mean)
    throw SettingsError(
        "Under the normal score transform the kriging is simple kriging with mean 0: leave the mean empty");
  k.transform = AttributeTransform::build(model.transform, samples.z, [&](std::size_t i) {
    if (i < samples.lines.size()) return fmt::format("{}: line {}", samples.path, samples.lines[i]);
    return fmt::format("Estimation sample {:04d} at ({}, {})", i, shortest(samples.x[i]),
                       shortest(samples.y[i]));
  });
  k.mean = model.transform == TransformKind::NormalScore ? std::optional<double>(0.0) : mean;
  k.samples = comparedPoints(samples, model);
  if (!k.transform.none())
    for (double& z : k.samples.z) z = k.transform.forward(z);
  return k;
}

KrigingConfig krigedConfig(const KrigedAttribute& k, const FittedModel& model, Anisotropy a) {
  KrigingConfig c = krigingConfig(k.samples, model, a);
  c.knownMean = k.mean;
  // The logarithm's back-transform subtracts the multiplier only when the mean is unknown, so it
  // is kept in just that case.
  c.keepLagrange = k.transform.kind() == TransformKind::Log && !k.mean;
  c.trend = model.trend;
  c.drift = k.drift;
  if (k.rasters)
    c.driftAt = [rasters = k.rasters](double x, double y, double* out) {
      for (std::size_t l = 0; l < rasters->size(); ++l) out[l] = (*rasters)[l].valueAt(x, y);
    };
  return c;
}

double backTransformedEstimate(const KrigedAttribute& k, const KrigingPoint& p) {
  // Kriging weights can be negative, so an indicator's estimate can leave [0, 1]: 1.03 becomes 1
  // and -0.02 becomes 0.
  if (k.indicator) return std::clamp(p.estimate, 0.0, 1.0);
  switch (k.transform.kind()) {
    case TransformKind::None:
      return p.estimate;
    case TransformKind::Log:
      // With estimate 1, variance 0.5 and multiplier 0.05 this is exp(1 + 0.25 - 0.05), about
      // 3.32; with a known mean it is exp(1.25), about 3.49.
      return std::exp(p.estimate + 0.5 * p.variance - (k.mean ? 0.0 : p.lagrange));
    case TransformKind::NormalScore:
      return k.transform.conditionalMean(p.estimate, p.variance);
  }
  return p.estimate;
}

double exceedanceProbability(const AttributeTransform& t, double y, double variance, double c) {
  const double threshold = t.exceedanceThreshold(c);
  const double sd = std::sqrt(std::max(0.0, variance));
  if (!(sd > 0)) return y > threshold ? 1.0 : 0.0;
  // By symmetry this equals 1 - Phi((t - y) / sd). With y 1, threshold 0 and variance 0.25, sd is
  // 0.5 and the result is Phi(2), about 0.977.
  return normalCdf((y - threshold) / sd);
}

double quantileValue(const AttributeTransform& t, double y, double variance, double q) {
  const double sd = std::sqrt(std::max(0.0, variance));
  if (!(sd > 0)) return t.backward(y);
  return t.backward(y + sd * normalQuantile(q));
}

}  // namespace tarvolin
