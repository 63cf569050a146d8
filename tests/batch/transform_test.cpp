// The batch tool with attribute transforms: the semivariogram, fit and save of log values, the
// kriging that follows the model file back to z1's units with its probability and quantile
// grids, simple kriging, indicator models, and the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "estimate/grid.h"
#include "platform/table.h"

namespace tarvolin {
namespace {

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = kExamples + "/meuse.csv";
// 2000 by 3000 units in steps of 250 give 8 x 12 nodes, the 96 values expected of a grid file
// below.
const std::vector<std::string> kGrid = {"--xmin", "179000", "--xmax", "181000", "--ymin", "330000",
                                        "--ymax", "333000", "--resx", "250",    "--resy", "250"};

std::string slurp(const std::string& path) { return testing::ScratchDir::read(path); }

// The values of a grid file's rows.
std::vector<double> gridValues(const std::string& path) {
  std::vector<double> v;
  std::ifstream in(path);
  std::string word;
  bool body = false;
  // Reads word by word, so the values come out in file order without their division into rows.
  // Words up to INFO_END belong to the heading and are skipped, and END closes the values. A word
  // between the two that is no number makes stod throw.
  while (in >> word) {
    if (word == "INFO_END") {
      body = true;
    } else if (word == "END") {
      break;
    } else if (body) {
      v.push_back(std::stod(word));
    }
  }
  return v;
}

class BatchTransform : public testing::BatchRun {
 protected:
  // Only builds the arguments; the caller passes them to run when success is expected, or to
  // failure.
  std::vector<std::string> krige(std::vector<std::string> extra) {
    std::vector<std::string> args = {"krige", kMeuse};
    args.insert(args.end(), kGrid.begin(), kGrid.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Runs the command itself, expects status 1 and returns the error text for a search.
  std::string failure(const std::vector<std::string>& args) {
    EXPECT_EQ(run(args), 1) << out_.str();
    return err_.str();
  }
};

TEST_F(BatchTransform, LogFitSavesTheTransformAndKrigingReturnsToZ1Units) {
  ASSERT_EQ(run({"variogram", kMeuse, "--transform", "log"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("Semivariogram Type: Traditional (Logarithmic)\n"), std::string::npos)
      << out_.str();
  // The sampling figures are those of log(zinc): 113 to 1839 mg/kg.
  EXPECT_NE(out_.str().find("Zmin:     4.73 Zmax:     7.52"), std::string::npos) << out_.str();

  ASSERT_EQ(run({"fit", kMeuse, "--transform", "log", "--save"}), 0) << err_.str();
  const std::string model = slurp("semivar_out.dat");
  // The 35 characters are the length of the expected text with its newline. The transform is thus
  // the last line of the model file, with no newline after it.
  EXPECT_EQ(model.substr(model.size() - 35), "\n  Attribute Transform: Logarithmic");

  // No --transform is given: krige takes it from the saved model. The thresholds and orders are in
  // the units of z1 and become part of the file names.
  ASSERT_EQ(run(krige({"--exceed", "500", "--quantile", "0.1", "--quantile", "0.9"})), 0) << err_.str();
  EXPECT_NE(
      out_.str().find("grid_ok_prob_500.grx written\ngrid_ok_q_0.1.grx written\ngrid_ok_q_0.9.grx written\n"),
      std::string::npos)
      << out_.str();
  const std::vector<double> est = gridValues("grid_ok_est.grx"), var = gridValues("grid_ok_std.grx"),
                            prob = gridValues("grid_ok_prob_500.grx"), q10 = gridValues("grid_ok_q_0.1.grx"),
                            q90 = gridValues("grid_ok_q_0.9.grx");
  ASSERT_EQ(est.size(), 8u * 12u);
  for (std::size_t k = 0; k < est.size(); ++k) {
    EXPECT_GT(est[k], 100) << k;  // mg/kg, not log values
    EXPECT_LT(est[k], 3000) << k;
    EXPECT_LT(var[k], 2) << k;  // the log values' variance
    EXPECT_GE(prob[k], 0) << k;
    EXPECT_LE(prob[k], 1) << k;
    EXPECT_LT(q10[k], q90[k]) << k;
    // The probability above 500 is above one half exactly where the median exp(y*) is above 500.
    const double median = std::sqrt(q10[k] * q90[k]);
    // Nodes with a median within 5 of the threshold are left out, as the rounding of the written
    // values could put them on the wrong side.
    if (std::abs(median - 500) > 5) {
      EXPECT_EQ(prob[k] > 0.5, median > 500) << k;
    }
  }

  // --transform must be the file's; simple kriging with a mean of the log values.
  EXPECT_NE(failure(krige({"--transform", "nscore"}))
                .find("fitted on the attribute with the transform Logarithmic"),
            std::string::npos);
  // The mean is given on the log scale: 5.9 stands for exp(5.9), about 365 mg/kg.
  ASSERT_EQ(run(krige({"--transform", "log", "--mean", "5.9"})), 0) << err_.str();
  EXPECT_NE(gridValues("grid_ok_est.grx"), est);
  ASSERT_EQ(run({"crossvalidate", kMeuse, "--transform", "log", "--csv", "cv.csv"}), 0) << err_.str();
  const Table cv = readTable("cv.csv");
  EXPECT_EQ(cv.header[4], "predicted");
  // The logs of these values stay below 8, so a minimum above 100 shows that the predictions are
  // back in mg/kg.
  EXPECT_GT(columnMin(cv.column(4)), 100);
}

TEST_F(BatchTransform, NormalScoreAndIndicatorModels) {
  ASSERT_EQ(run({"fit", kMeuse, "--transform", "nscore", "--save"}), 0) << err_.str();
  // Normal scores are centred on 0, so a stated mean of 1 does not fit the model.
  EXPECT_NE(failure(krige({"--mean", "1"})).find("simple kriging with mean 0"), std::string::npos);
  ASSERT_EQ(run(krige({"--exceed", "100", "--exceed", "1839", "--exceed", "2000"})), 0) << err_.str();
  // 100 is below every sample value, 1839 the highest of them.
  for (double p : gridValues("grid_ok_prob_100.grx")) EXPECT_EQ(p, 1.0);
  // Exceeding is strict: the highest sample value counts as not exceeded, and no node is given a
  // chance of lying above it.
  for (const char* file : {"grid_ok_prob_1839.grx", "grid_ok_prob_2000.grx"})
    for (double p : gridValues(file)) EXPECT_EQ(p, 0.0);

  // Overwrites the normal-score model, so the runs below follow an indicator at 500.
  ASSERT_EQ(run({"fit", kMeuse, "--type", "Indicator Continuous", "--cutoff", "500", "--save"}), 0)
      << err_.str();
  ASSERT_EQ(run(krige({})), 0) << err_.str();
  // Kriging weights can be negative, so a raw estimate of an indicator could leave the range from
  // 0 to 1; the written grid has to stay inside it.
  for (double p : gridValues("grid_ok_est.grx")) {
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
  }
  // The estimate of an indicator model is itself the probability for its cutoff, so --exceed has
  // nothing to add.
  EXPECT_NE(failure(krige({"--exceed", "500"})).find("already is a probability"), std::string::npos);
  ASSERT_EQ(run({"crossvalidate", kMeuse, "--csv", "cv.csv"}), 0) << err_.str();
  // Each sample's indicator at 500 (zinc <= 500) against its probability.
  const Table cv = readTable("cv.csv");
  const Table samples = readTable(kMeuse);
  for (std::size_t i = 0; i < cv.rows; ++i) {
    // Row i of the cross-validation belongs to sample i. The indicator is 1 at or below the
    // cutoff, so a zinc value of exactly 500 would give 1.
    EXPECT_EQ(cv.column(3)[i], samples.column(2)[i] <= 500 ? 1.0 : 0.0) << i;
    EXPECT_GE(cv.column(4)[i], 0.0);
    EXPECT_LE(cv.column(4)[i], 1.0);
  }
}

TEST_F(BatchTransform, Refusals) {
  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  std::ofstream("bad.csv") << "x,y,z\n0,0,3\n1,0,0\n0,1,2\n";
  for (const Refusal& r :
       {Refusal{{"variogram", kMeuse, "--transform", "sqrt"},
                "--transform: 'sqrt' is not none, log or nscore"},
        Refusal{{"variogram", kMeuse, "--transform", "log", "--type", "Indicator Continuous"},
                "not for an indicator"},
        Refusal{{"variogram", "bad.csv", "--transform", "log"},
                "bad.csv: line 3: the value 0.0 is not above 0"},
        Refusal{{"fit", kMeuse, "--quantile", "0.5"}, "unknown option --quantile"}}) {
    EXPECT_NE(failure(r.args).find(r.message), std::string::npos) << err_.str();
  }
  ASSERT_EQ(run({"fit", kMeuse, "--save"}), 0) << err_.str();
  // A fit without a transform writes no such line at all, and krige then reports the transform as
  // None.
  EXPECT_EQ(slurp("semivar_out.dat").find("Attribute Transform"), std::string::npos);
  // These refusals need the model saved just above, since krige compares --transform with it. A
  // quantile's order has to stay below 1, as a normal distribution has no finite value there.
  for (const Refusal& r :
       {Refusal{krige({"--quantile", "1"}), "--quantile: 1.0 is not an order of a quantile"},
        Refusal{krige({"--exceed", "abc"}), "--exceed"},
        Refusal{krige({"--transform", "log"}), "with the transform None"}})
    EXPECT_NE(failure(r.args).find(r.message), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace tarvolin
