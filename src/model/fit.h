#pragma once
// Automatic fit of a model to an experimental semivariogram: weighted least squares over the
// lags with the weights N/h^2 (N the lag's pair count, h its mean distance), the weights of
// gstat's default fit (fit.method = 7).
//
// Which lags enter a fit: those with a pair count above 0 and a mean distance above 0. A lag at
// mean distance 0 (pairs of samples at one location) cannot carry the weight N/h^2 and is left
// out, as is a lag without pairs (it has no weight); the refusals below count the lags that
// enter.
#include <optional>
#include <vector>

#include "model/vgmodel.h"

namespace tarvolin {

// One lag that has a semivariogram value.
struct FitLag {
  long lag = 0;           // its number in the lag table, for messages
  long count = 0;         // pair count N
  double distance = 0.0;  // mean distance h
  double gamma = 0.0;     // semivariogram value
};

struct FitSettings {
  double distmax = 0.0;          // the samples' extent: the range is fitted in (0, 2 x distmax]
  std::optional<double> nugget;  // held at this value (0 or more) when set; else fitted, 0 or more
};

struct ModelFit {
  ModelKind kind = ModelKind::Spherical;
  double nugget = 0.0;
  double contribution = 0.0;
  double range = 0.0;  // practical range (model/vgmodel.h)
  double wsse = 0.0;   // weightedSse of exactly these parameters
};

// The lags that enter a fit, as distances, values and weights N/h^2, checked as fitModel
// checks them (throws SettingsError the same way).
struct FitPoints {
  std::vector<double> h, y, w;
};
FitPoints fitPoints(const std::vector<FitLag>& lags, const FitSettings& settings);

// Sum over the lags that enter a fit of N/h^2 x (gamma - modelValue(h))^2.
double weightedSse(const std::vector<FitLag>& lags, ModelKind kind, double nugget, double contribution,
                   double range);

// The parameters of `kind` with the smallest weightedSse within nugget >= 0 (or held),
// contribution >= 0, 0 < range <= 2 x distmax: a search over the range (a fine scan, each local
// minimum refined by Brent's method) with nugget and contribution solved exactly by
// non-negative least squares at each range.
// Throws SettingsError, with a message for the user, when the samples span no distance, the held
// nugget is not a finite number of 0 or more, a lag that enters holds a value or distance that
// is not a finite number or a distance too small for its weight, fewer than three lags enter,
// their values are all the same, or they all lie at one distance.
ModelFit fitModel(const std::vector<FitLag>& lags, ModelKind kind, const FitSettings& settings);

// Fits the three models and returns the one with the smallest weighted sum of squares (the
// first of Spherical, Exponential, Gaussian on a tie). Throws as fitModel.
ModelFit fitBestModel(const std::vector<FitLag>& lags, const FitSettings& settings);

}  // namespace tarvolin
