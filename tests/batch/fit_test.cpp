/*
 * Runs the fit command in-process and compares what it prints and saves with the library's own
 * fit. A run leaves its lag file in the working directory; the expected text is computed from that
 * same file, so the printed fit is checked against the lags the command really used. The saved
 * model file is compared with fixed text instead, because its values are rounded on the way. The
 * last test feeds bad options and a table too small to fit, and checks that an existing model file
 * survives.
 */
#include "model/fit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "data/samples.h"
#include "platform/numfmt.h"
#include "platform/table.h"
#include "structure/lagfile.h"
#include "structure/lagfit.h"

namespace fs = std::filesystem;
using namespace tarvolin;

namespace {

const fs::path kExamples = TARVOLIN_EXAMPLES;
const std::string kJura = (kExamples / "jura_pred.csv").string();
const std::string kMeuse = (kExamples / "meuse.csv").string();

std::string slurp(const std::string& p) { return tarvolin::testing::ScratchDir::read(p); }

// The five lines for the core fit of the lag file the run wrote.
std::string coreFitText(const std::string& samples, std::optional<ModelKind> kind,
                        std::optional<double> nugget) {
  // Reads the lag file from the working directory, so this must follow the run it checks, before
  // another run replaces the file.
  const std::vector<FitLag> lags = fitLags(readLagFile(kLagFileName));
  // The largest distance comes from the samples and not from the lags. An empty nugget leaves it
  // to be fitted; a given one is held.
  const FitSettings s{computeDistmax(readTable(samples)), nugget};
  // Without a kind the best fit among the models is taken, which is what All asks for on the
  // command line.
  const ModelFit f = kind ? fitModel(lags, *kind, s) : fitBestModel(lags, s);
  return fmt::format("Model: {}\nNugget Effect: {}\nContribution: {}\nDistance Range: {}\nWeighted SSE: {}\n",
                     modelDisplayName(f.kind), shortest(f.nugget), shortest(f.contribution),
                     shortest(f.range), shortest(f.wsse));
}

using Batch = tarvolin::testing::BatchRun;

}  // namespace

TEST_F(Batch, FitPrintsTheCoreFitOfTheVariogramRun) {
  // firstLine is fixed text on purpose: the rest of the expected output comes from the same
  // fitting code as the command, so a change in the chosen model would otherwise go unnoticed.
  struct Case {
    std::vector<std::string> args;
    std::optional<ModelKind> kind;  // none: All
    std::optional<double> nugget;
    const char* firstLine;
  };
  // The first case gives no model name and expects Spherical, the default. The Meuse case lets All
  // choose and expects Exponential. The last one holds the nugget, which has to be printed as
  // given.
  const Case cases[] = {
      {{"fit", kJura}, ModelKind::Spherical, std::nullopt, "Model: Spherical\n"},
      {{"fit", kMeuse, "--model-name", "All"}, std::nullopt, std::nullopt, "Model: Exponential\n"},
      {{"fit", kMeuse, "--model-name=Gaussian", "--angle", "45", "--angle-tolerance", "22.5", "--lags", "15"},
       ModelKind::Gaussian,
       std::nullopt,
       "Model: Gaussian\n"},
      {{"fit", kJura, "--type", "Indicator Continuous", "--cutoff", "20", "--model-name", "Exponential",
        "--nugget", "0.0694"},
       ModelKind::Exponential,
       0.0694,
       "Model: Exponential\nNugget Effect: 0.0694\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    ASSERT_EQ(run(c.args), 0) << err_.str();
    // args[1] has to be the samples path in each case, as the expected fit reads the table from
    // there.
    EXPECT_EQ(out_.str(), coreFitText(c.args[1], c.kind, c.nugget));
    EXPECT_EQ(out_.str().rfind(c.firstLine, 0), 0u) << out_.str();
    // Without --save no model file may appear, and none was there before.
    EXPECT_FALSE(fs::exists("semivar_out.dat"));
  }
  // The lag file is the variogram command's.
  ASSERT_EQ(run({"fit", kJura, "--pairs-per-lag", "1000"}), 0);
  // The whole file is compared with the stored reference, so a change in its layout fails as well
  // as a change in its numbers.
  EXPECT_EQ(slurp("pts_varexp.dat"),
            slurp((kExamples / ".." / "tests" / "data" / "lag_jura_default.dat").string()));
}

// The model file Semivar Save writes after the run with the model sliders set to the fit: each
// value on its slider's step, shown with the slider's decimals; a value beyond the end moves it.
TEST_F(Batch, FitSaveWritesTheModelFileOfTheSlidersSetToTheFit) {
  struct Case {
    std::vector<std::string> args;
    const char* modelLines;
  };
  // The last case holds the nugget so high that nothing is left for the contribution, which is
  // saved as 0.0. Its expected text stops there and leaves the range unchecked.
  const Case cases[] = {
      // Nugget 10.19, contribution 66.12 on sliders that show 1 decimal; range 1.2245 on 0.001.
      {{"fit", kJura, "--save", "--pairs-per-lag", "1000"},
       "  Mathematical Model: Spherical\n  Nugget Effect: 10.2\n  Contribution: 66.1\n  Distance Range: "
       "1.225"},
      // Range 1460.25 beyond the slider's end at the longest lag (1197.5): the end moves to it.
      {{"fit", kMeuse, "--save", "--model-name", "All", "--pairs-per-lag", "1000"},
       "  Mathematical Model: Exponential\n  Nugget Effect: 16244\n  Contribution: 172914\n  Distance Range: "
       "1460"},
      // Nugget 123.4564 beyond the slider's top at 78.34: the end moves and the decimal goes.
      {{"fit", kJura, "--nugget", "123.4564", "--save", "--pairs-per-lag", "1000"},
       "  Mathematical Model: Spherical\n  Nugget Effect: 123\n  Contribution: 0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    { std::ofstream("semivar_out.dat") << "an older model"; }
    // An older file is put in place before each run, so a run that saved nothing would be caught,
    // and so would one that appended to it.
    ASSERT_EQ(run(c.args), 0) << err_.str();
    const std::string file = slurp("semivar_out.dat");
    EXPECT_NE(file.find(c.modelLines), std::string::npos) << file;
  }
  // Run again because the last case above left the model with the fixed nugget. This time the
  // whole file is compared, with the lag settings the run used.
  ASSERT_EQ(run({"fit", kJura, "--save", "--pairs-per-lag", "1000"}), 0);
  EXPECT_EQ(slurp("semivar_out.dat"),
            "Semivariogram Information\n\n\nExperimental Semivariogram\n  Type: Traditional\n"
            "  Number of Lags: 10\n  Distance Increment: 0.17\n  Distance Tolerance: 0.08\n"
            "  Angle Direction: 0.0\n  Angle Tolerance: 90.0\n  Angle Bandwidth: 1000000\n\n"
            "Fitted Conceptual Semivariogram\n  Number of Structures: 1\n  Mathematical Model: Spherical\n"
            "  Nugget Effect: 10.2\n  Contribution: 66.1\n  Distance Range: 1.225");
}

TEST_F(Batch, FitRefusesBadOptionsAndTablesWithoutStructure) {
  // Five samples one unit apart: no lag of the default run has six pairs.
  { std::ofstream("five.csv") << "x,y,z\n0,0,1\n1,0,2\n2,0,3\n3,0,4\n4,0,5\n"; }
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of it
  };
  // Model names are matched with their case, so "spherical" is refused. An option after
  // --model-name is taken as its value, while --nugget at the end has none. "nan" and "inf" can be
  // read as floating-point numbers, so they need refusing separately from "abc". The five samples
  // form only ten pairs: 4, 3, 2 and 1 at distances 1 to 4.
  const Case cases[] = {
      {{"fit", kJura, "--model-name", "spherical"}, "'spherical' is not a model"},
      {{"fit", kJura, "--model-name", "Linear"}, "'Linear' is not a model"},
      {{"fit", kJura, "--model-name", ""}, "'' is not a model"},
      {{"fit", kJura, "--model-name", "--save"}, "'--save' is not a model"},
      {{"fit", kJura, "--nugget", "-1"}, "--nugget: '-1' is not a number of 0 or more"},
      {{"fit", kJura, "--nugget", "abc"}, "--nugget: 'abc'"},
      {{"fit", kJura, "--nugget", "nan"}, "--nugget: 'nan'"},
      {{"fit", kJura, "--nugget", "inf"}, "--nugget: 'inf'"},
      {{"fit", kJura, "--nugget"}, "option --nugget needs a value"},
      {{"fit", kJura, "--save=yes"}, "--save takes no value"},
      {{"fit", kJura, "--colour", "red"}, "unknown option --colour"},
      {{"fit"}, "usage: tarvolin-batch fit SAMPLES"},
      {{"fit", "five.csv", "--save"}, "at least three lags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    { std::ofstream("semivar_out.dat") << "an older model"; }
    EXPECT_EQ(run(c.args), 1);
    // A refused run prints nothing on standard output, not even part of a fit.
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str().rfind("tarvolin-batch fit: ", 0), 0u) << err_.str();
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    // The old model must stay as it was. This matters most for five.csv, where --save is given and
    // the fit fails only after the table has been read.
    EXPECT_EQ(slurp("semivar_out.dat"), "an older model");
  }
}
