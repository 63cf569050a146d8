// Automatic fit of nested models: no worse than gstat's fit.variogram where that converges
// inside the bounds with its ranges in order, the bounds and order kept, a known model found
// again, and one closed-form structure exactly the one-model fit.
#include "model/nestedfit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "model/fit.h"
#include "platform/errors.h"
#include "platform/table.h"
#include "structure/lagfile.h"
#include "structure/lagfit.h"

namespace tarvolin {
namespace {

// The macro has to be defined by the build as the path of the test data directory.
const std::string kTestData = TARVOLIN_TEST_DATA;

// Takes the last column of the case's row. The comma added to the name makes the match cover the
// whole first column, so a case whose name merely begins another's is not mixed up with it. An
// unknown case throws, which fails the test.
double distmaxOf(const std::string& fitCase) {
  std::ifstream in(kTestData + "/fit/cases.csv");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(fitCase + ",", 0) == 0) return std::stod(line.substr(line.rfind(',') + 1));
  throw std::runtime_error("no case " + fitCase);
}

std::vector<FitLag> lagsOf(const std::string& fitCase) {
  return fitLags(readLagFile(kTestData + "/fit/" + fitCase + ".dat"));
}

TEST(NestedFit, NoWorseThanGstatWhereItConvergesInsideTheBoundsInOrder) {
  std::ifstream in(kTestData + "/nested/gstat_nested_fits.csv");
  std::string line;
  // Skips the header row.
  std::getline(in, line);
  int compared = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) f.push_back(cell);
    ASSERT_EQ(f.size(), 10u) << line;
    // Compares only the rows with all three flags set. Elsewhere gstat's result is no fair
    // measure, as it may have stopped early or used ranges that this fit does not allow.
    if (f[7] != "TRUE" || f[8] != "TRUE" || f[9] != "TRUE") continue;
    const double gstat = std::stod(f[6]);
    // Both empty options leave the nugget and the smoothness to be fitted.
    const NestedFitSettings s{FitSettings{distmaxOf(f[0]), std::nullopt}, std::nullopt};
    const NestedFit fit = fitNestedModel(lagsOf(f[0]), modelKindsFromName(f[1]).value(), s);
    // The allowance is one part in a million: against a gstat value of 100, a fit may reach
    // 100.0001. A lower value passes, as the fit may do better.
    EXPECT_LE(fit.wsse, gstat * (1 + 1e-6)) << f[0] << " " << f[1] << " start " << f[2];
    ++compared;
  }
  // Without this count the test would pass even if every row had been skipped.
  EXPECT_GE(compared, 6);
}

TEST(NestedFit, KeepsTheBoundsAndTheRangeOrder) {
  const std::vector<FitLag> lags = lagsOf("meuse_default");
  const double distmax = distmaxOf("meuse_default");
  for (const char* name :
       {"Exponential+Spherical", "Gaussian+Spherical", "Spherical+Spherical+Spherical", "Matern+Spherical"}) {
    const bool matern = std::string(name).find("Matern") != std::string::npos;  // the slowest: once
    for (std::optional<double> nugget : {std::optional<double>(20000.0), std::optional<double>()}) {
      // The Matern combination runs only with the nugget held at 20000, and its run with a free
      // nugget is skipped to save time.
      if (matern && !nugget) continue;
      const NestedFit f =
          fitNestedModel(lags, modelKindsFromName(name).value(), {{distmax, nugget}, std::nullopt});
      EXPECT_EQ(f.model.name(), name);
      if (nugget) {
        // A given nugget is held exactly, not used as a starting value.
        EXPECT_EQ(f.model.nugget, *nugget);
      }
      EXPECT_GE(f.model.nugget, 0.0);
      double previous = 0.0;
      for (const Structure& s : f.model.structures) {
        EXPECT_GE(s.contribution, 0.0) << name;
        EXPECT_GT(s.range, 0.0) << name;
        // Equal neighbouring ranges are allowed; only a decrease breaks the order.
        EXPECT_GE(s.range, previous) << name;
        EXPECT_LE(s.range, 2 * distmax) << name;
        if (s.kind == ModelKind::Matern) {
          EXPECT_GE(s.smoothness, kFitMinSmoothness);
          EXPECT_LE(s.smoothness, kFitMaxSmoothness);
        }
        previous = s.range;
      }
      // The reported error must be that of the returned model, not of some earlier step of the
      // search.
      EXPECT_DOUBLE_EQ(f.wsse, weightedSse(lags, f.model));
    }
  }
}

TEST(NestedFit, FindsAKnownModelAgainAndMatchesTheOneModelFit) {
  const VariogramModel truth{
      2.0, {{ModelKind::Exponential, 5.0, 12.0, 0.5}, {ModelKind::Matern, 20.0, 70.0, 1.5}}};
  std::vector<FitLag> lags;
  // The lags run from 2.5 to 98.5, inside the maximum distance of 100, and take their values
  // straight from the model without noise, so a perfect fit has an error of 0.
  for (int k = 1; k <= 25; ++k)
    lags.push_back(FitLag{k, 50 + 10 * k, 4.0 * k - 1.5, truth.value(4.0 * k - 1.5)});
  // The smoothness is held at its true 1.5 here. The second fit has to find it as well, and so
  // gets a looser limit on the error.
  const NestedFit held =
      fitNestedModel(lags, {ModelKind::Exponential, ModelKind::Matern}, {{100, std::nullopt}, 1.5});
  EXPECT_LT(held.wsse, 1e-12);
  EXPECT_NEAR(held.model.structures[0].range, 12.0, 1e-4);
  EXPECT_NEAR(held.model.structures[1].range, 70.0, 1e-4);
  EXPECT_NEAR(held.model.nugget, 2.0, 1e-5);
  const NestedFit free =
      fitNestedModel(lags, {ModelKind::Exponential, ModelKind::Matern}, {{100, std::nullopt}, std::nullopt});
  EXPECT_LT(free.wsse, 1e-8);
  EXPECT_NEAR(free.model.structures[1].smoothness, 1.5, 1e-3);

  const std::vector<FitLag> jura = lagsOf("jura_default");
  const FitSettings s{distmaxOf("jura_default"), std::nullopt};
  const ModelFit one = fitModel(jura, ModelKind::Gaussian, s);
  const NestedFit nested = fitNestedModel(jura, {ModelKind::Gaussian}, {s, std::nullopt});
  // Exact equality on purpose: a single Gaussian must give the very numbers of fitModel, not
  // merely close ones. The 0.5 is the smoothness carried by families that do not use it.
  EXPECT_EQ(nested.model,
            (VariogramModel{one.nugget, {{ModelKind::Gaussian, one.contribution, one.range, 0.5}}}));
  EXPECT_EQ(nested.wsse, one.wsse);
  // A held smoothness of 11 is refused with an exception, not moved to the nearest limit.
  EXPECT_THROW(fitNestedModel(jura, {ModelKind::Matern}, {s, 11.0}), SettingsError);
}

}  // namespace
}  // namespace tarvolin
