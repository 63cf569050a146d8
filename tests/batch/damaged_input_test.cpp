// The batch tool on damaged inputs and broken outputs: each refusal names its own cause, old
// CR line ends are read, a file that cannot be written or an output that cannot take the
// results ends with status 1, and the previous files are kept.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "batch/batch_fixture.h"
#include "batch/output.h"
#include "support/case_names.h"
#include "support/file_faults.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
const std::string kJura = std::string(TARVOLIN_EXAMPLES) + "/jura_pred.csv";

// The kriging cases name no model on their command lines; writeInputs puts this text into the
// working directory as semivar_out.dat before they run.
constexpr const char* kModelText =
    "Semivariogram Information\n\n\nExperimental Semivariogram\n  Type: Traditional\n  Number of Lags: 10\n"
    "  Distance Increment: 0.5\n  Distance Tolerance: 0.25\n  Angle Direction: 0.0\n  Angle Tolerance: 90.0\n"
    "  Angle Bandwidth: 5.0\n\nFitted Conceptual Semivariogram\n  Number of Structures: 1\n"
    "  Mathematical Model: Spherical\n  Nugget Effect: 12.0\n  Contribution: 71.0\n  Distance Range: 1.4";

// The damaged files of the cases, written into the working directory with the model file.
void writeInputs(const testing::ScratchDir& dir) {
  std::string five = "x,y,z,a,b\n";
  // Twelve samples on a grid of 4 by 3 points, with z the running number: i = 6 gives "2,1,6,1,2".
  // All values are finite, so the number of columns is the only thing to refuse.
  for (int i = 0; i < 12; ++i) five += fmt::format("{},{},{},1,2\n", i % 4, i / 4, i);
  const std::pair<const char*, std::string> files[] = {
      {"empty.csv", "x,y,z\n"},
      {"cr.csv", "x,y,z\r0,0,3\r1,0,5\r0,1,7\r1,1,9\r"},
      {"lf.csv", "x,y,z\n0,0,3\n1,0,5\n0,1,7\n1,1,9\n"},
      {"inf.csv", "x,y,z\n0,0,3\n1,0,inf\n0,1,7\n"},
      {"big.csv", "x,y,z\n0,0,3\n1e308,0,5\n0,1,7\n"},
      {"blank.csv", "x,y,z\n0,0,3\n1,0,5\n0,1,\n1,1,9\n"},
      {"five.csv", five},
      {"semivar_out.dat", kModelText},
  };
  for (const auto& [name, text] : files) dir.write(name, text);
}

struct InputCase {
  const char* what;
  std::vector<std::string> args;
  std::string err;  // standard error, whole
};

class DamagedInput : public testing::BatchRun, public ::testing::WithParamInterface<InputCase> {};

// Each case must end with status 1 and exactly its own message, and must leave neither of the two
// grids behind.
TEST_P(DamagedInput, IsRefusedWithItsOwnMessage) {
  writeInputs(dir_);
  std::vector<std::string> args = GetParam().args;
  // The word "JURA" stands for the sample file's full path and is replaced only where it is a
  // whole argument. The replacement is made in a copy, because the parameter is constant.
  for (std::string& a : args)
    if (a == "JURA") a = kJura;
  EXPECT_EQ(run(args), 1) << out_.str();
  // The comparison is of the whole text, so an extra line fails the case too; run() has already
  // taken out the warning about degree ranges.
  EXPECT_EQ(err_.str(), GetParam().err);
  EXPECT_FALSE(fs::exists("grid_idw.grx"));
  EXPECT_FALSE(fs::exists("grid_ok_est.grx"));
}

// The part of the message that four commands share. Each case adds its own command in front and
// the line break behind.
constexpr const char* kBlank =
    "blank.csv: line 4, column 3: the z of this sample is blank; every estimation sample needs finite x, y "
    "and z";

// The value 1e308 is finite but its square is not, while the limit 1e150 squares to 1e300, which a
// double still holds. /dev/zero has no end, so a tool that read it before checking the kind of
// file would never finish. In the validate cases the first file is good and the second is at
// fault. The s suffix makes a std::string, since two character pointers cannot be added to join
// the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedInput,
    ::testing::Values(
        InputCase{"stats of inf",
                  {"stats", "inf.csv"},
                  "tarvolin-batch stats: inf.csv: line 3, column 3: 'inf' is not a finite number\n"},
        InputCase{
            "variogram of 1e308",
            {"variogram", "big.csv"},
            "tarvolin-batch variogram: big.csv: line 3, column 1: '1e308' is too large: values must lie "
            "between -1e150 and 1e150\n"},
        InputCase{"stats of a device",
                  {"stats", "/dev/zero"},
                  "tarvolin-batch stats: /dev/zero is not a regular file: it is a character device\n"},
        InputCase{"stats of a directory",
                  {"stats", "."},
                  "tarvolin-batch stats: . is not a regular file: it is a directory\n"},
        InputCase{"idw with a blank z", {"idw", "blank.csv"}, "tarvolin-batch idw: "s + kBlank + "\n"},
        InputCase{"krige with a blank z", {"krige", "blank.csv"}, "tarvolin-batch krige: "s + kBlank + "\n"},
        InputCase{"validate with a blank z",
                  {"validate", "JURA", "blank.csv"},
                  "tarvolin-batch validate: "s + kBlank + "\n"},
        InputCase{"crossvalidate with a blank z",
                  {"crossvalidate", "blank.csv"},
                  "tarvolin-batch crossvalidate: "s + kBlank + "\n"},
        InputCase{
            "idw without samples", {"idw", "empty.csv"}, "tarvolin-batch idw: empty.csv holds no samples\n"},
        InputCase{"krige without samples",
                  {"krige", "empty.csv"},
                  "tarvolin-batch krige: empty.csv holds no samples\n"},
        InputCase{"idw of five columns",
                  {"idw", "five.csv"},
                  "tarvolin-batch idw: Wrong number of columns of the input csv file\n"},
        InputCase{"krige of five columns",
                  {"krige", "five.csv"},
                  "tarvolin-batch krige: Wrong number of columns of the input csv file\n"},
        InputCase{"validate against five columns",
                  {"validate", "JURA", "five.csv"},
                  "tarvolin-batch validate: Wrong number of columns of the input csv file\n"},
        InputCase{"crossvalidate of five columns",
                  {"crossvalidate", "five.csv"},
                  "tarvolin-batch crossvalidate: Wrong number of columns of the input csv file\n"},
        InputCase{"lags nan",
                  {"variogram", "JURA", "--lags", "nan"},
                  "tarvolin-batch variogram: --lags: 'nan' is not a number\n"},
        InputCase{"increment nan",
                  {"variogram", "JURA", "--increment", "NaN"},
                  "tarvolin-batch variogram: --increment: 'NaN' is not a number\n"},
        InputCase{"range nan",
                  {"map", "JURA", "--range", "nan"},
                  "tarvolin-batch map: --range: 'nan' is not a number\n"},
        InputCase{"resolution 1e-300",
                  {"idw", "JURA", "--resx", "1e-300"},
                  "tarvolin-batch idw: The grid of 4.29e+300 x 170 cells is too large\n"},
        InputCase{"factor beyond distances",
                  {"krige", "JURA", "--factor", "1e300"},
                  "tarvolin-batch krige: The anisotropy factor 1e+300 and azimuth 0 take the samples too far "
                  "apart for their distances to be computed (sample 0000): check the Factor and the Azimuth "
                  "Angle\n"}),
    testing::NamedByWhat());

using Batch = testing::BatchRun;

TEST_F(Batch, CrLineEndsReadAsLfLineEnds) {
  writeInputs(dir_);
  ASSERT_EQ(run({"stats", "lf.csv"}), 0) << err_.str();
  // Copied because the next run clears out_.
  const std::string lf = out_.str();
  ASSERT_EQ(run({"stats", "cr.csv"}), 0) << err_.str();
  // The first line names the file and must differ, so it is replaced; everything from the first
  // line break on must be equal.
  EXPECT_EQ(out_.str(), fmt::format("Sample File: cr.csv{}", lf.substr(lf.find('\n'))));
  // Equal outputs alone would also pass if both files were misread in the same way, so the number
  // of samples is checked as well.
  EXPECT_NE(out_.str().find("Number of Samples:    4"), std::string::npos);
}

// The upper end of the span is used without a note, and a value beyond it must give the very same
// results plus the note. Minus infinity counts as a number and is moved to the lower end, unlike
// nan, which the damaged input cases expect to be refused.
TEST_F(Batch, AnOptionBeyondTheSliderIsClampedWithANote) {
  ASSERT_EQ(run({"variogram", kJura, "--lags", "100"}), 0);
  const std::string at100 = out_.str();
  EXPECT_EQ(err_.str(), "");
  ASSERT_EQ(run({"variogram", kJura, "--lags", "1000"}), 0);
  EXPECT_EQ(out_.str(), at100);
  EXPECT_EQ(err_.str(),
            "tarvolin-batch variogram: --lags 1000 is outside the slider's span 4 to 100: 100 is used\n");
  ASSERT_EQ(run({"variogram", kJura, "--lags", "-inf"}), 0);
  EXPECT_EQ(err_.str(),
            "tarvolin-batch variogram: --lags -inf is outside the slider's span 4 to 100: 4 is used\n");
}

// Every file a command writes, with the disk full or a rename failing: status 1, a message
// naming the file and the reason, and the previous files as they were.
struct WriteCase {
  const char* what;
  // Holds the operation and its options without the sample file, which the test inserts.
  std::vector<std::string> args;
  std::vector<const char*> files;  // written by the command, all named when they fail
};

// One fault to inject, with the system's error text that the message must then contain.
struct FaultCase {
  const char* what;
  FileFaults faults;
  const char* reason;
};

FileFaults diskFull() {
  FileFaults f;
  f.writableBytes = 10;
  return f;
}
FileFaults renameFails() {
  FileFaults f;
  f.failingRename = 1;
  f.renameFailures = 2;
  return f;
}

class FailedFileWrite : public testing::BatchRun,
                        public ::testing::WithParamInterface<std::tuple<WriteCase, FaultCase>> {};

TEST_P(FailedFileWrite, EndsWithStatusOneAndKeepsThePreviousFiles) {
  const auto& [command, fault] = GetParam();
  writeInputs(dir_);
  // Each output exists beforehand with a text naming it, so a file that was lost, overwritten or
  // swapped with another would show in the comparison.
  for (const char* f : command.files) dir_.write(f, std::string("previous ") + f);
  std::vector<std::string> args = command.args;
  // The sample file goes right after the operation: {"map", "--range", "1"} becomes map, the file,
  // --range, 1.
  args.insert(args.begin() + 1, kJura);
  // Taken after the inputs and the previous outputs are written, so a difference can come only
  // from the command's run.
  const auto before = testing::directoryState();
  {
    // The faults' object lives only in this block, so it is gone before the checks look at the
    // directory.
    const testing::InjectedFaults injected(fault.faults);
    EXPECT_EQ(run(args), 1);
  }
  EXPECT_EQ(testing::directoryState(), before);
  // The kriging commands write two grids, and the message must name both even when the first
  // failure would be enough to stop.
  for (const char* f : command.files) {
    EXPECT_NE(err_.str().find(fmt::format("{} could not be", f)), std::string::npos) << err_.str();
  }
  EXPECT_NE(err_.str().find(fault.reason), std::string::npos) << err_.str();
}

// Six commands combined with two faults give twelve tests. Inverse distance with one point is
// listed separately because it writes a grid under another name, and kriging appears a second time
// to cover writing in bands of one row.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedFileWrite,
    ::testing::Combine(
        ::testing::Values(
            WriteCase{"variogram", {"variogram"}, {"pts_varexp.dat"}},
            WriteCase{"map", {"map", "--range", "1"}, {"pts_varexp.dat"}},
            WriteCase{"idw", {"idw", "--resx", "0.5", "--resy", "0.5"}, {"grid_idw.grx"}},
            WriteCase{
                "nearest", {"idw", "--npts", "1", "--resx", "0.5", "--resy", "0.5"}, {"grid_nears.grx"}},
            WriteCase{
                "krige", {"krige", "--resx", "0.5", "--resy", "0.5"}, {"grid_ok_std.grx", "grid_ok_est.grx"}},
            WriteCase{"krige in bands",
                      {"krige", "--resx", "0.5", "--resy", "0.5", "--neighbours", "8", "--band-rows", "1"},
                      {"grid_ok_std.grx", "grid_ok_est.grx"}}),
        ::testing::Values(FaultCase{"disk full", diskFull(), "No space left on device"},
                          FaultCase{"rename fails", renameFails(), "Input/output error"})),
    [](const auto& c) {
      // The name joins command and fault because test names must be unique and each command occurs
      // once per fault.
      return testing::caseName(std::string(std::get<0>(c.param).what) + " " + std::get<1>(c.param).what);
    });

// The results written through a descriptor: the tool's own standard output.
TEST_F(Batch, StandardOutputThatCannotBeWrittenEndsWithStatusOne) {
  // On Linux this device can be opened for writing, but each write to it fails for want of space.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  {
    // The status is 1 only if the failure shows before runBatch returns; an error met later, while
    // the buffer is destroyed, would go unnoticed. The block also ends the buffer's life before
    // its descriptor is closed.
    batch::DescriptorOutput buf(full);
    std::ostream out(&buf);
    EXPECT_EQ(batch::runBatch({"stats", kJura}, out, err_), 1);
  }
  ::close(full);
  // runBatch was called directly, so err_ is neither cleared nor filtered here as run() would do.
  EXPECT_EQ(err_.str(),
            "tarvolin-batch stats: standard output could not be written: No space left on device\n");

  // The same command through a descriptor that accepts the output must succeed and write exactly
  // what the string stream receives below.
  const int file = ::open("stats.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  {
    batch::DescriptorOutput buf(file);
    std::ostream out(&buf);
    EXPECT_EQ(batch::runBatch({"stats", kJura}, out, err_), 0);
  }
  ::close(file);
  ASSERT_EQ(run({"stats", kJura}), 0);
  EXPECT_EQ(testing::ScratchDir::read("stats.txt"), out_.str());

  // A stream without a buffer is in a failed state from the start, so status 1 is expected here
  // with no descriptor or system error involved.
  std::ostream broken(nullptr);
  EXPECT_EQ(batch::runBatch({"stats", kJura}, broken, err_), 1);
}

// The program itself, from a shell: a full disk and a closed standard output.
TEST_F(Batch, TheProgramExitsWithOneWhenItsOutputFails) {
  // The second redirection closes standard output altogether. The system's reason differs between
  // the two, so only the common start of the message is compared.
  for (const char* redirect : {"> /dev/full", ">&-"}) {
    const std::string command =
        fmt::format("'{}' stats '{}' {} 2> err.txt", TARVOLIN_BATCH_EXE, kJura, redirect);
    // std::system returns a wait status and not the exit code, so it has to be unpacked: an exit
    // code of 1 arrives as 256 on Linux. A program ended by a signal fails the first check.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << redirect;
    EXPECT_EQ(WEXITSTATUS(status), 1) << redirect;
    EXPECT_NE(testing::ScratchDir::read("err.txt").find("standard output could not be written: "),
              std::string::npos)
        << redirect;
  }
  // The counterpart with a writable output: its success shows that the failures above come from
  // the redirection and not from the command or its paths.
  const std::string ok = fmt::format("'{}' stats '{}' > out.txt", TARVOLIN_BATCH_EXE, kJura);
  EXPECT_EQ(std::system(ok.c_str()), 0);
}

}  // namespace
}  // namespace tarvolin
