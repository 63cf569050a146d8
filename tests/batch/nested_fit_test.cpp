// The fit command with nested models and the Matern smoothness, and the kriging operations
// with the nested model file it saves.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "data/samples.h"
#include "model/modelfile.h"
#include "model/nestedfit.h"
#include "platform/numfmt.h"
#include "platform/table.h"
#include "structure/lagfile.h"
#include "structure/lagfit.h"

namespace fs = std::filesystem;
using namespace tarvolin;

namespace {

const fs::path kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = (kExamples / "meuse.csv").string();

using Batch = tarvolin::testing::BatchRun;

}  // namespace

TEST_F(Batch, NestedFitPrintsEveryStructureSavesItAndKrigesWithIt) {
  ASSERT_EQ(run({"fit", kMeuse, "--model-name", "Exponential+Spherical", "--save"}), 0) << err_.str();
  // The expected fit starts from the lag file the command has just left in the scratch folder, so
  // it has to be read before another run can replace it.
  const std::vector<FitLag> lags = fitLags(readLagFile(kLagFileName));
  const NestedFit f = fitNestedModel(lags, {ModelKind::Exponential, ModelKind::Spherical},
                                     {{computeDistmax(readTable(kMeuse)), std::nullopt}, std::nullopt});
  const auto& s = f.model.structures;
  // The whole output is compared with every number in its shortest form, so the two fits must
  // agree to the last digit, not merely closely.
  EXPECT_EQ(out_.str(),
            fmt::format("Model: Exponential+Spherical\nNugget Effect: {}\nContribution: {}\n"
                        "Distance Range: {}\nContribution: {}\nDistance Range: {}\nWeighted SSE: {}\n",
                        shortest(f.model.nugget), shortest(s[0].contribution), shortest(s[0].range),
                        shortest(s[1].contribution), shortest(s[1].range), shortest(f.wsse)));
  // The structures come in order of range, the shorter first, whatever the order of the names;
  // here that puts index 1 on the longer range, which the check of the saved file relies on.
  EXPECT_LE(s[0].range, s[1].range);
  // value() throws if the file could not be read as a model, which fails the test at this point.
  const std::optional<VariogramModel> saved = variogramOf(readFittedModelFile("semivar_out.dat").value());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name(), "Exponential+Spherical");
  EXPECT_NEAR(saved->structures[1].range, s[1].range, 0.5);  // on the range slider's shown digits

  // None of these runs names a model: they depend on the semivar_out.dat saved above. Global
  // kriging, global cross-validation and the neighbourhood solver each have to accept two
  // structures; only the exit status is checked.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"krige", kMeuse, "--resx", "200", "--resy", "200"},
        std::vector<std::string>{"crossvalidate", kMeuse},
        std::vector<std::string>{"crossvalidate", kMeuse, "--neighbours", "16"}}) {
    EXPECT_EQ(run(args), 0) << fmt::format("{}", fmt::join(args, " ")) << err_.str();
  }

  // A held smoothness is printed as held and saved on the Smoothness slider's step.
  ASSERT_EQ(run({"fit", kMeuse, "--model-name", "Matern", "--smoothness", "1.25", "--save"}), 0)
      << err_.str();
  EXPECT_NE(out_.str().find("\nSmoothness: 1.25\nWeighted SSE: "), std::string::npos) << out_.str();
  // The output keeps the 1.25 that was asked for, while the file holds it rounded to one decimal,
  // 1.3. A later kriging run therefore uses a slightly different smoothness from the one printed.
  EXPECT_EQ(readFittedModelFile("semivar_out.dat")->smoothness, 1.3);
}

// Each command must fail with status 1 and a message that names the cause.
TEST_F(Batch, NestedFitRefusals) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases are a name that cannot be part of a sum, a sum of four structures, a smoothness
  // given while the default model has no Matern structure to use it, and a smoothness out of
  // range.
  const Case cases[] = {
      {{"fit", kMeuse, "--model-name", "Spherical+Linear"}, "'Spherical+Linear' is not a model"},
      {{"fit", kMeuse, "--model-name", "Spherical+Spherical+Spherical+Spherical"}, "is not a model"},
      {{"fit", kMeuse, "--smoothness", "1"}, "--smoothness: the model has no Matern structure"},
      {{"fit", kMeuse, "--model-name", "Matern", "--smoothness", "20"},
       "--smoothness: '20' is not a number from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    EXPECT_EQ(run(c.args), 1);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
  }
}
