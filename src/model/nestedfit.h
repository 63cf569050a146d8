#pragma once
// Automatic fit of a model of one to three structures (model/vgmodel.h) to an experimental
// semivariogram, with the weights of model/fit.h (N/h^2, gstat's fit.method = 7).
#include <optional>
#include <vector>

#include "model/fit.h"
#include "model/vgmodel.h"

namespace tarvolin {

// Matern smoothness fitted over [kFitMinSmoothness, kFitMaxSmoothness] when not held.
inline constexpr double kFitMinSmoothness = 0.1;
inline constexpr double kFitMaxSmoothness = 5.0;

struct NestedFitSettings {
  FitSettings base;                  // distmax and the held nugget
  std::optional<double> smoothness;  // every Matern structure's kappa held at this value when set
};

struct NestedFit {
  VariogramModel model;
  double wsse = 0.0;  // weightedSse of exactly this model
};

// Sum over the lags that enter a fit of N/h^2 x (gamma - model.value(h))^2.
double weightedSse(const std::vector<FitLag>& lags, const VariogramModel& model);

// The model of the given families (1 to 3, in order) with the smallest weightedSse found within
// nugget >= 0 (or held), contributions >= 0, 0 < range_1 <= range_2 <= ... <= 2 x distmax, a
// Matern kappa in [0.1, 5] (or held): a scan over the ranges (and a grid of kappas) with the
// nugget and contributions solved exactly by non-negative least squares at each point, then a
// local refinement (Nelder-Mead and coordinate-wise Brent) from the best separate scan points.
// One structure of a closed-form family gives exactly fitModel's result.
// Throws SettingsError as fitModel does, and for a held kappa outside [0.05, 10] or no family.
NestedFit fitNestedModel(const std::vector<FitLag>& lags, const std::vector<ModelKind>& kinds,
                         const NestedFitSettings& settings);

}  // namespace tarvolin
