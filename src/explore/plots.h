#pragma once
// Data of the sample plots: the 20-bin histogram of z1 and its normal curve, and the thinning
// of many samples for a view.
#include <cstddef>
#include <string>
#include <vector>

namespace tarvolin {

struct Histogram {
  std::vector<double> edges;    // 21 edges, min to max
  std::vector<long> counts;     // 20 counts; each bin [lower, upper), the last [lower, max]
  std::vector<double> centres;  // bin centres
  double width = 0.0;           // bin width
};

inline constexpr int kHistogramBins = 20;
inline constexpr int kNormalCurvePoints = 406;

// Values that are missing (NaN) are left out. Throws SettingsError when there is no value or
// all values are equal (the bins would have no width).
Histogram histogramOf(const std::vector<double>& values);

struct Curve {
  std::vector<double> x, y;
};
// 406 points evenly spaced from the minimum to the maximum of the values, both included, with
// the normal density of their mean and sample standard deviation (divisor n - 1), unscaled.
Curve gaussian_plot(const std::vector<double>& values);

// A view of many samples keeps every k-th in file order, k the smallest step that leaves at
// most `most` of `count` (1 when all fit; `most` of 0 counts as 1).
std::size_t thinningStep(std::size_t count, std::size_t most);
// "20,000 of 100,000 samples shown" for a thinned view.
std::string thinnedNote(std::size_t shown, std::size_t count);

}  // namespace tarvolin
