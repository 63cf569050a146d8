// Kriging with a trend against R's gstat (tools/reference/gstat_trend.R): universal kriging
// with a linear and a quadratic trend, globally and from the nearest samples, its
// leave-one-out, and the logarithm with a trend and its back-transform.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "estimate/transformed.h"
#include "estimate/validation.h"
#include "kriging/kriging.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/table.h"
#include "support/random_samples.h"

namespace tarvolin {
namespace {

using test_support::relClose;

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kTestData = TARVOLIN_TEST_DATA;

Table reference(const std::string& name) {
  return readTable(fmt::format("{}/trend/{}.csv", kTestData, name));
}

std::size_t column(const Table& t, const std::string& name) {
  for (std::size_t c = 0; c < t.cols(); ++c)
    if (t.header[c] == name) return c;
  throw Error("no column " + name);
}

// The spherical model of models.csv's row for the case, with the trend and transform given.
FittedModel model(const std::string& name, TrendKind trend, TransformKind transform = TransformKind::None) {
  std::istringstream in(readFileText(kTestData + "/trend/models.csv"));
  for (std::string line; std::getline(in, line);) {
    // The comma belongs to the match: without it meuse_linear would also take the row of
    // meuse_linear_k16 if that came first.
    if (line.rfind(name + ",", 0) != 0) continue;
    double nugget = 0, c = 0, range = 0;
    char comma = 0;
    std::istringstream values(line.substr(name.size() + 1));
    // Reads nugget, partial sill and range; the char swallows each comma, and whatever follows the
    // range is left unread.
    values >> nugget >> comma >> c >> comma >> range;
    // The sill is the total, nugget + c. The trend is set afterwards because the initialiser stops
    // at the transform, leaving the later members at their defaults.
    FittedModel m{"Spherical", ModelKind::Spherical, nugget + c, range, nugget, 0.5, {}, transform};
    m.trend = trend;
    return m;
  }
  // Ends the test with the case's name when the row is missing, rather than kriging with zeros.
  throw Error("no model " + name);
}

// The targets of a reference file as validation points.
PointSet targets(const Table& ref) {
  PointSet p;
  p.x = ref.column(column(ref, "x"));
  p.y = ref.column(column(ref, "y"));
  // The zeros keep z as long as x and y; the tests compare the predictions with the reference
  // table and not with these values.
  p.z.assign(p.x.size(), 0.0);
  return p;
}

// The file member names both the reference table and the row of models.csv, samples the example
// data. Without neighbours all samples enter one system.
struct Case {
  const char* file;
  const char* samples;
  TrendKind trend;
  std::optional<std::int64_t> neighbours;
};

TEST(TrendKriging, EqualsGstat) {
  // A linear trend in x and y has 3 coefficients and a quadratic one 6, and each neighbourhood
  // must hold at least that many samples to determine them: 16 for the linear case and 24 and 32
  // for the quadratic ones are well above.
  for (const Case& k : {Case{"meuse_linear", "meuse", TrendKind::Linear, std::nullopt},
                        Case{"meuse_linear_k16", "meuse", TrendKind::Linear, 16},
                        Case{"meuse_quadratic", "meuse", TrendKind::Quadratic, std::nullopt},
                        Case{"meuse_quadratic_k24", "meuse", TrendKind::Quadratic, 24},
                        Case{"jura_linear", "jura_pred", TrendKind::Linear, std::nullopt},
                        Case{"jura_quadratic_k32", "jura_pred", TrendKind::Quadratic, 32}}) {
    // Adds the case's name to every failure in this scope, as the messages below give just the
    // target.
    SCOPED_TRACE(k.file);
    const PointSet samples = readPointSet(kExamples + "/" + k.samples + ".csv");
    const Table ref = reference(k.file);
    const FittedModel m = model(k.file, k.trend);
    const PointPredictions got = validationKriging(samples, m, Anisotropy{}, targets(ref), {}, k.neighbours);
    ASSERT_EQ(got.predicted.size(), ref.rows);
    for (std::size_t t = 0; t < ref.rows; ++t) {
      EXPECT_LT(relClose(got.predicted[t], ref.column(column(ref, "pred"))[t]), 1e-8) << "target " << t;
      EXPECT_LT(relClose(got.variance[t], ref.column(column(ref, "var"))[t], m.sill), 1e-8) << "target " << t;
    }
  }
}

TEST(TrendKriging, CrossValidationEqualsGstat) {
  for (const Case& k : {Case{"meuse_linear_cv", "meuse", TrendKind::Linear, std::nullopt},
                        Case{"meuse_quadratic_cv_k16", "meuse", TrendKind::Quadratic, 16},
                        Case{"jura_linear_cv", "jura_pred", TrendKind::Linear, std::nullopt}}) {
    SCOPED_TRACE(k.file);
    const PointSet samples = readPointSet(kExamples + "/" + k.samples + ".csv");
    const Table ref = reference(k.file);
    const FittedModel m = model(k.file, k.trend);
    const PointPredictions got = crossValidationKriging(samples, m, Anisotropy{}, {}, k.neighbours);
    // The ids count samples from 1 and the predictions from 0, so id 1 is read from index 0.
    // Looking up by id means the rows need not follow the order of the sample file.
    const std::vector<double>& ids = ref.column(column(ref, "id"));
    for (std::size_t r = 0; r < ref.rows; ++r) {
      const auto i = static_cast<std::size_t>(ids[r]) - 1;
      EXPECT_LT(relClose(got.predicted[i], ref.column(column(ref, "pred"))[r]), 1e-8) << "sample " << i;
      EXPECT_LT(relClose(got.variance[i], ref.column(column(ref, "var"))[r], m.sill), 1e-8) << "sample " << i;
    }
  }
}

// Must stay below kTestData: variables of one file are initialised from top to bottom, and above
// it the path would be built from a string not yet constructed.
const std::string kDrift = kTestData + "/trend/drift.tif";

TEST(TrendKriging, ExternalDriftEqualsGstat) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  // The raster is read at the samples and at the targets alike, so both must lie on it;
  // DriftRefusals checks that.
  const std::vector<DriftRaster> drifts = readDriftRasters({kDrift});
  // With TrendKind::None the raster is the only variable the mean depends on; the third case adds
  // x and y to it.
  for (const Case& k : {Case{"meuse_drift", "meuse", TrendKind::None, std::nullopt},
                        Case{"meuse_drift_k16", "meuse", TrendKind::None, 16},
                        Case{"meuse_drift_linear", "meuse", TrendKind::Linear, std::nullopt}}) {
    SCOPED_TRACE(k.file);
    const Table ref = reference(k.file);
    const FittedModel m = model(k.file, k.trend);
    const PointPredictions got =
        validationKriging(samples, m, Anisotropy{}, targets(ref), {}, k.neighbours, std::nullopt, drifts);
    ASSERT_EQ(got.predicted.size(), ref.rows);
    for (std::size_t t = 0; t < ref.rows; ++t) {
      EXPECT_LT(relClose(got.predicted[t], ref.column(column(ref, "pred"))[t]), 1e-8) << "target " << t;
      EXPECT_LT(relClose(got.variance[t], ref.column(column(ref, "var"))[t], m.sill), 1e-8) << "target " << t;
    }
  }
  // Leave-one-out with the drift. This table's rows follow the sample order, so one index serves
  // for both, without the id lookup used above.
  const Table ref = reference("meuse_drift_cv");
  const FittedModel m = model("meuse_drift_cv", TrendKind::None);
  const PointPredictions got =
      crossValidationKriging(samples, m, Anisotropy{}, {}, std::nullopt, {}, std::nullopt, drifts);
  ASSERT_EQ(got.predicted.size(), ref.rows);
  for (std::size_t i = 0; i < ref.rows; ++i) {
    EXPECT_LT(relClose(got.predicted[i], ref.column(column(ref, "pred"))[i]), 1e-8) << "sample " << i;
    EXPECT_LT(relClose(got.variance[i], ref.column(column(ref, "var"))[i], m.sill), 1e-8) << "sample " << i;
  }
}

TEST(TrendKriging, DriftRefusals) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  const std::vector<DriftRaster> drifts = readDriftRasters({kDrift});
  const FittedModel m = model("meuse_drift", TrendKind::None);
  // A validation point outside the raster, named by its file and line.
  PointSet outside = readPointSet(kExamples + "/meuse.csv");
  outside.x[3] = 100.0;
  try {
    validationKriging(samples, m, Anisotropy{}, outside, {}, std::nullopt, std::nullopt, drifts);
    ADD_FAILURE();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("meuse.csv: line 5: the validation point at (100.0, 333484.0) lies "
                                         "outside the drift raster"),
              std::string::npos)
        << e.what();
  }
  // And a sample.
  try {
    // The same points now serve as the samples, and the wording must change from validation point
    // to sample.
    crossValidationKriging(outside, m, Anisotropy{}, {}, std::nullopt, {}, std::nullopt, drifts);
    ADD_FAILURE();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("meuse.csv: line 5: the sample at (100.0, 333484.0) lies outside"),
              std::string::npos)
        << e.what();
  }
}

TEST(TrendKriging, LogarithmWithATrendEqualsTheBackTransform) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  const FittedModel m = model("meuse_log_linear", TrendKind::Linear, TransformKind::Log);
  const Table ref = reference("meuse_log_linear");
  const PointPredictions got = validationKriging(samples, m, Anisotropy{}, targets(ref));
  for (std::size_t t = 0; t < ref.rows; ++t) {
    // The est column is in the attribute's units and depends on the kriged logarithm, its variance
    // and the Lagrange term, so an error in any of them shows here. The variance stays in log
    // units.
    EXPECT_LT(relClose(got.predicted[t], ref.column(column(ref, "est"))[t]), 1e-8) << "target " << t;
    EXPECT_LT(relClose(got.variance[t], ref.column(column(ref, "var"))[t], m.sill), 1e-8) << "target " << t;
  }
  const Table cv = reference("meuse_log_linear_cv");
  const PointPredictions loo = crossValidationKriging(samples, m, Anisotropy{});
  for (std::size_t i = 0; i < cv.rows; ++i) {
    EXPECT_LT(relClose(loo.predicted[i], cv.column(column(cv, "est"))[i]), 1e-8) << "sample " << i;
    EXPECT_LT(relClose(loo.variance[i], cv.column(column(cv, "var"))[i], m.sill), 1e-8) << "sample " << i;
  }
  // From the nearest samples the Lagrange term is that of each target's own system.
  const PointPredictions near = validationKriging(samples, m, Anisotropy{}, targets(ref), {}, 1000);
  // 1000 neighbours take in all samples, so the same table applies as for the global system and
  // the two routes must agree.
  for (std::size_t t = 0; t < ref.rows; ++t)
    EXPECT_LT(relClose(near.predicted[t], ref.column(column(ref, "est"))[t]), 1e-8) << "target " << t;
}

TEST(TrendKriging, NormalScoreAndMeanRefused) {
  const PointSet samples = readPointSet(kExamples + "/meuse.csv");
  const FittedModel ns = model("meuse_linear", TrendKind::Linear, TransformKind::NormalScore);
  try {
    // Refused while the attribute is prepared, before any system is built: a trend has unknown
    // coefficients, whereas simple kriging takes its mean as known.
    krigedAttribute(samples, ns, std::nullopt);
    ADD_FAILURE();
  } catch (const SettingsError& e) {
    EXPECT_NE(
        std::string(e.what()).find("Under the normal score transform the kriging is simple kriging with "
                                   "mean 0, which cannot krige with a linear trend"),
        std::string::npos)
        << e.what();
  }
  // The model itself has no trend; it is the raster passed along with the known mean of 500 that
  // clashes.
  const FittedModel plain = model("meuse_drift", TrendKind::None);
  try {
    crossValidationKriging(samples, plain, Anisotropy{}, {}, std::nullopt, {}, 500.0,
                           readDriftRasters({kDrift}));
    ADD_FAILURE();
  } catch (const SettingsError& e) {
    EXPECT_NE(
        std::string(e.what()).find("Simple kriging with a known mean cannot krige with an external drift"),
        std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tarvolin
