#include "model/attrtransform.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kSqrt2Pi = 2.50662827463100050242;

// Beyond this many standard deviations a stretch of B adds less than 1e-22 of its values to
// the conditional mean: below the rounding of the sum.
constexpr double kNormalReach = 10.0;

// The upper tail 1 - Phi(x), without the cancellation of 1 - Phi for large x.
double normalUpper(double x) { return 0.5 * std::erfc(x / kSqrt2); }

// Linear interpolation of (xs, ys) at x within [xs.front(), xs.back()], xs ascending.
double interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  const auto it = std::upper_bound(xs.begin(), xs.end(), x);
  if (it == xs.end()) return ys.back();
  if (it == xs.begin()) return ys.front();
  const auto k = static_cast<std::size_t>(it - xs.begin());
  const double x0 = xs[k - 1], x1 = xs[k];
  const double f = (x - x0) / (x1 - x0);
  return ys[k - 1] + f * (ys[k] - ys[k - 1]);
}

}  // namespace

bool isIndicatorType(std::string_view type) {
  return type == kTypeIndicatorContinuous || type == kTypeIndicatorCategorical;
}

double indicatorValue(std::string_view type, double z, double cutoff) {
  if (type == kTypeIndicatorContinuous) return z <= cutoff ? 1.0 : 0.0;
  return std::trunc(z) == std::trunc(cutoff) ? 1.0 : 0.0;
}

std::string_view transformDisplayName(TransformKind kind) {
  switch (kind) {
    case TransformKind::None:
      return "None";
    case TransformKind::Log:
      return "Logarithmic";
    case TransformKind::NormalScore:
      return "Normal Score";
  }
  return "None";
}

std::optional<TransformKind> transformFromDisplayName(std::string_view name) {
  for (TransformKind k : {TransformKind::None, TransformKind::Log, TransformKind::NormalScore})
    if (name == transformDisplayName(k)) return k;
  return std::nullopt;
}

std::optional<TransformKind> transformFromOptionText(std::string_view text) {
  if (text == "none") return TransformKind::None;
  if (text == "log") return TransformKind::Log;
  if (text == "nscore") return TransformKind::NormalScore;
  return std::nullopt;
}

std::string varianceLabel(TransformKind kind) {
  switch (kind) {
    case TransformKind::None:
      break;
    case TransformKind::Log:
      return "variance (log)";
    case TransformKind::NormalScore:
      return "variance (normal score)";
  }
  return "variance";
}

double normalDensity(double x) { return std::exp(-0.5 * x * x) / kSqrt2Pi; }

double normalCdf(double x) { return 0.5 * std::erfc(-x / kSqrt2); }

double normalQuantile(double p) {
  if (!(p >= 0 && p <= 1)) return std::nan("");
  if (p == 0) return -kInf;
  if (p == 1) return kInf;
  // Acklam's rational approximation (relative error below 1.2e-9), then one step of Halley's
  // method on Phi(x) - p, which takes it to the rounding of the double.
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double low = 0.02425;
  double x = 0;
  if (p < low) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else if (p <= 1 - low) {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  } else {
    const double q = std::sqrt(-2 * std::log1p(-p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // The error from the tail the point lies in, so that it keeps its digits.
  const double e = x < 0 ? normalCdf(x) - p : (1 - p) - normalUpper(x);
  const double u = e * kSqrt2Pi * std::exp(0.5 * x * x);
  return x - u / (1 + 0.5 * x * u);
}

AttributeTransform AttributeTransform::build(TransformKind kind, const std::vector<double>& values,
                                             const ValueSource& source) {
  AttributeTransform t;
  t.kind_ = kind;
  const auto where = [&](std::size_t i) { return source ? source(i) : fmt::format("sample {:04d}", i); };
  if (kind == TransformKind::Log) {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!(values[i] > 0) && !std::isnan(values[i]))
        throw SettingsError(fmt::format(
            "{}: the value {} is not above 0: the logarithmic transform needs every value above 0", where(i),
            shortest(values[i])));
  } else if (kind == TransformKind::NormalScore) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (double v : values)
      if (!std::isnan(v)) sorted.push_back(v);
    if (sorted.empty()) throw SettingsError("The normal score transform needs at least one sample value");
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(sorted.size());
    for (std::size_t first = 0; first < sorted.size();) {
      std::size_t last = first;
      while (last + 1 < sorted.size() && sorted[last + 1] == sorted[first]) ++last;
      // Ranks first + 1 .. last + 1 share the mean of their scores.
      double sum = 0;
      for (std::size_t r = first; r <= last; ++r) sum += normalQuantile((static_cast<double>(r) + 0.5) / n);
      t.values_.push_back(sorted[first]);
      t.scores_.push_back(sum / static_cast<double>(last - first + 1));
      first = last + 1;
    }
  }
  return t;
}

double AttributeTransform::forward(double z) const {
  switch (kind_) {
    case TransformKind::None:
      return z;
    case TransformKind::Log:
      return z > 0 ? std::log(z) : std::isnan(z) ? z : -kInf;
    case TransformKind::NormalScore:
      return std::isnan(z) ? z : interpolate(values_, scores_, z);
  }
  return z;
}

double AttributeTransform::backward(double y) const {
  switch (kind_) {
    case TransformKind::None:
      return y;
    case TransformKind::Log:
      return std::exp(y);
    case TransformKind::NormalScore:
      return std::isnan(y) ? y : interpolate(scores_, values_, y);
  }
  return y;
}

double AttributeTransform::exceedanceThreshold(double c) const {
  switch (kind_) {
    case TransformKind::None:
    case TransformKind::Log:
      return forward(c);
    case TransformKind::NormalScore:
      if (std::isnan(c)) return c;
      if (c < values_.front()) return -kInf;
      if (c >= values_.back()) return kInf;
      return interpolate(values_, scores_, c);
  }
  return c;
}

double AttributeTransform::conditionalMean(double mean, double variance) const {
  if (kind_ != TransformKind::NormalScore) return backward(mean);
  const double sd = std::sqrt(std::max(0.0, variance));
  if (!(sd > 0) || !std::isfinite(mean)) return backward(mean);
  const std::vector<double>&s = scores_, &v = values_;
  const std::size_t k = s.size();
  const auto z = [&](std::size_t i) { return (s[i] - mean) / sd; };
  // The constant ends: the lowest value below the first score, the highest above the last.
  double sum = v.front() * normalCdf(z(0)) + v.back() * normalUpper(z(k - 1));
  // The segments within reach of the mean; those beyond add nothing a double can hold.
  const auto lo = std::lower_bound(s.begin(), s.end(), mean - kNormalReach * sd);
  const auto hi = std::upper_bound(s.begin(), s.end(), mean + kNormalReach * sd);
  const std::size_t first = lo == s.begin() ? 0 : static_cast<std::size_t>(lo - s.begin()) - 1;
  const std::size_t end = std::min(k - 1, static_cast<std::size_t>(hi - s.begin()));
  // Each knot's normal figures once: the tail it lies in (which keeps its digits), the other
  // as its complement, and the density.
  struct Knot {
    double z, lower, upper, density;
  };
  const auto knot = [&](std::size_t i) {
    const double a = z(i);
    if (a > 0) {
      const double upper = normalUpper(a);
      return Knot{a, 1 - upper, upper, normalDensity(a)};
    }
    const double lower = normalCdf(a);
    return Knot{a, lower, 1 - lower, normalDensity(a)};
  };
  Knot left = knot(first);
  for (std::size_t i = first; i < end; ++i) {
    const Knot right = knot(i + 1);
    // On [s_i, s_i+1], B(y) = v_i + slope (y - s_i); with y = mean + sd t the integral against
    // phi(t) is (v_i + slope (mean - s_i)) (Phi(b) - Phi(a)) + slope sd (phi(a) - phi(b)).
    const double mass = left.z > 0 ? left.upper - right.upper : right.lower - left.lower;
    const double slope = (v[i + 1] - v[i]) / (s[i + 1] - s[i]);
    sum += (v[i] + slope * (mean - s[i])) * mass + slope * sd * (left.density - right.density);
    left = right;
  }
  return sum;
}

}  // namespace tarvolin
