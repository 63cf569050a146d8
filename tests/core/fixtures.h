#pragma once
// Small in-memory studies for core tests.
#include <string>
#include <vector>

#include "structure/study.h"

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
  for (const auto& p : pts) out += std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "\n";
  return out;
}

}  // namespace tarvolin::testing
