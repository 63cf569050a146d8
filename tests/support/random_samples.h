#pragma once
// Reproducible random samples for the kriging tests: uniform on [0, side]^2, a smooth trend
// and unit-scale noise; and the helpers the kriging tests share.
#include <algorithm>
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

// Random samples on [0, 10]^2 with a model whose contribution is 10.
inline KrigingConfig randomConfig(std::size_t n, unsigned seed, ModelKind model, double nugget,
                                  double range) {
  KrigingConfig c = randomSamples(n, seed, 10.0);
  c.model = model;
  c.nugget = nugget;
  c.sill = nugget + 10;
  c.range = range;
  return c;
}

// |a - b| relative to |b|, or to scale where |b| is smaller.
inline double relClose(double a, double b, double scale = 1.0) {
  return std::abs(a - b) / std::max(std::abs(b), scale);
}

}  // namespace tarvolin::test_support
