/*
 * Checks that the text of a fitted model's file and the model read from it agree, first in memory
 * and then on disk. The in-memory tests build a text with modelFileText or start from kPlain,
 * damage or re-wrap it, and pass it to parseFittedModel, parseModelSection and
 * editedModelFileText. The on-disk tests share a fixture that supplies a scratch directory, where
 * they save, edit and count files. One model, kModel, runs through the file, so its numbers 0.2,
 * 0.8 and 35 recur in the expectations.
 */
#include "model/modelfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/files.h"
#include "structure/semivariogram.h"
#include "structure/transform.h"
#include "support/file_faults.h"
#include "support/scratch_dir.h"

using namespace tarvolin;
namespace fs = std::filesystem;

namespace {

// The parameters as the controls of samples 1000 across report them (increment up to 50: one
// decimal shown), with cutoff 12.5 for the indicator types.
ExperimentalParams controls(const std::string& type) {
  VariogramControls c = initialVariogramControls(1000, 12.5);
  c.type = type;
  c.cutoff = "12.5";
  return experimentalParams(c);
}

// The flag beside each number says whether it is written as a whole number: 35.0 with true comes
// out as "35", 0.2 with false as "0.2".
const ModelSliders kModel{"Gaussian", {0.2, false}, {0.8, false}, {35.0, true}};

const char* kPlain =
    "Semivariogram Information\n\n\nExperimental Semivariogram\n"
    "  Type: Traditional\n"
    "  Number of Lags: 10\n"
    "  Distance Increment: 25.0\n"
    "  Distance Tolerance: 12.0\n"
    "  Angle Direction: 0.0\n"
    "  Angle Tolerance: 90.0\n"
    "  Angle Bandwidth: 1000000\n"
    "\nFitted Conceptual Semivariogram\n"
    "  Number of Structures: 1\n"
    "  Mathematical Model: Gaussian\n"
    "  Nugget Effect: 0.2\n"
    "  Contribution: 0.8\n"
    "  Distance Range: 35";

std::string slurp(const fs::path& p) { return tarvolin::testing::ScratchDir::read(p.string()); }

}  // namespace

TEST(ModelFile, TextWithAndWithoutTheCutoffLineReadsBackTheSameModel) {
  const std::string plain = modelFileText(controls(kTypeTraditional), kModel);
  EXPECT_EQ(plain, kPlain);
  const std::string indicator = modelFileText(controls(kTypeIndicatorCategorical), kModel);
  // kPlain has 17 line breaks, and the cutoff line adds one.
  EXPECT_EQ(std::count(indicator.begin(), indicator.end(), '\n'), 18);
  EXPECT_NE(indicator.find("  Type: Indicator Categorical\n  Cutoff Value: 12.5\n"), std::string::npos);
  // The type is matched by its exact spelling: a small c in "categorical" is enough to leave the
  // cutoff line out.
  EXPECT_EQ(modelFileText(controls("Indicator categorical"), kModel).find("Cutoff"), std::string::npos);

  // The cutoff line moves the model section down by one line, so the reader has to find it at
  // either position.
  for (const std::string& text : {plain, indicator}) {
    const FittedModel m = parseFittedModel(text, "semivar_out.dat");
    EXPECT_EQ(m.name, "Gaussian");
    // The sill is the total, nugget included, not the contribution alone.
    EXPECT_EQ(m.sill, 0.8 + 0.2);
    EXPECT_EQ(m.range, 35.0);
    EXPECT_EQ(m.nugget, 0.2);
  }
}

TEST(ModelFile, ReaderRules) {
  std::string crlf, cr;
  for (char ch : std::string(kPlain)) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  EXPECT_EQ(parseFittedModel(crlf + "\r\n", "f").name, "Gaussian");
  for (const std::string& text : {cr, cr + "\r"}) {
    const FittedModel m = parseFittedModel(text, "f");
    EXPECT_EQ(m.name, "Gaussian");
    EXPECT_EQ(m.nugget, 0.2);
    EXPECT_EQ(m.range, 35.0);
    // The section holds the texts as they stand in the file, so the range is "35" here and 35.0 in
    // the fitted model.
    EXPECT_EQ(parseModelSection(text, "f").range, "35");
    // The edit keeps the lines up to the structures line as they are, CR line ends included.
    const std::string edited = editedModelFileText(text, "f", ModelTexts{"Spherical", "1", "2", "3"});
    EXPECT_EQ(edited.substr(0, edited.find("  Mathematical")), cr.substr(0, cr.find("  Mathematical")));
    EXPECT_EQ(parseFittedModel(edited, "f").name, "Spherical");
  }
  // A line of 5 characters or fewer, its CR counted as its line break, ends the model section.
  std::string shortLine = cr;
  // The short line stands just before the range line, so the section ends without a range and the
  // read fails.
  shortLine.insert(shortLine.find("  Distance Range"), "abcd\r");
  EXPECT_THROW(parseFittedModel(shortLine, "f"), FileError);
  // A label occurring twice: the later line wins.
  EXPECT_EQ(parseFittedModel(std::string(kPlain) + "\n  Nugget Effect: 0.5", "f").nugget, 0.5);
  // The experimental distance lines lie before line 15 and are never taken for the range.
  EXPECT_EQ(parseFittedModel(kPlain, "f").range, 35.0);
  std::string noRange(kPlain);
  // Cuts the last line together with the line break before it. A missing line gives a FileError,
  // while an unreadable number, as in the next case, gives a NumberError.
  noRange.resize(noRange.rfind('\n'));
  EXPECT_THROW(parseFittedModel(noRange, "f"), FileError);
  std::string bad(kPlain);
  bad.replace(bad.find("0.8"), 3, "x.8");
  EXPECT_THROW(parseFittedModel(bad, "f"), NumberError);
  EXPECT_THROW(parseFittedModel("short", "f"), FileError);
  // A file that does not exist gives an empty result instead of an exception.
  EXPECT_FALSE(readFittedModelFile("/nonexistent/semivar_out.dat"));
}

class ModelFileOnDisk : public ::testing::Test {
 protected:
  tarvolin::testing::ScratchDir scratch_;
  // Must stay declared after scratch_: members are initialised in declaration order, so the
  // current path is taken once the scratch directory has been set up. The tests count the files in
  // dir_, so it has to start empty.
  const fs::path dir_ = fs::current_path();
};

TEST_F(ModelFileOnDisk, SaveReplacesAndAFailedSaveKeepsThePreviousFile) {
  const fs::path file = dir_ / kModelFileName;
  writeFileReplacing(file.string(), "first");
  writeFileReplacing(file.string(), kPlain);
  EXPECT_EQ(slurp(file), kPlain);
  // One entry means that the two saves left no temporary file beside the model file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // A temporary file that cannot be created fails the save and leaves the previous file as it was.
  {
    FileFaults faults;
    faults.failingCreate = 1;
    // The faults last as long as this object, so the block ends before the file is read again
    // below.
    const tarvolin::testing::InjectedFaults readOnly(faults);
    EXPECT_THROW(writeFileReplacing(file.string(), "second"), FileError);
  }
  EXPECT_EQ(slurp(file), kPlain);
}

TEST_F(ModelFileOnDisk, EditKeepsTheExperimentalLinesAndOneBackup) {
  const std::string original = modelFileText(controls(kTypeIndicatorContinuous), kModel);
  { std::ofstream(dir_ / kModelFileName, std::ios::binary) << original; }
  const ModelSection section = parseModelSection(original, "f");
  EXPECT_EQ(section.structuresLine, "  Number of Structures: 1");
  EXPECT_EQ(section.model, "Gaussian");
  EXPECT_EQ(section.range, "35");

  // The range "abc" is saved all the same: saving does not check the numbers, and the error comes
  // only when the file is read as a model.
  ASSERT_EQ(saveModelEdit(dir_.string(), ModelTexts{"Spherical", "1", "2", "abc"}), ModelEditResult::Saved);
  const std::string first = slurp(dir_ / kModelFileName);
  EXPECT_EQ(first.substr(0, original.find("  Mathematical")),
            original.substr(0, original.find("  Mathematical")));
  EXPECT_EQ(first.substr(original.find("  Mathematical")),
            "  Mathematical Model: Spherical\n  Nugget Effect: 1\n  Contribution: 2\n  Distance Range: abc");
  EXPECT_EQ(slurp(dir_ / kModelBackupName), original);
  EXPECT_THROW(readFittedModelFile((dir_ / kModelFileName).string()), NumberError);  // stored as typed

  ASSERT_EQ(saveModelEdit(dir_.string(), ModelTexts{"Exponential", "0", "3", "40"}), ModelEditResult::Saved);
  // The second save overwrites the backup, which now holds the result of the first edit and no
  // longer the original.
  EXPECT_EQ(slurp(dir_ / kModelBackupName), first);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // no temporary left
  EXPECT_EQ(readFittedModelFile((dir_ / kModelFileName).string())->name, "Exponential");

  // The backup is still there, but it does not stand in for a missing model file.
  fs::remove(dir_ / kModelFileName);
  EXPECT_EQ(saveModelEdit(dir_.string(), ModelTexts{"Spherical", "1", "2", "3"}),
            ModelEditResult::NoModelFile);
}
