/*
 * Computes the numbers behind the sample plots and draws nothing itself. The histogram and the
 * normal curve each start from the raw values and share only the even spacing helper, so neither
 * needs the other to run first. The thinning functions work on counts alone and never see the
 * samples.
 */
#include "explore/plots.h"

#include <algorithm>
#include <cmath>

#include "platform/errors.h"
#include "platform/table.h"

namespace tarvolin {
namespace {

// Evenly spaced values from a to b, both included.
std::vector<double> linspace(double a, double b, int count) {
  std::vector<double> v(static_cast<std::size_t>(count));
  const double step = (b - a) / (count - 1);
  for (int k = 0; k < count; ++k) v[static_cast<std::size_t>(k)] = a + k * step;
  // Rounding in a + k * step can miss b slightly; setting it exactly makes the last histogram edge
  // equal the maximum.
  v.back() = b;
  return v;
}

}  // namespace

Histogram histogramOf(const std::vector<double>& values) {
  const std::vector<double> v = sortedPresent(values);
  if (v.empty()) throw SettingsError("There are no values of z1 to draw a histogram of");
  if (!(v.front() < v.back()))
    throw SettingsError("All values of z1 are equal: a histogram needs at least two different values");
  if (!std::isfinite(v.front()) || !std::isfinite(v.back()))
    throw SettingsError("The values of z1 include infinite numbers: no histogram can be drawn");
  Histogram h;
  h.edges = linspace(v.front(), v.back(), kHistogramBins + 1);
  h.width = (v.back() - v.front()) / kHistogramBins;
  h.counts.assign(kHistogramBins, 0);
  for (double x : v) {
    // The first edge above x, less one, is the bin whose lower edge is at or below x. With edges
    // 0, 1, ... 20, x = 3 gives 4 - 1 = 3, and x = 20 gives 20, one past the last bin.
    auto bin = std::upper_bound(h.edges.begin(), h.edges.end(), x) - h.edges.begin() - 1;
    bin = std::clamp<long>(bin, 0, kHistogramBins - 1);  // the maximum falls in the last bin
    ++h.counts[static_cast<std::size_t>(bin)];
  }
  for (int k = 0; k < kHistogramBins; ++k)
    h.centres.push_back((h.edges[static_cast<std::size_t>(k)] + h.edges[static_cast<std::size_t>(k) + 1]) /
                        2);
  return h;
}

Curve gaussian_plot(const std::vector<double>& values) {
  const ColumnStats st = columnStats(values);
  Curve c;
  c.x = linspace(st.min, st.max, kNormalCurvePoints);
  const double norm = 1.0 / (st.stdev * std::sqrt(2.0 * 3.14159265358979323846));
  for (double x : c.x) {
    const double u = (x - st.mean) / st.stdev;
    c.y.push_back(norm * std::exp(-0.5 * u * u));
  }
  return c;
}

}  // namespace tarvolin

namespace tarvolin {
namespace {
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 20000 breaks at i = 2.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
}  // namespace

std::size_t thinningStep(std::size_t count, std::size_t most) {
  most = std::max<std::size_t>(most, 1);
  // Division rounded up: 10 samples with most = 4 give 13 / 4 = 3, keeping samples 0, 3, 6 and 9.
  return count <= most ? 1 : (count + most - 1) / most;
}

std::string thinnedNote(std::size_t shown, std::size_t count) {
  return grouped(shown) + " of " + grouped(count) + " samples shown";
}

}  // namespace tarvolin
