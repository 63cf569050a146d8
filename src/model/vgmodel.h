#pragma once
// The three semivariogram models, defined once for the chart and the kriging solver.
// The range is the practical range for the two asymptotic models: their curves reach 95% of
// the contribution at x = range.
#include <cmath>
#include <optional>
#include <string_view>

namespace tarvolin {

enum class ModelKind { Spherical, Exponential, Gaussian };

// The kind a saved model name stands for, in any case ("Gaussian", "gaussian", "GAUSSIAN");
// anything else ("All", a typed text) is no kind.
std::optional<ModelKind> modelKindFromName(std::string_view name);
// "Spherical", "Exponential" or "Gaussian".
std::string_view modelDisplayName(ModelKind kind);

// The structure's share at distance x > 0 for a range > 0, from 0 up to 1.
inline double modelShape(ModelKind kind, double x, double range) {
  switch (kind) {
    case ModelKind::Spherical: {
      if (x >= range) return 1.0;
      const double r = x / range;
      return 1.5 * r - 0.5 * r * r * r;
    }
    case ModelKind::Exponential:
      return 1.0 - std::exp(-3.0 * x / range);
    case ModelKind::Gaussian:
      return 1.0 - std::exp(-3.0 * x * x / (range * range));
  }
  return 0.0;
}

// Model value at distance x > 0: nugget + contribution x shape. (At x = 0 the semivariogram
// is 0 by definition; callers that need it handle that case.)
inline double modelValue(ModelKind kind, double x, double nugget, double contribution, double range) {
  return nugget + contribution * modelShape(kind, x, range);
}

}  // namespace tarvolin
