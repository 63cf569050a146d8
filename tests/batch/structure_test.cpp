/*
 * Runs the batch tool's variogram, stats, map and fit commands on example files and on small files
 * written here, and compares what they print and write with stored results or with one another.
 * Each test hands an argument list to run and then looks at the status, at out_ and err_, and at
 * the files left in the working folder. The lag table is written to pts_varexp.dat under the same
 * name each time, so a test that compares two runs has to read it before the second one starts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) { return tarvolin::testing::ScratchDir::read(p.string()); }

const fs::path kExamples = TARVOLIN_EXAMPLES;
// Reached through the examples folder, so examples and tests have to stay side by side in the
// source tree.
const fs::path kGolden = fs::path(TARVOLIN_EXAMPLES) / ".." / "tests" / "data";

using Batch = tarvolin::testing::BatchRun;

}  // namespace

// Lag tables computed independently from the definitions, for the default, a directional and
// both indicator settings.
TEST_F(Batch, VariogramWritesTheLagTableOfEachSetting) {
  const std::string jura = (kExamples / "jura_pred.csv").string(), meuse = (kExamples / "meuse.csv").string();
  struct Case {
    std::vector<std::string> args;
    // The lag file has to equal this one entirely, whereas the report line below only has to occur
    // somewhere in the printed text.
    const char* golden;
    const char* reportLine;
  };
  // Each case asks for 1000 pairs a lag because the stored tables hold for that cap, while the
  // default counts every pair. The report lines need not repeat the option as typed: 22.5 is
  // expected as 23.00, the cutoff 20 as 2e+01 and the tolerance 0.3 as 0.15.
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
    // Names the case in a failure message, as the assertions are the same for all of them.
    SCOPED_TRACE(c.golden);
    ASSERT_EQ(run(c.args), 0) << err_.str();
    EXPECT_EQ(slurp("pts_varexp.dat"), slurp(kGolden / c.golden));
    EXPECT_NE(out_.str().find(c.reportLine), std::string::npos) << out_.str();
  }
}

TEST_F(Batch, StatsPrintsTheStatisticsText) {
  // Copied so that the tool is given a bare file name and not a path that differs from one machine
  // to the next.
  fs::copy_file(kExamples / "jura_pred.csv", "jura_pred.csv");
  ASSERT_EQ(run({"stats", "jura_pred.csv"}), 0);
  EXPECT_EQ(out_.str(), slurp(kGolden / "stats_jura.txt"));
}

// The streams that write the two small files are temporaries, closed at the end of their
// statements, so the files are complete before the tool opens them.
TEST_F(Batch, ErrorsGoToStandardErrorWithStatusOne) {
  { std::ofstream("two.csv") << "a,b\n1,2\n"; }
  { std::ofstream("bad.csv") << "x,y,z\n1,2,x\n"; }
  const std::string jura = (kExamples / "jura_pred.csv").string();
  // Bad input files come first (absent, too few columns, a value that is no number), then a bad
  // option value and an unknown option, then an unknown command, a command without its file and an
  // option without its value.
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
  // Run again because err_ now holds the message of the last failing command. The full text shows
  // that a message starts with the tool and the command.
  EXPECT_EQ(run({"variogram", "two.csv"}), 1);
  EXPECT_EQ(err_.str(), "tarvolin-batch variogram: Wrong number of columns of the input csv file\n");
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out_.str().find("variogram SAMPLES"), std::string::npos);
}

// Every pair counted (the default): the same file with its rows reversed or shuffled gives the
// same lag file and report, map and fit, byte for byte; under the first-1000 rule it need not.
TEST_F(Batch, EveryPairGivesTheSameOutputsWhateverTheRowOrder) {
  for (const char* name : {"jura_pred.csv", "synth_n2000.csv"}) {
    SCOPED_TRACE(name);
    std::istringstream lines(slurp(kExamples / name));
    std::string header, line;
    std::getline(lines, header);
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    // The header is kept out of the rows, so that it stays the first line however they are
    // ordered.
    auto write = [&](const char* file, const std::vector<std::string>& r) {
      std::ofstream out(file);
      out << header << '\n';
      for (const std::string& row : r) out << row << '\n';
    };
    write("original.csv", rows);
    // The braces build the reversed vector from a pair of reverse iterators.
    write("reversed.csv", {rows.rbegin(), rows.rend()});
    std::vector<std::string> shuffled = rows;
    // Swapping keeps every row exactly once, and the fixed formula gives the same order in each
    // run, so a failure can be repeated. With 2000 rows, for example, k = 3 is swapped with 23757
    // % 2000 = 1757.
    for (std::size_t k = 0; k < shuffled.size(); k += 3)
      std::swap(shuffled[k], shuffled[(k * 7919) % shuffled.size()]);
    write("shuffled.csv", shuffled);

    // The second argument is a placeholder that the loop below replaces with the file's name.
    const std::vector<std::vector<std::string>> commands = {
        {"variogram", "", "--lags", "20"},
        {"variogram", "", "--angle", "120", "--angle-tolerance", "10", "--lags", "30"},
        {"map", "", "--range", "40", "--angle-tolerance", "22.5"},
        {"fit", "", "--model-name", "All"},
    };
    for (std::vector<std::string> args : commands) {
      std::string want, wantLags;
      for (const char* file : {"original.csv", "reversed.csv", "shuffled.csv"}) {
        SCOPED_TRACE(args[0] + " " + file);
        args[1] = file;
        ASSERT_EQ(run(args), 0) << err_.str();
        // The first file, in its original order, sets what the other two must match. An empty want
        // marks that first pass, which relies on the command printing something.
        if (want.empty()) {
          want = out_.str();
          wantLags = slurp("pts_varexp.dat");
          continue;
        }
        EXPECT_EQ(out_.str(), want);
        EXPECT_EQ(slurp("pts_varexp.dat"), wantLags);
      }
    }
  }
  // synth_n2000's lag 9 under the first-1000 rule moves with the order of the rows.
  ASSERT_EQ(run({"variogram", "original.csv", "--pairs-per-lag", "1000"}), 0);
  // original.csv and reversed.csv now hold the rows of synth_n2000, the last name of the loop
  // above, whose files replaced those of jura. The lag table is kept here because the next run
  // overwrites it.
  const std::string first = slurp("pts_varexp.dat");
  ASSERT_EQ(run({"variogram", "reversed.csv", "--pairs-per-lag", "1000"}), 0);
  EXPECT_NE(slurp("pts_varexp.dat"), first);
}

TEST_F(Batch, PairsPerLagTakesAllOrAWholeNumberFromOne) {
  const std::string jura = (kExamples / "jura_pred.csv").string();
  // Covers numbers below one, a fraction, a word in capitals, a trailing space and a number too
  // large for 64 bits.
  for (const char* bad : {"0", "-5", "1.5", "ALL", "", "ten", "5 ", "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run({"variogram", jura, "--pairs-per-lag", bad}), 1);
    // The option's name in the message shows that its value caused the refusal and not some other
    // fault of the run.
    EXPECT_NE(err_.str().find("--pairs-per-lag"), std::string::npos) << err_.str();
  }
  // At most five pairs a lag: every count 5 or less, so no lag has a value.
  ASSERT_EQ(run({"variogram", jura, "--pairs-per-lag", "5"}), 0) << err_.str();
  std::istringstream lags(slurp("pts_varexp.dat"));
  std::string line;
  // Drops the heading line, which would not parse as a lag and a count.
  std::getline(lags, line);
  int seen = 0;
  while (std::getline(lags, line)) {
    long lag = 0, count = 0;
    // Only the first two columns are parsed; the rest of the line is searched as text below.
    std::istringstream(line) >> lag >> count;
    EXPECT_LE(count, 5) << line;
    EXPECT_NE(line.find("None"), std::string::npos) << line;
    ++seen;
  }
  // Without this count an empty table would pass, as the loop would have checked nothing.
  EXPECT_EQ(seen, 10);
  // Every pair: a lag's count is its true count, above the former cap of 1000.
  ASSERT_EQ(run({"variogram", jura}), 0) << err_.str();
  // The newline and the two spaces tie the match to a line that starts with lag 9 and to the whole
  // number 2029, so lag 19 or a count of 20290 would not do.
  EXPECT_NE(slurp("pts_varexp.dat").find("\n9 2029 "), std::string::npos);
}
