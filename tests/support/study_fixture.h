#pragma once
// Small in-memory studies for core tests.
#include <fmt/format.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "data/study.h"

namespace tarvolin::testing {

// A study loaded from CSV text as the program loads a file.
inline Study studyFromText(const std::string& csv, const std::string& name = "fixture.csv") {
  Study s;
  s.table = parseTable(csv, name);
  s.listsamp = makeSampleTable(s.table);
  s.listdistang.build(s.listsamp);
  s.filename = name;
  s.distmax = computeDistmax(s.table);
  return s;
}

// CSV text of points (x, y, z).
inline std::string csvOf(const std::vector<std::array<double, 3>>& pts) {
  std::string out = "x,y,z\n";
  for (const auto& p : pts)
    out += std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "\n";
  return out;
}

// 80 samples over 1000 x 1000 with a trend along x, so that directions differ.
inline std::string anisotropicSamplesCsv() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(0, 1000), noise(-5, 5);
  std::string csv = "x,y,z\n";
  for (int i = 0; i < 80; ++i) {
    const double x = coord(rng), y = coord(rng);
    csv += fmt::format("{},{},{}\n", x, y, 0.05 * x + noise(rng));
  }
  return csv;
}

}  // namespace tarvolin::testing
