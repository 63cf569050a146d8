#pragma once
// Readable, stable names for parameterised test cases: "sill below nugget" becomes
// "sill_below_nugget" (GoogleTest allows letters, digits and underscores only).
#include <gtest/gtest.h>

#include <string>

namespace tarvolin::testing {

inline std::string caseName(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    out += ok ? ch : '_';
  }
  return out;
}

// For cases that carry their description in a field `what`.
struct NamedByWhat {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return caseName(info.param.what);
  }
};

}  // namespace tarvolin::testing
