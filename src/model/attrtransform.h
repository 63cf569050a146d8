#pragma once
// The transforms of the attribute a semivariogram is computed on and a kriging estimates:
// none, the natural logarithm and the normal score. A transform is a value built from the
// samples' values (the normal score keeps its table of distinct values and their scores), with
// its forward map to the transformed scale and its back-transform B to the attribute's units.
// The semivariogram (structure/) and the kriging (estimate/) use it; nothing re-implements it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// The semivariogram types (the type box's items that name the attribute).
inline constexpr const char* kTypeTraditional = "Traditional";
inline constexpr const char* kTypeIndicatorContinuous = "Indicator Continuous";
inline constexpr const char* kTypeIndicatorCategorical = "Indicator Categorical";
inline constexpr const char* kTypeTraditionalCrossed = "Traditional Crossed";

bool isIndicatorType(std::string_view type);
// The 0/1 indicator of value z at the cutoff for an indicator type: "Indicator Continuous",
// z <= cutoff; "Indicator Categorical", the whole parts of z and the cutoff are equal.
double indicatorValue(std::string_view type, double z, double cutoff);

enum class TransformKind { None, Log, NormalScore };

// "None", "Logarithmic", "Normal Score": the Transform box's items and the model file's words.
std::string_view transformDisplayName(TransformKind kind);
// The kind of a display name written exactly so; nullopt for any other text.
std::optional<TransformKind> transformFromDisplayName(std::string_view name);
// The batch tool's words "none", "log" and "nscore"; nullopt for any other text.
std::optional<TransformKind> transformFromOptionText(std::string_view text);
// The words of the variance's colour bar: "variance (log)", "variance (normal score)", "variance".
std::string varianceLabel(TransformKind kind);

// The standard normal distribution: density, distribution function, and its inverse for
// p in (0, 1) (-infinity at 0, +infinity at 1, NaN outside), to the last few units of the last place.
double normalDensity(double x);
double normalCdf(double x);
double normalQuantile(double p);

// Where sample i's value came from, for the messages ("meuse.csv: line 12").
using ValueSource = std::function<std::string(std::size_t)>;

class AttributeTransform {
 public:
  AttributeTransform() = default;  // None

  // The transform of `kind` for these values (NaN values are not used). Logarithmic: every
  // value used must be above 0, else SettingsError naming source(i) of the first that is not.
  // Normal Score: the values sorted ascending get the scores Phi^-1((r - 0.5) / n), r the rank
  // from 1 to n, tied values sharing the mean of their scores; SettingsError with no value.
  static AttributeTransform build(TransformKind kind, const std::vector<double>& values,
                                  const ValueSource& source);

  TransformKind kind() const { return kind_; }
  bool none() const { return kind_ == TransformKind::None; }

  // A value used to build the transform, on the transformed scale: itself, its logarithm or
  // its score (NaN stays NaN). Other values: the log of one at or below 0 is -infinity; a
  // score is interpolated linearly between the distinct values and held at the end scores
  // beyond them.
  double forward(double z) const;
  // B: back to the attribute's units: itself, exp(y), or for the normal score the linear
  // interpolation between (score, value) of the distinct values, holding the lowest and the
  // highest value beyond the ends.
  double backward(double y) const;
  // t(C), the point on the transformed scale above which the attribute exceeds C: C itself;
  // log C (-infinity for C <= 0); for the normal score the score at which B reaches C,
  // -infinity below the lowest value and +infinity at or above the highest (B never leaves
  // their span).
  double exceedanceThreshold(double c) const;
  // E[B(Y)] for Y normal with this mean and variance, exactly (the integral of the piecewise
  // linear B against the normal density in closed form); B(mean) for a variance of 0. For the
  // normal score only (the lognormal mean needs the kriging's Lagrange multiplier, see
  // estimate/backtransform.h).
  double conditionalMean(double mean, double variance) const;

  // The normal score's table: distinct values ascending and their scores.
  const std::vector<double>& values() const { return values_; }
  const std::vector<double>& scores() const { return scores_; }

 private:
  TransformKind kind_ = TransformKind::None;
  std::vector<double> values_, scores_;
};

}  // namespace tarvolin
