#pragma once
// Reproducible random samples for the kriging tests: uniform on [0, side]^2, a smooth trend
// and unit-scale noise.
#include <cmath>
#include <random>

#include "kriging/kriging.h"

namespace tarvolin::test_support {

inline KrigingConfig randomSamples(std::size_t n, unsigned seed, double side) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0.0, side);
  std::normal_distribution<double> noise(0.0, 2.0);
  KrigingConfig c;
  for (std::size_t i = 0; i < n; ++i) {
    c.x.push_back(pos(rng));
    c.y.push_back(pos(rng));
    c.z.push_back(50 + 10 * std::sin(c.x.back() / (0.15 * side)) * std::cos(c.y.back() / (0.2 * side)) +
                  noise(rng));
  }
  return c;
}

}  // namespace tarvolin::test_support
