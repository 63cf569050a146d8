#include "platform/scale.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvolin {

double Slider::lowest() const { return std::min(from, to); }
double Slider::highest() const { return std::max(from, to); }

int Slider::decimals() const {
  if (digits > 0) {
    double m = std::max(std::fabs(from), std::fabs(to));
    if (m == 0.0 || !std::isfinite(m)) m = 1.0;
    const int p = static_cast<int>(std::floor(std::log10(m)));
    return std::max(0, digits - (p + 1));
  }
  if (!(step > 0.0) || !std::isfinite(step)) return 0;
  for (int d = 0; d < 15; ++d) {
    const double scaled = step * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) return d;
  }
  return 15;
}

void Slider::set(double v) {
  if (std::isnan(v)) return;  // a slider never holds not-a-number; keep the old value
  exact = false;
  double r = v;
  if (step > 0.0 && std::isfinite(step) && std::isfinite(v)) {
    const double k = std::floor(v / step + 0.5);
    r = k * step;
  }
  const double lo = lowest(), hi = highest();
  value = lo <= hi ? std::clamp(r, lo, hi) : r;  // ends that are not numbers do not clamp
}

void Slider::hold(double v) {
  if (!std::isfinite(v)) return;
  if (v > highest()) (from >= to ? from : to) = v;
  if (v < lowest()) (from <= to ? from : to) = v;
  value = v;
  exact = true;
}

namespace {

// The fewest decimals whose fixed-point text reads back as exactly `v`.
int decimalsNeeded(double v) {
  for (int d = 0; d < 17; ++d) {
    double back = 0.0;
    if (parseReal(fmt::format("{:.{}f}", v, d), back) && back == v) return d;
  }
  return 17;
}

// The double nearest 10^k.
double powerOfTen(int k) {
  double v = 1.0;
  parseReal(fmt::format("1e{}", k), v);
  return v;
}

// k with 10^k the distance unit.
int unitExponent(double distmax) {
  if (!(distmax > 0) || !std::isfinite(distmax) || distmax / 20 >= 2.0) return 0;
  return static_cast<int>(std::floor(std::log10(distmax / 20))) - 1;
}

}  // namespace

double distanceUnit(double distmax) { return powerOfTen(unitExponent(distmax)); }
double rangeStep(double distmax) { return powerOfTen(unitExponent(distmax) - 1); }

std::string Slider::text() const {
  const int d = exact ? std::max(decimals(), decimalsNeeded(value)) : decimals();
  return fmt::format("{:.{}f}", value, d);
}

Number Slider::read() const {
  if (exact) return {value == 0.0 ? 0.0 : value, decimals() == 0 && value == std::trunc(value)};
  const int d = decimals();
  Number n;
  n.whole = d == 0;
  // Reading the shown text back gives exactly the value a user sees.
  parseReal(text(), n.value);
  if (n.whole && n.value == 0.0) n.value = 0.0;  // "-0" reads as 0
  return n;
}

Slider makeSlider(double from, double to, double step, int digits, double initial) {
  Slider s{from, to, step, digits, from};
  s.value = s.lowest();
  s.set(initial);
  return s;
}

}  // namespace tarvolin
