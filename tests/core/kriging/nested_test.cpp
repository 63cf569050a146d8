// Kriging with nested models and the Circular, Pentaspherical and Matern families against R's
// gstat (tools/reference/gstat_nested.R), globally and from the 16 nearest samples; and
// leave-one-out with a nested model.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "estimate/settings.h"
#include "kriging/kriging.h"
#include "kriging/neighbourhood.h"
#include "platform/table.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using test_support::relClose;

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kTestData = TARVOLIN_TEST_DATA;

// The name also picks the reference files, krige_<name>_global.csv and krige_<name>_k16.csv.
struct NestedCase {
  std::string name;
  VariogramModel model;
};

// krige_cases.csv: case, nugget, structures as "Family c range kappa" joined by ';'.
std::vector<NestedCase> readCases() {
  std::ifstream in(kTestData + "/nested/krige_cases.csv");
  std::string line;
  // The first line is dropped, so cases start at the second.
  std::getline(in, line);
  std::vector<NestedCase> cases;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string name, nugget, structures;
    std::getline(row, name, ',');
    std::getline(row, nugget, ',');
    // Without a delimiter this takes the rest of the row; the structures are split at ';' below.
    std::getline(row, structures);
    NestedCase c{name, VariogramModel{std::stod(nugget), {}}};
    std::stringstream ss(structures);
    std::string one;
    while (std::getline(ss, one, ';')) {
      std::stringstream f(one);
      std::string family;
      Structure s;
      f >> family >> s.contribution >> s.range >> s.smoothness;
      // value() throws when no kind matches the name, so a misspelt family stops the test instead
      // of running with a default kind.
      s.kind = modelKindFromExactName(family).value();
      c.model.structures.push_back(s);
    }
    cases.push_back(c);
  }
  return cases;
}

TEST(NestedKriging, EqualsGstatGloballyAndFromTheNearestSamples) {
  const std::vector<NestedCase> cases = readCases();
  // A file that cannot be opened yields no cases, and without this check the loop below would pass
  // having compared nothing.
  ASSERT_EQ(cases.size(), 6u);
  const PointSet p = readPointSet(kExamples + "/meuse.csv");
  for (const NestedCase& nc : cases) {
    KrigingConfig c;
    c.x = p.x;
    c.y = p.y;
    c.z = p.z;
    setConfigModel(c, nc.model);
    // Reading the model back first shows a structure lost or changed in the config apart from a
    // wrong kriging result.
    EXPECT_EQ(configModel(c), nc.model);
    for (const char* how : {"global", "k16"}) {
      const Table ref = readTable(fmt::format("{}/nested/krige_{}_{}.csv", kTestData, nc.name, how));
      const std::vector<double>&xs = ref.column(1), &ys = ref.column(2);
      // The conversion to std::string compares the text; two const char* would compare addresses.
      const std::vector<KrigingPoint> got = std::string(how) == "global"
                                                ? OrdinaryKriging(c).estimatePoints(xs, ys)
                                                : NeighbourhoodKriging(c, 16).estimatePoints(xs, ys);
      ASSERT_EQ(got.size(), xs.size());
      for (std::size_t t = 0; t < got.size(); ++t) {
        EXPECT_LT(relClose(got[t].estimate, ref.column(3)[t]), 1e-8) << nc.name << " " << how << " " << t;
        // The sill sets the scale here, so variances near 0 are not held to a purely relative
        // tolerance.
        EXPECT_LT(relClose(got[t].variance, ref.column(4)[t], nc.model.sill()), 1e-8)
            << nc.name << " " << how << " " << t;
      }
    }
  }
}

TEST(NestedKriging, LeaveOneOutMatchesSeparateSystemsAndRefusesBadStructures) {
  KrigingConfig c = test_support::randomConfig(40, 5, ModelKind::Exponential, 1.0, 2.0);
  // These add to the config's own exponential structure, giving three in all.
  c.further = {Structure{ModelKind::Matern, 6.0, 5.0, 1.2}, Structure{ModelKind::Circular, 3.0, 8.0, 0.5}};
  LeaveOneOut loo(c);
  // Samples 0, 7, ..., 35 are checked, all predicted by the one LeaveOneOut object.
  for (std::size_t i = 0; i < 40; i += 7)
    EXPECT_LT(relClose(loo.predict(i), leaveOneOutSeparate(c, i)), 1e-9) << i;

  struct Bad {
    std::vector<Structure> further;
    const char* message;
  };
  // Each contribution is finite, but two add up to 3.4e308, beyond the largest double (about
  // 1.8e308), so only their sum is at fault.
  const Structure huge{ModelKind::Spherical, 1.7e308, 3.0, 0.5};
  for (const Bad& b : {Bad{{{ModelKind::Spherical, 1.0, 0.0, 0.5}}, "range of structure 2"},
                       Bad{{{ModelKind::Spherical, -1.0, 3.0, 0.5}}, "contribution of structure 2"},
                       Bad{{{ModelKind::Matern, 1.0, 3.0, 20.0}}, "smoothness of structure 2"},
                       Bad{{huge, huge}, "too large to krige with"}}) {
    KrigingConfig bad = c;
    // This replaces both structures set above; the config's own model counts as structure 1, so
    // the first entry here is reported as structure 2.
    bad.further = b.further;
    try {
      OrdinaryKriging k(bad);
      // Unlike FAIL, this does not return, so the remaining cases still run.
      ADD_FAILURE() << b.message;
    } catch (const std::exception& e) {
      // Any std::exception is caught, so the message text is what ties the refusal to its cause.
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarvolin
