// The batch tool with a trend: the model file's trend line followed by krige, validate and
// crossvalidate, the --trend option checked against it, and the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"

namespace tarvolin {
namespace {

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = kExamples + "/meuse.csv";
const std::vector<std::string> kGrid = {"--xmin", "179000", "--xmax", "181000", "--ymin", "330000",
                                        "--ymax", "333000", "--resx", "250",    "--resy", "250"};

class BatchTrend : public testing::BatchRun {
 protected:
  // Replaces the model file of the folder. The structure is the same each time, so two models
  // differ only in the trend line, which brings its own leading newline.
  void writeModel(const char* trendLine) {
    std::ofstream("semivar_out.dat") << testing::oneStructureModelText("Spherical", "20000", "120000", "900")
                                     << trendLine;
  }
  std::vector<std::string> krige(std::vector<std::string> extra) {
    std::vector<std::string> args = {"krige", kMeuse};
    args.insert(args.end(), kGrid.begin(), kGrid.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Runs the command, expects status 1 and returns what it wrote to standard error.
  std::string failure(const std::vector<std::string>& args) {
    EXPECT_EQ(run(args), 1) << out_.str();
    return err_.str();
  }
};

TEST_F(BatchTrend, TheModelsTrendIsFollowedAndTheOptionChecked) {
  writeModel("");
  ASSERT_EQ(run(krige({})), 0) << err_.str();
  // Kept for comparison, as the next krige run writes the same file.
  const std::string ordinary = testing::ScratchDir::read("grid_ok_est.grx");
  EXPECT_NE(failure(krige({"--trend", "linear"}))
                .find("--trend linear: the model in semivar_out.dat was "
                      "fitted on the residuals of the trend None"),
            std::string::npos)
      << err_.str();
  writeModel("\n  Trend: Linear");
  // The option repeats what the file says and is accepted; it checks the model's trend and does
  // not choose one.
  ASSERT_EQ(run(krige({"--trend", "linear"})), 0) << err_.str();
  // The variogram's numbers are unchanged, so a different grid can only come from the trend.
  EXPECT_NE(testing::ScratchDir::read("grid_ok_est.grx"), ordinary);
  for (const char* command : {"validate", "crossvalidate"}) {
    std::vector<std::string> args = {command, kMeuse};
    // validate needs a second file of samples; the same one serves, as only the handling of the
    // trend matters here.
    if (std::string(command) == "validate") args.push_back(kMeuse);
    // Run first without --trend, so the trend has to come from the file. The contradicting option
    // is added to the same arguments afterwards.
    ASSERT_EQ(run(args), 0) << err_.str();
    args.insert(args.end(), {"--trend", "quadratic"});
    EXPECT_NE(failure(args).find("fitted on the residuals of the trend Linear"), std::string::npos)
        << err_.str();
  }
  EXPECT_NE(failure(krige({"--trend", "cubic"})).find("--trend: 'cubic' is not none, linear or quadratic"),
            std::string::npos)
      << err_.str();
}

TEST_F(BatchTrend, Refusals) {
  writeModel("\n  Trend: Quadratic");
  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  // A quadratic trend in x and y has six terms (1, x, y, x squared, xy and y squared). Six
  // neighbours would only just fix them and leave nothing to krige with. A known mean contradicts
  // a trend whose terms are still to be estimated.
  for (const Refusal& r :
       {Refusal{krige({"--neighbours", "6"}), "6 neighbours are too few, take more than 6"},
        Refusal{{"crossvalidate", kMeuse, "--neighbours", "5"}, "5 neighbours are too few"},
        Refusal{krige({"--mean", "400"}),
                "Simple kriging with a known mean cannot krige with a quadratic trend"}})
    EXPECT_NE(failure(r.args).find(r.message), std::string::npos) << err_.str();
  // Seven is the smallest number accepted, one more than the trend's terms.
  ASSERT_EQ(run(krige({"--neighbours", "7"})), 0) << err_.str();
}

}  // namespace
}  // namespace tarvolin
