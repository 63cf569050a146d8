// Kriging a transformed attribute against R's gstat (tools/reference/gstat_transforms.R):
// ordinary and simple kriging of log values with the lognormal back-transform, simple kriging
// of normal scores with the exact conditional mean, indicator kriging, the probability and
// quantile maps, and leave-one-out of log values with its Lagrange multipliers.
#include "estimate/transformed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "estimate/krige.h"
#include "estimate/validation.h"
#include "kriging/kriging.h"
#include "kriging/neighbourhood.h"
#include "platform/errors.h"
#include "platform/table.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using test_support::relClose;

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kTestData = TARVOLIN_TEST_DATA;

Table reference(const std::string& name) {
  return readTable(fmt::format("{}/transforms/{}.csv", kTestData, name));
}

// The Spherical model of models.csv's row for `name` (log, nscore, indicator) as its file would give it.
FittedModel model(const std::string& name, TransformKind t, const std::string& type = kTypeTraditional,
                  std::optional<std::string> cutoff = std::nullopt) {
  const Table m = reference("models");
  // The rows stand in the fixed order log, nscore, indicator; a name other than the first two
  // takes the third.
  const std::size_t r = name == "log" ? 0 : name == "nscore" ? 1 : 2;
  const double nugget = m.column(0)[r], c = m.column(1)[r], range = m.column(2)[r];
  // FittedModel takes the total sill, hence nugget + c.
  return FittedModel{"Spherical", ModelKind::Spherical, nugget + c, range, nugget, 0.5, {}, t, type, cutoff};
}

std::size_t column(const Table& t, const std::string& name) {
  for (std::size_t c = 0; c < t.cols(); ++c)
    if (t.header[c] == name) return c;
  // Throwing on an unknown header stops the test with the missing name instead of comparing the
  // wrong column.
  throw Error("no column " + name);
}

// The model member picks the row of models.csv and file the reference table. No neighbours means
// that all samples enter one system; no mean means ordinary kriging, except for normal scores,
// which are kriged with mean 0.
struct Case {
  const char* file;
  const char* model;
  TransformKind transform;
  std::optional<double> mean;
  std::optional<std::int64_t> neighbours;
  const char* type = kTypeTraditional;
};

TEST(TransformedKriging, EqualsGstatWithTheBackTransforms) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  for (const Case& k : {Case{"log_ok", "log", TransformKind::Log, std::nullopt, std::nullopt},
                        Case{"log_ok_k16", "log", TransformKind::Log, std::nullopt, 16},
                        Case{"log_sk", "log", TransformKind::Log, 5.9, std::nullopt},
                        Case{"nscore_sk", "nscore", TransformKind::NormalScore, std::nullopt, std::nullopt},
                        Case{"indicator_ok", "indicator", TransformKind::None, std::nullopt, std::nullopt,
                             kTypeIndicatorContinuous}}) {
    const FittedModel m = model(k.model, k.transform, k.type, std::string("500"));
    // Turns the samples into the values to be kriged, so the estimates and variances below are in
    // log, score or indicator units.
    const KrigedAttribute a = krigedAttribute(samples, m, k.mean);
    const KrigingConfig config = krigedConfig(a, m, Anisotropy{});
    const Table ref = reference(k.file);
    const std::vector<double>&xs = ref.column(1), &ys = ref.column(2);
    const std::vector<KrigingPoint> got =
        k.neighbours ? NeighbourhoodKriging(config, *k.neighbours).estimatePoints(xs, ys)
                     : OrdinaryKriging(config).estimatePoints(xs, ys);
    // Tables with more than 7 columns also hold the probability and quantile columns; looking
    // these up in a smaller table would throw.
    const bool maps = ref.cols() > 7;
    for (std::size_t t = 0; t < got.size(); ++t) {
      const std::string where = fmt::format("{} target {}", k.file, t + 1);
      const double y = got[t].estimate, v = got[t].variance;
      EXPECT_LT(relClose(y, ref.column(column(ref, "pred"))[t]), 1e-9) << where;
      EXPECT_NEAR(v, ref.column(column(ref, "var"))[t], 1e-9) << where;
      if (!a.indicator) {
        EXPECT_NEAR(got[t].lagrange, ref.column(column(ref, "lagrange"))[t], 1e-9) << where;
      }
      // Takes the whole point and not just y: the lognormal back-transform of ordinary kriging
      // also needs the variance and the Lagrange multiplier. An estimate y near 5.9 off by 1e-9 of
      // itself moves exp(y) by about 6e-9 of its value, hence the wider limit of 1e-8.
      EXPECT_LT(relClose(backTransformedEstimate(a, got[t]), ref.column(column(ref, "est"))[t]), 1e-8)
          << where;
      if (!maps) continue;
      // At a sample gstat's variance is a rounding error of about 1e-16 where the program's is 0:
      // its quantiles there move by the square root of it.
      const double tol = v == 0 ? 1e-7 : 1e-8;
      // The threshold 500 and the quantiles are in the attribute's own units, whereas y and v are
      // in transformed ones; the transform links the two.
      EXPECT_NEAR(exceedanceProbability(a.transform, y, v, 500), ref.column(column(ref, "prob500"))[t], 1e-8)
          << where;
      EXPECT_LT(relClose(quantileValue(a.transform, y, v, 0.1), ref.column(column(ref, "q10"))[t]), tol)
          << where;
      EXPECT_LT(relClose(quantileValue(a.transform, y, v, 0.9), ref.column(column(ref, "q90"))[t]), tol)
          << where;
    }
  }
}

TEST(TransformedKriging, NormalScoreTableEqualsR) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  const AttributeTransform t = AttributeTransform::build(TransformKind::NormalScore, samples.z, {});
  const Table ref = reference("nscore_table");
  ASSERT_EQ(t.values().size(), ref.rows);
  for (std::size_t k = 0; k < ref.rows; ++k) {
    // The values are the samples' own and must match exactly; the scores are computed, so their
    // last digits may differ.
    EXPECT_EQ(t.values()[k], ref.column(0)[k]);
    EXPECT_NEAR(t.scores()[k], ref.column(1)[k], 1e-14) << k;
  }
}

TEST(TransformedKriging, CrossValidationOfLogValuesEqualsGstat) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  const FittedModel m = model("log", TransformKind::Log);
  const Table ref = reference("log_cv");
  const PointPredictions p = crossValidationKriging(samples, m, Anisotropy{});
  ASSERT_EQ(p.predicted.size(), ref.rows);
  for (std::size_t i = 0; i < ref.rows; ++i) {
    // The prediction is compared in the attribute's units, the variance in log units.
    EXPECT_LT(relClose(p.predicted[i], ref.column(column(ref, "est"))[i]), 1e-8) << i;
    EXPECT_NEAR(p.variance[i], ref.column(column(ref, "var"))[i], 1e-9) << i;
  }
  // The fast leave-one-out's Lagrange multipliers are those of separate systems.
  KrigingConfig c = krigedConfig(krigedAttribute(samples, m, std::nullopt), m, Anisotropy{});
  LeaveOneOut loo(c);
  // Every eleventh sample is checked against gstat by two routes: the fast method and a separate
  // system without the sample.
  for (std::size_t i = 0; i < samples.size(); i += 11) {
    EXPECT_NEAR(loo.predictPoint(i).lagrange, ref.column(column(ref, "lagrange"))[i], 1e-9) << i;
    EXPECT_NEAR(leaveOneOutSeparatePoint(c, i).lagrange, ref.column(column(ref, "lagrange"))[i], 1e-9) << i;
  }
  // Simple kriging's fast leave-one-out against separate systems, and the neighbourhood's.
  c.knownMean = 5.9;
  // Built afresh, as the known mean changes the system that the fast method works from.
  LeaveOneOut sk(c);
  // Asking for 1000 neighbours, more than the meuse data holds, makes each neighbourhood the full
  // set of other samples, so its results must equal the separate systems.
  const std::vector<KrigingPoint> nk = NeighbourhoodKriging(c, 1000).leaveOneOutAll();
  for (std::size_t i = 0; i < samples.size(); i += 13) {
    const KrigingPoint separate = leaveOneOutSeparatePoint(c, i);
    EXPECT_LT(relClose(sk.predictPoint(i).estimate, separate.estimate), 1e-10) << i;
    EXPECT_NEAR(sk.predictPoint(i).variance, separate.variance, 1e-10) << i;
    EXPECT_LT(relClose(nk[i].estimate, separate.estimate), 1e-10) << i;
  }
}

TEST(TransformedKriging, RefusesWhatCannotBeKriged) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  PointSet negative = samples;
  negative.z[3] = 0;
  struct Refusal {
    PointSet points;
    FittedModel model;
    std::optional<double> mean;
    const char* message;
  };
  // The second case gives a mean of 1 although normal scores are kriged with mean 0; the third
  // puts a logarithm on an indicator, which can be 0.
  for (const Refusal& r :
       {Refusal{negative, model("log", TransformKind::Log), std::nullopt, "meuse.csv: line 5: the value 0"},
        Refusal{samples, model("nscore", TransformKind::NormalScore), 1.0, "simple kriging with mean 0"},
        Refusal{samples, model("indicator", TransformKind::Log, kTypeIndicatorContinuous, "500"),
                std::nullopt, "indicator is kriged without a transform"}}) {
    try {
      krigedAttribute(r.points, r.model, r.mean);
      // Unlike FAIL, ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << r.message;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
  // Text that is no number is refused, but a blank one is a valid choice: no known mean, hence
  // ordinary kriging.
  EXPECT_THROW(simpleKrigingMean("abc"), NumberError);
  EXPECT_EQ(simpleKrigingMean("  "), std::nullopt);
  EXPECT_EQ(simpleKrigingMean("5.5"), 5.5);
}

}  // namespace
}  // namespace tarvolin
