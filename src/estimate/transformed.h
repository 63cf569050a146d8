#pragma once
// Kriging the attribute a model was fitted on: the estimation samples on the model's scale
// (the transform its file records, or the 0/1 indicator at its cutoff for an indicator type),
// the system's settings that follow (simple kriging with mean 0 for the normal score, with the
// user's mean when given), and the results back in the attribute's units: the estimate,
// the probability of exceeding a threshold and a quantile.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/driftraster.h"
#include "estimate/krige.h"
#include "estimate/settings.h"
#include "kriging/kriging.h"
#include "model/attrtransform.h"
#include "model/modelfile.h"

namespace tarvolin {

// The "Simple kriging, mean" entry's text: empty (or blanks) for none, else a finite number
// (NumberError naming the entry).
std::optional<double> simpleKrigingMean(const std::string& text);

// What a kriging operation kriges.
struct KrigedAttribute {
  AttributeTransform transform;  // built from every estimation sample
  bool indicator = false;        // the model's type is an indicator type: z is the 0/1 indicator
  std::optional<double> mean;    // simple kriging's known mean; none for ordinary kriging
  PointSet samples;              // z on the kriged scale
  // The external drift rasters and their values at the samples (drift[l][i]).
  std::shared_ptr<const std::vector<DriftRaster>> rasters = {};
  std::vector<std::vector<double>> drift = {};
};

// For an indicator type: the indicator of each point's z at the model's cutoff ("Indicator
// Continuous": z <= cutoff; "Indicator Categorical": the whole parts are equal); the points
// as they are otherwise. NumberError for a cutoff that is not a number, FileError for an
// indicator model without one.
PointSet comparedPoints(const PointSet& points, const FittedModel& model);

// The samples and settings for kriging with `model` (its transform and trend), the user's mean
// and the external drift rasters. Throws SettingsError for a mean with the normal score (always
// simple kriging with mean 0), for the normal score with a trend or a drift, and as
// AttributeTransform::build does (a value the logarithm refuses named by its file and line),
// for a transform together with an indicator type, and for a sample outside a drift raster or
// on its no-data (named by its file and line).
KrigedAttribute krigedAttribute(const PointSet& samples, const FittedModel& model, std::optional<double> mean,
                                const std::vector<DriftRaster>& drifts = {});

// krigingConfig of the kriged samples with the known mean, the model's trend and the drifts
// (their values at the targets read from the rasters), keeping the Lagrange multiplier for the
// logarithm under ordinary and universal kriging.
KrigingConfig krigedConfig(const KrigedAttribute& k, const FittedModel& model, Anisotropy a);

// The estimate in the attribute's units from the kriging of the transformed values: y* for
// None; exp(y* + s2/2 - m) for the logarithm (m the Lagrange multiplier, 0 in simple kriging;
// with drift functions f_l the sum of m_l f_l(x_0), KrigingPoint::lagrange);
// E[B(Y)], Y normal with mean y* and variance s2, for the normal score; an indicator's clipped
// into [0, 1].
double backTransformedEstimate(const KrigedAttribute& k, const KrigingPoint& p);

// The probability that the attribute exceeds c: 1 - Phi((t(c) - y*) / s) (t of
// AttributeTransform::exceedanceThreshold); with variance 0, 1 where y* > t(c), else 0.
double exceedanceProbability(const AttributeTransform& t, double y, double variance, double c);
// The quantile of order q in (0, 1): B(y* + s Phi^-1(q)).
double quantileValue(const AttributeTransform& t, double y, double variance, double q);

}  // namespace tarvolin
