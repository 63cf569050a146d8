#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/batch_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) { return tarvolin::testing::ScratchDir::read(p.string()); }

const fs::path kExamples = TARVOLIN_EXAMPLES;
const fs::path kGolden = fs::path(TARVOLIN_EXAMPLES) / ".." / "tests" / "data";

using Batch = tarvolin::testing::BatchRun;

}  // namespace

// Lag tables computed independently from the definitions, for the default, a directional and
// both indicator settings.
TEST_F(Batch, VariogramWritesTheLagTableOfEachSetting) {
  const std::string jura = (kExamples / "jura_pred.csv").string(), meuse = (kExamples / "meuse.csv").string();
  struct Case {
    std::vector<std::string> args;
    const char* golden;
    const char* reportLine;
  };
  const Case cases[] = {
      {{"variogram", jura, "--pairs-per-lag", "1000"},
       "lag_jura_default.dat",
       "Distance Tolerance:     0.08\n"},
      {{"variogram", meuse, "--angle", "45", "--angle-tolerance", "22.5", "--lags", "15", "--pairs-per-lag",
        "1000"},
       "lag_meuse_dir45.dat",
       "Angle Tolerance:    23.00\n"},
      {{"variogram", jura, "--type", "Indicator Continuous", "--cutoff", "20", "--angle=100",
        "--angle-tolerance", "10", "--lags", "20", "--pairs-per-lag", "1000"},
       "lag_jura_ind_cont.dat",
       "Cutoff Value:    2e+01\n"},
      {{"variogram", jura, "--type", "Indicator Categorical", "--cutoff", "20.7", "--increment", "0.3",
        "--tolerance", "0.3", "--pairs-per-lag", "1000"},
       "lag_jura_ind_cat.dat",
       "Distance Tolerance:     0.15\n"},  // clamped by the run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    ASSERT_EQ(run(c.args), 0) << err_.str();
    EXPECT_EQ(slurp("pts_varexp.dat"), slurp(kGolden / c.golden));
    EXPECT_NE(out_.str().find(c.reportLine), std::string::npos) << out_.str();
  }
}

TEST_F(Batch, StatsPrintsTheStatisticsText) {
  fs::copy_file(kExamples / "jura_pred.csv", "jura_pred.csv");
  ASSERT_EQ(run({"stats", "jura_pred.csv"}), 0);
  EXPECT_EQ(out_.str(), slurp(kGolden / "stats_jura.txt"));
}

TEST_F(Batch, ErrorsGoToStandardErrorWithStatusOne) {
  { std::ofstream("two.csv") << "a,b\n1,2\n"; }
  { std::ofstream("bad.csv") << "x,y,z\n1,2,x\n"; }
  const std::string jura = (kExamples / "jura_pred.csv").string();
  const std::vector<std::vector<std::string>> failing = {
      {"variogram", "missing.csv"},
      {"variogram", "two.csv"},
      {"stats", "bad.csv"},
      {"variogram", jura, "--lags", "ten"},
      {"variogram", jura, "--colour", "red"},
      {"nonsense"},
      {"variogram"},
      {"variogram", jura, "--lags"},
  };
  for (const auto& args : failing) {
    EXPECT_EQ(run(args), 1) << args[0];
    EXPECT_FALSE(err_.str().empty());
  }
  EXPECT_EQ(run({"variogram", "two.csv"}), 1);
  EXPECT_EQ(err_.str(), "tarvolin-batch variogram: Wrong number of columns of the input csv file\n");
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out_.str().find("variogram SAMPLES"), std::string::npos);
}
