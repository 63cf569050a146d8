/*
 * Checks the weighted least-squares fit of semivariogram models from independent sides: stored
 * gstat results, tables made from the model formulas, a dense grid search, and input that must be
 * refused. A lag table is read or generated, passed to fitModel or fitBestModel, and the result is
 * often scored again with weightedSse, so a fit is judged by the sum it reaches and not just by
 * its parameters. That scoring function is itself held against gstat's sums in the first test,
 * which the later comparisons lean on.
 */
#include "model/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/numfmt.h"
#include "structure/lagfile.h"
#include "structure/lagfit.h"
#include "support/case_names.h"

using namespace tarvolin;
namespace fs = std::filesystem;

namespace {

// The build must define TARVOLIN_TEST_DATA as the path of the test data.
const fs::path kFitData = fs::path(TARVOLIN_TEST_DATA) / "fit";
// The tests treat these as the full set of candidates of fitBestModel.
constexpr ModelKind kKinds[] = {ModelKind::Spherical, ModelKind::Exponential, ModelKind::Gaussian};

// Rows of a comma-separated file with a header, as maps from column name to text.
std::vector<std::map<std::string, std::string>> readCsv(const fs::path& path) {
  // A file that cannot be opened yields no rows rather than an error; the counts checked in the
  // gstat test are what make that visible.
  std::ifstream in(path);
  std::vector<std::map<std::string, std::string>> rows;
  // Splits at each comma, with no support for quoted fields.
  auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string f;
    while (std::getline(s, f, ',')) fields.push_back(f);
    // getline gives nothing after a final comma, so the empty last field is added by hand: "a,b,"
    // becomes a, b and an empty text. Without it the last column would be absent from the row and
    // at() would throw.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
  };
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split(line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = split(line);
    std::map<std::string, std::string> row;
    // A short row lacks its last columns and surplus fields are dropped.
    for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) row[header[k]] = fields[k];
    rows.push_back(row);
  }
  return rows;
}

double real(const std::string& text) {
  // The result of parseReal is not looked at; starting from NaN means that text which leaves v
  // unwritten comes back as NaN, which the isfinite check on sserr then skips.
  double v = std::nan("");
  parseReal(text, v);
  return v;
}

// A lag table from the model's formula at distances step, 2 step, ..., with pair counts
// growing then falling as a real table's do, each value scaled by (1 + noise x u), u uniform in
// [-1, 1] from a fixed seed.
std::vector<FitLag> modelLags(ModelKind kind, double nugget, double contribution, double range, double step,
                              int count, double noise) {
  // The generator restarts in each call, so equal arguments give equal tables. The distribution's
  // exact output may differ between standard libraries, so tests should not depend on particular
  // noise values.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<FitLag> lags;
  for (int j = 1; j <= count; ++j) {
    const double h = step * j;
    const double g = modelValue(kind, h, nugget, contribution, range) * (1.0 + noise * u(rng));
    // With 15 lags the counts run from 70 at the first to 280 at the eighth and back to 70 at the
    // last.
    lags.push_back({j, 40L + 30L * std::min(j, count - j + 1), h, g});
  }
  return lags;
}

}  // namespace

// gstat's fit (fit.method 7) of the program's own lag tables: where gstat converged to
// parameters inside our bounds, our fit is at least as good; and at gstat's parameters our
// weighted sum equals gstat's, so the two fits minimise the same function (weights, formulas
// and practical ranges agree).
TEST(ModelFit, NoWorseThanGstatOnTheProgramsLagTables) {
  std::map<std::string, std::pair<std::vector<FitLag>, double>> cases;
  for (const auto& c : readCsv(kFitData / "cases.csv"))
    cases[c.at("case")] = {fitLags(readLagFile((kFitData / c.at("lagfile")).string())),
                           real(c.at("distmax"))};
  ASSERT_GE(cases.size(), 6u);

  // Rows can be skipped below, so the comparisons are counted to keep the test from passing with
  // little or nothing compared.
  int compared = 0;
  std::map<std::string, int> comparedPerCase;
  for (const auto& row : readCsv(kFitData / "gstat_fits.csv")) {
    const std::string what = row.at("case") + " " + row.at("model") + " start " + row.at("start") +
                             (row.at("held_nugget").empty() ? "" : " nugget held");
    SCOPED_TRACE(what);
    const auto& [lags, distmax] = cases.at(row.at("case"));
    const ModelKind kind = *modelKindFromName(row.at("model"));
    const double gNugget = real(row.at("nugget")), gContribution = real(row.at("contribution")),
                 gRange = real(row.at("range")), sserr = real(row.at("sserr"));
    if (std::isfinite(sserr) && gRange > 0) {
      // The sum is defined at any parameters with a positive range, so this also covers rows where
      // gstat did not converge or left the bounds.
      EXPECT_NEAR(weightedSse(lags, kind, gNugget, gContribution, gRange), sserr, 1e-9 * sserr);
    }
    if (row.at("converged") != "TRUE" || row.at("inside") != "TRUE") continue;

    FitSettings s{distmax, std::nullopt};
    // An empty held_nugget means gstat fitted the nugget freely, and ours is then left free too.
    if (!row.at("held_nugget").empty()) s.nugget = real(row.at("held_nugget"));
    const ModelFit fit = fitModel(lags, kind, s);
    // One-sided: reaching a smaller sum than gstat is fine, and a larger one is tolerated up to a
    // millionth.
    EXPECT_LE(fit.wsse, sserr * (1 + 1e-6))
        << "gstat: " << gNugget << " " << gContribution << " " << gRange << "; ours: " << fit.nugget << " "
        << fit.contribution << " " << fit.range;
    ++compared;
    ++comparedPerCase[row.at("case")];
  }
  EXPECT_GE(compared, 30);
  // A case gets an entry when its first comparison is made, so equal sizes mean that none went
  // without one.
  EXPECT_EQ(comparedPerCase.size(), cases.size());
}

// The parameters a table is made from. Each range is shorter than step x count, the table's
// extent, so the lags reach the part where the curve levels off: 40 against 4 x 15 = 60 in the
// first case.
struct Recovery {
  std::string what;
  ModelKind kind;
  double nugget, contribution, range, step;
  int count;
};

class ModelFitRecovery : public ::testing::TestWithParam<Recovery> {};

// Exact tables give back their parameters; noisy ones a fit no worse than the true parameters,
// close to them.
TEST_P(ModelFitRecovery, FindsTheParametersOfTablesMadeFromTheFormulas) {
  const Recovery& r = GetParam();
  const FitSettings s{r.step * r.count, std::nullopt};

  const std::vector<FitLag> exact =
      modelLags(r.kind, r.nugget, r.contribution, r.range, r.step, r.count, 0.0);
  const ModelFit fit = fitModel(exact, r.kind, s);
  EXPECT_EQ(fit.kind, r.kind);
  // The tolerance is scaled by the contribution because the nugget may be 0, where a tolerance
  // relative to itself would allow no error.
  EXPECT_NEAR(fit.nugget, r.nugget, 1e-6 * r.contribution);
  EXPECT_NEAR(fit.contribution, r.contribution, 1e-6 * r.contribution);
  EXPECT_NEAR(fit.range, r.range, 1e-6 * r.range);
  // Exact equality: the reported sum must belong to the very parameters returned, not to an
  // earlier or rescaled step of the search.
  EXPECT_EQ(fit.wsse, weightedSse(exact, fit.kind, fit.nugget, fit.contribution, fit.range));

  const std::vector<FitLag> noisy =
      modelLags(r.kind, r.nugget, r.contribution, r.range, r.step, r.count, 0.03);
  const ModelFit nf = fitModel(noisy, r.kind, s);
  // The true parameters lie inside the bounds, so the minimum cannot exceed their sum.
  EXPECT_LE(nf.wsse, weightedSse(noisy, r.kind, r.nugget, r.contribution, r.range));
  // Noise can shift weight between nugget and contribution, so their total is compared rather than
  // each alone.
  EXPECT_NEAR(nf.nugget + nf.contribution, r.nugget + r.contribution, 0.05 * (r.nugget + r.contribution));
  EXPECT_NEAR(nf.range, r.range, 0.15 * r.range);
  EXPECT_GE(nf.nugget, 0.0);
  EXPECT_GE(nf.contribution, 0.0);
}

// Steps run from 2e-5 to 60 and contributions from 4e-3 to 12000, so a fit that depended on the
// units of distance or value would show here.
INSTANTIATE_TEST_SUITE_P(
    ModelFit, ModelFitRecovery,
    ::testing::Values(Recovery{"spherical", ModelKind::Spherical, 0.5, 2.0, 40.0, 4.0, 15},
                      Recovery{"spherical without nugget", ModelKind::Spherical, 0.0, 7.0, 1.3, 0.1, 20},
                      Recovery{"exponential", ModelKind::Exponential, 3000.0, 12000.0, 900.0, 60.0, 25},
                      Recovery{"exponential without nugget", ModelKind::Exponential, 0.0, 1.0, 10.0, 1.0, 12},
                      Recovery{"gaussian", ModelKind::Gaussian, 0.2, 0.8, 35.0, 3.0, 20},
                      Recovery{"gaussian on small distances", ModelKind::Gaussian, 1e-3, 4e-3, 2e-4, 2e-5,
                               18}),
    tarvolin::testing::NamedByWhat());

// An independent oracle for the optimiser: a dense search over range and nugget with the
// contribution in closed form, on a noisy table whose profile has several local minima.
TEST(ModelFit, NoWorseThanADenseSearch) {
  std::vector<FitLag> lags = modelLags(ModelKind::Spherical, 1.0, 4.0, 30.0, 3.0, 20, 0.25);
  lags[4].gamma *= 1.6;  // a bump that a local search can settle on
  for (ModelKind kind : kKinds) {
    SCOPED_TRACE(std::string(modelDisplayName(kind)));
    const ModelFit fit = fitModel(lags, kind, {60.0, std::nullopt});
    double best = INFINITY;
    for (int i = 1; i <= 800; ++i) {
      // Ranges go from 0.15 to 120, twice the extent of 60 and the fit's own upper bound; nuggets
      // go from 0 to 6, past the true total of 5.
      const double range = 120.0 * i / 800;
      for (int k = 0; k <= 200; ++k) {
        const double nugget = 6.0 * k / 200;
        double num = 0, den = 0;
        for (const FitLag& l : lags) {
          // With range and nugget fixed, the weighted sum is a parabola in the contribution,
          // lowest at num / den. Weights are pairs over squared distance: 100 pairs at distance 5
          // weigh 4.
          const double w = double(l.count) / (l.distance * l.distance),
                       f = modelShape(kind, l.distance, range);
          num += w * f * (l.gamma - nugget);
          den += w * f * f;
        }
        // A negative optimum is replaced by 0, which is the best allowed value because the
        // parabola rises from its lowest point.
        best = std::min(best, weightedSse(lags, kind, nugget, std::max(0.0, num / den), range));
      }
    }
    EXPECT_LE(fit.wsse, best * (1 + 1e-9));
    EXPECT_LE(fit.range, 120.0);
  }
}

TEST(ModelFit, KeepsItsBounds) {
  // A straight line wants an ever longer range; a curve rising faster than the model from 0
  // wants a nugget below 0.
  std::vector<FitLag> line, convex;
  for (int j = 1; j <= 10; ++j) {
    line.push_back({j, 100, double(j), 2.0 * j});
    convex.push_back({j, 100, double(j), 0.05 * j * j * j});
  }
  for (ModelKind kind : kKinds) {
    SCOPED_TRACE(std::string(modelDisplayName(kind)));
    const ModelFit l = fitModel(line, kind, {10.0, std::nullopt});
    // The extent given is 10 and the range may reach twice that.
    EXPECT_LE(l.range, 20.0);
    EXPECT_GT(l.range, 0.0);
    const ModelFit c = fitModel(convex, kind, {10.0, std::nullopt});
    EXPECT_GE(c.nugget, 0.0);
    EXPECT_GE(c.contribution, 0.0);
    // A nugget of -0.0 compares equal to 0 and would pass the check above, so its sign is tested
    // separately.
    EXPECT_FALSE(std::signbit(c.nugget));
  }
}

TEST(ModelFit, HoldsTheNugget) {
  const std::vector<FitLag> lags = modelLags(ModelKind::Exponential, 2.0, 6.0, 50.0, 5.0, 15, 0.0);
  const ModelFit held = fitModel(lags, ModelKind::Exponential, {100.0, 2.0});
  EXPECT_EQ(held.nugget, 2.0);
  EXPECT_NEAR(held.contribution, 6.0, 1e-6);
  EXPECT_NEAR(held.range, 50.0, 1e-5);

  // Held away from the best value, the fit is worse than the free one but the best with it.
  const ModelFit free = fitModel(lags, ModelKind::Exponential, {100.0, std::nullopt});
  const ModelFit off = fitModel(lags, ModelKind::Exponential, {100.0, 3.5});
  EXPECT_EQ(off.nugget, 3.5);
  EXPECT_GT(off.wsse, free.wsse);
  // A contribution of 4.5 keeps the true total of 8 with the nugget held at 3.5. The fit must do
  // better than this simple adjustment, so it has to search again for the other two parameters.
  EXPECT_LT(off.wsse, weightedSse(lags, ModelKind::Exponential, 3.5, 4.5, 50.0));

  // Above every value: no contribution.
  const ModelFit above = fitModel(lags, ModelKind::Exponential, {100.0, 20.0});
  EXPECT_EQ(above.nugget, 20.0);
  EXPECT_EQ(above.contribution, 0.0);
  EXPECT_EQ(above.wsse, weightedSse(lags, ModelKind::Exponential, 20.0, 0.0, above.range));
}

TEST(ModelFit, AllChoosesTheSmallestWeightedSum) {
  for (ModelKind truth : kKinds) {
    SCOPED_TRACE(std::string(modelDisplayName(truth)));
    const std::vector<FitLag> lags = modelLags(truth, 1.0, 5.0, 40.0, 4.0, 15, 0.02);
    const ModelFit all = fitBestModel(lags, {80.0, std::nullopt});
    EXPECT_EQ(all.kind, truth);
    for (ModelKind kind : kKinds) EXPECT_LE(all.wsse, fitModel(lags, kind, {80.0, std::nullopt}).wsse);
    const ModelFit same = fitModel(lags, all.kind, {80.0, std::nullopt});
    // Exact equality: choosing among the kinds must not alter the parameters fitModel finds for
    // the chosen one.
    EXPECT_EQ(all.nugget, same.nugget);
    EXPECT_EQ(all.range, same.range);
  }
  // The held nugget applies to all three.
  const std::vector<FitLag> lags = modelLags(ModelKind::Gaussian, 1.0, 5.0, 40.0, 4.0, 15, 0.02);
  EXPECT_EQ(fitBestModel(lags, {80.0, 0.25}).nugget, 0.25);
}

TEST(ModelFit, LeavesOutLagsAtDistanceZeroOrWithoutPairs) {
  const std::vector<FitLag> lags = modelLags(ModelKind::Spherical, 0.5, 2.0, 40.0, 4.0, 15, 0.05);
  std::vector<FitLag> more = lags;
  // Its weight would divide by a squared distance of 0.
  more.insert(more.begin(), FitLag{0, 12, 0.0, 0.3});
  // Without pairs its weight is 0, but the value of 1e6 would still show if the fit took a scale
  // or a bound from it. The results must match exactly, not just closely.
  more.push_back({99, 0, 30.0, 1e6});
  const ModelFit a = fitModel(lags, ModelKind::Spherical, {60.0, std::nullopt});
  const ModelFit b = fitModel(more, ModelKind::Spherical, {60.0, std::nullopt});
  EXPECT_EQ(a.nugget, b.nugget);
  EXPECT_EQ(a.contribution, b.contribution);
  EXPECT_EQ(a.range, b.range);
  EXPECT_EQ(a.wsse, b.wsse);
}

// Input that cannot be fitted. An empty second member in the settings leaves the nugget free, so
// the refusal then comes from the lags or the extent.
struct Refusal {
  std::string what;
  std::vector<FitLag> lags;
  FitSettings settings;
  std::string message;  // a part of it
};

class ModelFitRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ModelFitRefusal, RefusesWithAMessage) {
  const Refusal& r = GetParam();
  // The refusal must not depend on the model kind.
  for (ModelKind kind : kKinds) {
    try {
      fitModel(r.lags, kind, r.settings);
      ADD_FAILURE() << "no refusal";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(fitBestModel(r.lags, r.settings), SettingsError);
}

// A table that is acceptable in itself, with the fewest lags allowed, so that cases using it are
// refused for their settings.
const std::vector<FitLag> kThree = {{1, 50, 1.0, 2.0}, {2, 80, 2.0, 3.0}, {3, 90, 3.0, 3.5}};

// Two cases rest on the limits of double: 1e-170 squared underflows to 0, which leaves no finite
// weight, and 1e200 squared overflows to infinity, so no weighted sum could be formed. Lags at
// distance 0 or without pairs are not counted, which is why tables of three can be reported as
// having 2.
INSTANTIATE_TEST_SUITE_P(
    ModelFit, ModelFitRefusal,
    ::testing::Values(
        Refusal{"two lags", {{1, 50, 1.0, 2.0}, {2, 80, 2.0, 3.0}}, {10.0, {}}, "at least three lags"},
        Refusal{"no lags", {}, {10.0, {}}, "this semivariogram has 0"},
        Refusal{"third lag at distance 0",
                {{1, 50, 0.0, 2.0}, {2, 80, 2.0, 3.0}, {3, 90, 3.0, 3.5}},
                {10.0, {}},
                "has 2"},
        Refusal{"third lag without pairs",
                {{1, 0, 1.0, 2.0}, {2, 80, 2.0, 3.0}, {3, 90, 3.0, 3.5}},
                {10.0, {}},
                "has 2"},
        Refusal{"one value",
                {{1, 50, 1.0, 2.5}, {2, 80, 2.0, 2.5}, {3, 90, 3.0, 2.5}},
                {10.0, {}},
                "same semivariogram value"},
        Refusal{"one distance",
                {{1, 50, 2.0, 2.0}, {2, 80, 2.0, 3.0}, {3, 90, 2.0, 3.5}},
                {10.0, {}},
                "same mean distance"},
        Refusal{"value not a number",
                {{1, 50, 1.0, 2.0}, {2, 80, 2.0, NAN}, {3, 90, 3.0, 3.5}},
                {10.0, {}},
                "Lag 2"},
        Refusal{"infinite distance",
                {{1, 50, 1.0, 2.0}, {2, 80, 2.0, 3.0}, {3, 90, INFINITY, 3.5}},
                {10.0, {}},
                "Lag 3"},
        Refusal{"distance too small for its weight",
                {{1, 50, 1e-170, 2.0}, {2, 80, 2.0, 3.0}, {3, 90, 3.0, 3.5}},
                {10.0, {}},
                "too close to distance 0"},
        Refusal{"values too large",
                {{1, 50, 1.0, 1e200}, {2, 80, 2.0, 3e200}, {3, 90, 3.0, 2e200}},
                {10.0, {}},
                "too large"},
        Refusal{"no extent", kThree, {0.0, {}}, "span no distance"},
        Refusal{"extent not a number", kThree, {NAN, {}}, "span no distance"},
        Refusal{"negative nugget", kThree, {10.0, -0.5}, "0 or more"},
        Refusal{"nugget not a number", kThree, {10.0, NAN}, "0 or more"}),
    tarvolin::testing::NamedByWhat());
