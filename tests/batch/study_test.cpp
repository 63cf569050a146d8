// Studies in the batch tool: a study written from options and replayed by run prints and writes
// exactly what the separate commands do; options after the operations override the study's;
// damaged and newer studies are refused with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "batch/commands.h"
#include "support/file_faults.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
const std::string kExamples = TARVOLIN_EXAMPLES;

using Lines = std::vector<std::vector<std::string>>;

// Remembers the folder each test starts in, because the tests move between subfolders and compare
// the outputs left in them.
class BatchStudy : public testing::BatchRun {
 protected:
  // A fresh folder of the scratch directory holding copies of the example files, entered.
  void SetUp() override { base_ = fs::current_path(); }
  // Goes back to the starting folder first, so that folders entered one after another lie side by
  // side and not inside each other. A name can be entered only once in a test, since copy_file
  // throws when the target exists.
  void enter(const std::string& name) {
    fs::current_path(base_);
    fs::create_directories(name);
    for (const char* f : {"meuse.csv", "jura_pred.csv", "jura_val.csv"})
      fs::copy_file(kExamples + "/" + f, fs::path(name) / f);
    fs::current_path(base_ / name);
  }
  // Runs the commands one after another; returns their standard outputs joined.
  std::string runAll(const Lines& commands) {
    std::string printed;
    for (const auto& c : commands) {
      // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that returns
      // void.
      EXPECT_EQ(run(c), 0) << err_.str();
      // out_ holds the output of the latest run only, so it is added up here after each command.
      printed += out_.str();
    }
    return printed;
  }
  fs::path base_;
};

TEST_F(BatchStudy, RunPrintsAndWritesWhatTheSeparateCommandsDo) {
  // setup runs in both folders and its output is not compared. separate lists the full commands,
  // study the arguments of the one study that gathers their options, and run the operations in the
  // same order as in separate. A study holds options that only some operations know, such as
  // --npts for idw and --range for map, so the replay has to give each operation just its own.
  const struct {
    Lines setup, separate;
    std::vector<std::string> study, run;
  } cases[] = {
      {{},
       {{"stats", "meuse.csv"},
        {"variogram", "meuse.csv", "--lags", "12", "--transform", "log"},
        {"fit", "meuse.csv", "--lags", "12", "--transform", "log", "--model-name", "Exponential+Spherical",
         "--save"},
        {"krige", "meuse.csv", "--resx", "400", "--resy", "400"},
        {"crossvalidate", "meuse.csv"},
        {"idw", "meuse.csv", "--resx", "400", "--resy", "400", "--npts", "8"},
        {"map", "meuse.csv", "--lags", "12", "--transform", "log", "--range", "900"}},
       {"meuse.csv", "s.json", "--lags", "12", "--transform", "log", "--model-name", "Exponential+Spherical",
        "--save", "--resx", "400", "--resy", "400", "--npts", "8", "--range", "900"},
       {"s.json", "stats", "variogram", "fit", "krige", "crossvalidate", "idw", "map"}},
      // The validation file, and a model file of the working directory kept in the study.
      {{{"fit", "jura_pred.csv", "--save"}},
       {{"validate", "jura_pred.csv", "jura_val.csv", "--azimuth", "30", "--factor", "0.5"},
        {"krige", "jura_pred.csv", "--azimuth", "30", "--factor", "0.5", "--exceed", "5", "--exceed", "10"}},
       {"jura_pred.csv", "s.json", "--validation", "jura_val.csv", "--azimuth", "30", "--factor", "0.5",
        "--exceed", "5", "--exceed", "10"},
       {"s.json", "validate", "krige"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    enter("separate" + std::to_string(n));
    runAll(c.setup);
    const std::string expected = runAll(c.separate);
    // The state of the folder is taken before leaving it and compared with the replay's folder,
    // entry by entry.
    const auto expectedFiles = testing::directoryState();

    enter("replay" + std::to_string(n));
    runAll(c.setup);
    // The lambda is called on the spot to put the command's name before the case's arguments.
    ASSERT_EQ(run([&] {
                std::vector<std::string> a = {"study"};
                a.insert(a.end(), c.study.begin(), c.study.end());
                return a;
              }()),
              0)
        << err_.str();
    // In the first case there is no such file yet and remove simply returns false; the fit inside
    // the replay writes the model there. In the second case krige finds its model only if the
    // study brings it back.
    fs::remove("semivar_out.dat");  // written again from the study's text, where it has one
    std::vector<std::string> replay = {"run"};
    replay.insert(replay.end(), c.run.begin(), c.run.end());
    ASSERT_EQ(run(replay), 0) << err_.str();
    EXPECT_EQ(out_.str(), expected);
    auto files = testing::directoryState();
    // The study file exists only in the replay's folder and would make the comparison fail.
    files.erase("s.json");
    EXPECT_EQ(files, expectedFiles);
    ++n;
  }
}

TEST_F(BatchStudy, OptionsAfterTheOperationsOverrideTheStudys) {
  enter("a");
  // The output is checked to be non-empty, so that the comparison below is not between two empty
  // texts.
  ASSERT_EQ(runAll({{"idw", "jura_val.csv", "--resx", "0.5", "--resy", "0.25", "--npts", "4"}}).empty(),
            false);
  const auto expected = testing::directoryState();
  const std::string printed = out_.str();
  enter("b");
  // The study differs from the wanted command in the sample file and in --resx, while --resy 0.25
  // and --npts 4 already agree.
  ASSERT_EQ(run({"study", "jura_pred.csv", "s.json", "--resx", "0.1", "--resy", "0.25", "--npts", "4"}), 0)
      << err_.str();
  // --samples and --resx replace the study's jura_pred.csv and 0.1; the rest still comes from the
  // study. The result has to be that of the separate idw command above.
  ASSERT_EQ(run({"run", "s.json", "idw", "--samples", "jura_val.csv", "--resx", "0.5"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), printed);
  auto files = testing::directoryState();
  files.erase("s.json");
  EXPECT_EQ(files, expected);
}

TEST_F(BatchStudy, RefusesDamagedAndNewerStudiesWritingNothing) {
  enter("a");
  ASSERT_EQ(run({"fit", "meuse.csv", "--save"}), 0) << err_.str();
  ASSERT_EQ(run({"study", "meuse.csv", "good.json", "--lags", "12"}), 0) << err_.str();
  // The model was there when the study was written. With the file gone, a refused run that put it
  // back would show up as a change of the folder.
  fs::remove("semivar_out.dat");
  const std::string good = testing::ScratchDir::read("good.json");
  std::string newer = good;
  // The searched text is exactly 12 characters long, so just the version changes. If the study's
  // layout no longer contained it, replace would throw and the test could not pass unnoticed.
  newer.replace(newer.find("\"version\": 1"), 12, "\"version\": 7");
  std::string wrongLags = good;
  // Turns the option's value from a JSON text into a number, which is still valid JSON but of the
  // wrong type.
  wrongLags.replace(wrongLags.find("\"lags\": \"12\""), 12, "\"lags\": 12");
  const struct {
    std::string text, message;
  } cases[] = {
      {good.substr(0, good.size() - 20), "the text is not JSON"},
      {newer, "the field \"version\" is 7"},
      {wrongLags, "the field \"options.lags\" is not a text"},
  };
  for (const auto& c : cases) {
    std::ofstream("bad.json") << c.text;
    // Taken after bad.json is written, so that only what the tool does can change the state.
    const auto before = testing::directoryState();
    EXPECT_EQ(run({"run", "bad.json", "variogram", "krige"}), 1);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("bad.json"), std::string::npos) << err_.str();
    // Nothing is printed for variogram either: the study is refused before the first operation
    // starts.
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(testing::directoryState(), before);
  }
  const auto before = testing::directoryState();
  // In turn: no operation, one that a study cannot run, an unknown option, validate without a
  // validation file in the study, an operation after the options, a missing sample file, no name
  // for the study, and a missing study.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run", "good.json"},
                                               {"run", "good.json", "simsummary"},
                                               {"run", "good.json", "variogram", "--bogus", "1"},
                                               {"run", "good.json", "validate"},
                                               {"run", "good.json", "variogram", "--lags", "12", "krige"},
                                               {"study", "missing.csv", "x.json"},
                                               {"study", "meuse.csv"},
                                               {"run", "missing.json", "stats"}}) {
    EXPECT_EQ(run(args), 1) << args[1];
    EXPECT_NE(err_.str(), "");
  }
  // One comparison covers the whole list, so none of these refusals may leave a file behind.
  EXPECT_EQ(testing::directoryState(), before);
}

TEST_F(BatchStudy, EachOperationTellsItsOptions) {
  for (const char* op :
       {"stats", "variogram", "map", "fit", "idw", "krige", "validate", "crossvalidate", "simulate"})
    EXPECT_FALSE(batch::commandOptions(op).empty()) << op;
  // The names are listed without their leading dashes.
  const auto fit = batch::commandOptions("fit");
  for (const char* name : {"lags", "model-name", "nugget", "save", "anisotropy", "crs"})
    EXPECT_NE(std::find(fit.begin(), fit.end(), name), fit.end()) << name;
  const auto stats = batch::commandOptions("stats");
  // stats knows no --lags, so a study that holds this option must not pass it on to stats.
  EXPECT_EQ(std::find(stats.begin(), stats.end(), "lags"), stats.end());
}

}  // namespace
}  // namespace tarvolin
