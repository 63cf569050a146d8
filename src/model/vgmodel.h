#pragma once
// The semivariogram models, defined once for the model file, the fit, the chart and the
// kriging solver: a nugget effect plus one to three structures, each of one family.
// The range of every structure is the distance at which it reaches its contribution, or 95%
// of it for the asymptotic families (Exponential, Gaussian, Matern: the practical range).
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

enum class ModelKind { Spherical, Exponential, Gaussian, Circular, Pentaspherical, Matern };

// Every family, in the order the model box lists them.
inline constexpr ModelKind kModelKinds[] = {ModelKind::Spherical,      ModelKind::Exponential,
                                            ModelKind::Gaussian,       ModelKind::Circular,
                                            ModelKind::Pentaspherical, ModelKind::Matern};
// The families "All" chooses among.
inline constexpr ModelKind kAllChoiceKinds[] = {ModelKind::Spherical, ModelKind::Exponential,
                                                ModelKind::Gaussian};

inline constexpr int kMaxStructures = 3;
// A Matern structure's smoothness kappa lies in [kMinSmoothness, kMaxSmoothness].
inline constexpr double kMinSmoothness = 0.05;
inline constexpr double kMaxSmoothness = 10.0;

// The kind a saved model name stands for, in any case ("Gaussian", "gaussian", "GAUSSIAN");
// anything else ("All", a typed text) is no kind.
std::optional<ModelKind> modelKindFromName(std::string_view name);
// The kind a name stands for written exactly as the model box lists it ("Spherical", ...).
std::optional<ModelKind> modelKindFromExactName(std::string_view name);
// "Spherical", "Exponential", "Gaussian", "Circular", "Pentaspherical" or "Matern".
std::string_view modelDisplayName(ModelKind kind);

// The Matern shape 1 - 2^(1-k)/Gamma(k) t^k K_k(t) at t = x / a reaches 0.95 at t = root: the
// range parameter a of a practical range r is r / root. `norm` is 2^(1-k)/Gamma(k).
struct MaternConstants {
  double root = 0.0;
  double norm = 0.0;
};
// For a kappa in [kMinSmoothness, kMaxSmoothness] (the last four asked are kept per thread).
MaternConstants maternConstants(double kappa);
// The Matern shape at t = x / a >= 0 with its constants.
double maternShapeAt(double t, double kappa, const MaternConstants& c);

// The exponent e of the Exponential and Gaussian shapes, 1 - exp(e), at distance x for a range
// (the practical range): -3 x / range and -3 x^2 / range^2.
inline double decayExponent(ModelKind kind, double x, double range) {
  return kind == ModelKind::Gaussian ? -3.0 * x * x / (range * range) : -3.0 * x / range;
}
// The structure's share at distance x > 0 for a range > 0, from 0 up to 1. `smoothness` is used
// by the Matern family only.
inline double modelShape(ModelKind kind, double x, double range, double smoothness = 0.5) {
  switch (kind) {
    case ModelKind::Spherical: {
      if (x >= range) return 1.0;
      const double r = x / range;
      return 1.5 * r - 0.5 * r * r * r;
    }
    case ModelKind::Exponential:
    case ModelKind::Gaussian:
      return 1.0 - std::exp(decayExponent(kind, x, range));
    case ModelKind::Circular: {
      if (x >= range) return 1.0;
      const double r = x / range;
      return 2.0 / 3.141592653589793 * (r * std::sqrt(1.0 - r * r) + std::asin(r));
    }
    case ModelKind::Pentaspherical: {
      if (x >= range) return 1.0;
      const double r = x / range, r2 = r * r;
      return r * (1.875 + r2 * (-1.25 + 0.375 * r2));
    }
    case ModelKind::Matern: {
      const MaternConstants c = maternConstants(smoothness);
      return maternShapeAt(x * c.root / range, smoothness, c);
    }
  }
  return 0.0;
}

// Model value at distance x > 0: nugget + contribution x shape. (At x = 0 the semivariogram
// is 0 by definition; callers that need it handle that case.)
inline double modelValue(ModelKind kind, double x, double nugget, double contribution, double range) {
  return nugget + contribution * modelShape(kind, x, range);
}

// One structure of a model.
struct Structure {
  ModelKind kind = ModelKind::Spherical;
  double contribution = 0.0;
  double range = 0.0;
  double smoothness = 0.5;  // kappa, for a Matern structure

  double shape(double x) const { return modelShape(kind, x, range, smoothness); }
  bool operator==(const Structure&) const = default;
};

// A model: the nugget effect plus its structures (1 to kMaxStructures).
struct VariogramModel {
  double nugget = 0.0;
  std::vector<Structure> structures;

  // nugget + the contributions.
  double sill() const;
  // The semivariogram at distance x > 0: nugget + each contribution x its shape, summed in
  // order (one structure gives exactly modelValue).
  double value(double x) const {
    double v = nugget;
    for (const Structure& s : structures) v += s.contribution * s.shape(x);
    return v;
  }
  // The families joined by "+" ("Spherical+Spherical").
  std::string name() const;
  bool operator==(const VariogramModel&) const = default;
};

// A model name: one family or families joined by "+", each written exactly as the model box
// lists it; nullopt for any other text (and for more than kMaxStructures families).
std::optional<std::vector<ModelKind>> modelKindsFromName(std::string_view name);

}  // namespace tarvolin
