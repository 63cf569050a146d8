// The model file with several structures and the Matern smoothness: the layout written, read
// back, accepted and refused; and the edit that keeps the lines it does not edit.
#include <gtest/gtest.h>

#include <string>

#include "model/modeledit.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "structure/semivariogram.h"

namespace tarvolin {
namespace {

ExperimentalParams controls() {
  VariogramControls c = initialVariogramControls(1000, 12.5);
  return experimentalParams(c);
}

// The first structure's fields come in the order model, nugget, contribution, range, smoothness,
// followed by the further structures. Those have no nugget, as a model has a single one, and the
// empty smoothness belongs to the Spherical structure.
const ModelSliders kNested{
    "Spherical",  {0.2, false},
    {0.8, false}, {35.0, true},
    std::nullopt, {StructureSliders{"Matern", {1.5, false}, {120.0, true}, Number{0.7, false}}}};

// The nugget line stands only in the first structure's block, and a Smoothness line only in the
// Matern's.
const char* kNestedSection =
    "  Number of Structures: 2\n"
    "  Mathematical Model: Spherical\n"
    "  Nugget Effect: 0.2\n"
    "  Contribution: 0.8\n"
    "  Distance Range: 35\n"
    "  Mathematical Model: Matern\n"
    "  Contribution: 1.5\n"
    "  Distance Range: 120\n"
    "  Smoothness: 0.7";

TEST(NestedModelFile, WrittenLayoutReadsBackAsTheSameModel) {
  const std::string text = modelFileText(controls(), kNested);
  ASSERT_NE(text.find(kNestedSection), std::string::npos);
  // The section must be the very end of the text, with no line break after the smoothness.
  EXPECT_EQ(text.substr(text.size() - std::string(kNestedSection).size()), kNestedSection);
  const FittedModel m = parseFittedModel(text, "f");
  // The Spherical structure has no Smoothness line, yet its smoothness reads as 0.5. Comparing
  // whole models depends on that value for the families without one.
  const VariogramModel want{0.2, {{ModelKind::Spherical, 0.8, 35, 0.5}, {ModelKind::Matern, 1.5, 120, 0.7}}};
  EXPECT_EQ(variogramOf(m), want);

  // One Matern structure: its smoothness line after the range, read by its label.
  ModelSliders one{"Matern", {0.0, false}, {2.0, false}, {10.0, true}, Number{2.5, false}};
  const std::string oneText = modelFileText(controls(), one);
  EXPECT_NE(oneText.find("  Number of Structures: 1\n"), std::string::npos);
  EXPECT_EQ(oneText.substr(oneText.find("  Distance Range")), "  Distance Range: 10\n  Smoothness: 2.5");
  EXPECT_EQ(parseFittedModel(oneText, "f").smoothness, 2.5);
  // Drops the last line, the smoothness. A Matern without it is refused, not given a default.
  std::string noSmoothness = oneText.substr(0, oneText.rfind('\n'));
  EXPECT_THROW(parseFittedModel(noSmoothness, "f"), FileError);
}

TEST(NestedModelFile, StrictLayoutAcceptedAndRefused) {
  const std::string text = modelFileText(controls(), kNested);
  // The structures line is line 14 of this file.
  struct Case {
    std::string from, to;  // the first occurrence of `from` replaced by `to`
    const char* error;     // nullptr: accepted
  };
  const Case cases[] = {
      {"", "", nullptr},
      {"  Smoothness: 0.7", "  Smoothness: 0.7\nanother line of a later version", nullptr},
      {"Matern", "MATERN", nullptr},
      {"Structures: 2", "Structures: 3", "f: line 23: the file ends where structure 3 of 3"},
      {"Structures: 2", "Structures: 4", "f: line 14: a model has 1 to 3 structures, not 4"},
      {"  Nugget Effect: 0.2\n", "", "f: line 16: 'Nugget Effect' expected for structure 1"},
      {"  Distance Range: 35\n  Mathematical", "  Distance Range: 35\n\n  Mathematical",
       "f: line 19: 'Mathematical Model' expected for structure 2"},
      {"  Contribution: 1.5", "  Contribution: 1.5 units", "f: line 20"},
      {"  Smoothness: 0.7", "",
       "f: line 22: the file ends where structure 2 of 2 needs its 'Smoothness' line"},
      {"Model: Matern", "Model: Cubic", "f: line 19: 'Cubic' is not a model family"},
      {"Range: 120", "Range: far", "f: line 21"},
      {"  Mathematical Model: Spherical\n  Nugget",
       "  Mathematical Model: Spherical\n  Contribution: 1\n  Nugget",
       "f: line 16: 'Nugget Effect' expected"},
  };
  for (const Case& c : cases) {
    std::string t = text;
    if (!c.from.empty()) t.replace(t.find(c.from), c.from.size(), c.to);
    if (!c.error) {
      EXPECT_NO_THROW(parseFittedModel(t, "f")) << c.to;
      // An accepted text must not go on to the block below, which reports a failure when nothing
      // is thrown.
      continue;
    }
    try {
      parseFittedModel(t, "f");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const Error& e) {
      // Searching backwards from position 0 can match only at the start, so the message must begin
      // with the expected text and may go on after it.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
  // A one-structure file keeps the label reading of hand-edited files: any order, any line.
  std::string one =
      modelFileText(controls(), ModelSliders{"Gaussian", {0.2, false}, {0.8, false}, {35.0, true}});
  const std::string nuggetLine = "  Nugget Effect: 0.2\n";
  one.replace(one.find(nuggetLine), nuggetLine.size(), "");
  one += "\n  Nugget Effect: 0.4";
  EXPECT_EQ(parseFittedModel(one, "f").nugget, 0.4);
}

TEST(NestedModelFile, EditRewritesEveryStructureAndKeepsEveryOtherLine) {
  const std::string before = modelFileText(controls(), kNested);
  const std::string text = before + "\n  A later line: 3\n";
  const ModelSection s = parseModelSection(text, "f");
  EXPECT_EQ(s.model, "Spherical");
  EXPECT_EQ(s.range, "35");
  EXPECT_EQ(s.contribution, "0.8");
  // Empty because the first structure is Spherical; the file's only smoothness belongs to the
  // second.
  EXPECT_FALSE(s.smoothness);
  ASSERT_EQ(s.further.size(), 1u);
  EXPECT_EQ(s.further[0].model, "Matern");
  EXPECT_EQ(s.further[0].smoothness, "0.7");

  // The same texts give the same file; new values and families rewrite the section in layout
  // (a Smoothness line appears and goes with the Matern family), and the later line stays.
  EXPECT_EQ(editedModelFileText(text, "f", s), text);
  ModelTexts edit = s;
  edit.model = "Matern";
  edit.smoothness = "1.5";
  edit.nugget = "0.1";
  // A further structure's texts run model, contribution, range, smoothness. The Smoothness line
  // thus leaves structure 2 as it becomes Exponential and appears in structure 1, which becomes
  // Matern.
  edit.further[0] = {"Exponential", "0.9", "40", std::nullopt};
  const std::string edited = editedModelFileText(text, "f", edit);
  // Everything before the first model line, the structures line included, must come through the
  // edit unchanged.
  const std::string head = before.substr(0, before.find("  Mathematical Model:"));
  EXPECT_EQ(edited, head +
                        "  Mathematical Model: Matern\n  Nugget Effect: 0.1\n  Contribution: 0.8\n"
                        "  Distance Range: 35\n  Smoothness: 1.5\n  Mathematical Model: Exponential\n"
                        "  Contribution: 0.9\n  Distance Range: 40\n  A later line: 3\n");
  const VariogramModel m = *variogramOf(parseFittedModel(edited, "f"));
  EXPECT_EQ(
      m, (VariogramModel{0.1, {{ModelKind::Matern, 0.8, 35, 1.5}, {ModelKind::Exponential, 0.9, 40, 0.5}}}));

  // The number of structures is the panel's to change, not the edit's.
  edit.further.clear();
  EXPECT_THROW(editedModelFileText(text, "f", edit), FileError);
  // A broken layout is named when the dialog opens.
  std::string broken = text;
  // The 19 characters are the length of the text being replaced. The number stays readable, so it
  // is the wrong label that gets the file refused.
  broken.replace(broken.find("  Contribution: 1.5"), 19, "  Range: 1.5");
  EXPECT_THROW(parseModelSection(broken, "f"), FileError);
}

TEST(NestedModelFile, OneStructureEditGivesAMaternItsSmoothnessLine) {
  const std::string text =
      modelFileText(controls(), ModelSliders{"Gaussian", {0.2, false}, {0.8, false}, {35.0, true}});
  // The Gaussian file has no Smoothness line to change, so the edit has to add one after the
  // range.
  const std::string edited = editedModelFileText(text, "f", ModelTexts{"Matern", "0.2", "0.8", "30", "2"});
  EXPECT_NE(edited.find("  Distance Range: 30\n  Smoothness: 2"), std::string::npos);
  EXPECT_EQ(parseFittedModel(edited, "f").smoothness, 2.0);
  // Its Smoothness line is edited in place after that; another family leaves it as it is.
  const std::string again = editedModelFileText(edited, "f", ModelTexts{"Matern", "0.2", "0.8", "30", "3"});
  // Replaces 13 characters, the length of "Smoothness: 2", so apart from that value the two files
  // must be equal.
  EXPECT_EQ(again, std::string(edited).replace(edited.find("Smoothness: 2"), 13, "Smoothness: 3"));
  // No smoothness text is given here, and the line already in the file stays with its value 2.
  EXPECT_EQ(
      editedModelFileText(edited, "f", ModelTexts{"Matern", "0.2", "0.8", "30"}).find("Smoothness: 2") !=
          std::string::npos,
      true);
}

// Each case changes one valid two-structure edit and expects a message that names the structure
// and the field. The nugget's message names no structure, because it belongs to the whole model. A
// contribution of 0 is allowed by itself, but the nugget and all contributions together may not
// add up to 0.
TEST(ModelEdit, EveryStructuresFieldsAreChecked) {
  ModelTexts nested{"Spherical", "0.2", "0.8", "35", std::nullopt, {{"Matern", "1.5", "120", "0.7"}}};
  EXPECT_EQ(
      checkModelEdit(nested),
      (VariogramModel{0.2, {{ModelKind::Spherical, 0.8, 35, 0.5}, {ModelKind::Matern, 1.5, 120, 0.7}}}));
  struct Case {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(ModelTexts&);
    const char* message;
  };
  const Case cases[] = {
      {[](ModelTexts& m) { m.further[0].model = "All"; }, "Structure 2: Model: 'All' is not a model"},
      {[](ModelTexts& m) { m.further[0].range = "0"; }, "Structure 2: Distance Range: 0 must be above 0."},
      {[](ModelTexts& m) { m.further[0].contribution = "x"; },
       "Structure 2: Contribution: 'x' is not a number"},
      {[](ModelTexts& m) { m.further[0].smoothness = "20"; },
       "Structure 2: Smoothness: 20 lies outside 0.05 to 10."},
      {[](ModelTexts& m) { m.further[0].smoothness.reset(); },
       "Structure 2: Smoothness: a Matern model needs"},
      {[](ModelTexts& m) { m.contribution = "-1"; }, "Structure 1: Contribution: -1 is below 0."},
      {[](ModelTexts& m) { m.nugget = "-1"; }, "Nugget Effect: -1 is below 0."},
      {[](ModelTexts& m) { m.nugget = m.contribution = m.further[0].contribution = "0"; },
       "Nugget Effect and Contributions: their sum"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one change does not carry over into the next.
    ModelTexts m = nested;
    c.change(m);
    try {
      checkModelEdit(m);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  // One structure: the field names as they always were; a smoothness only for a Matern.
  EXPECT_NO_THROW(checkModelEdit(ModelTexts{"Gaussian", "0", "1", "10", "junk"}));
  // For a Matern the text counts, and 0 lies below the lower limit of 0.05.
  EXPECT_THROW(checkModelEdit(ModelTexts{"Matern", "0", "1", "10", "0"}), SettingsError);
}

}  // namespace
}  // namespace tarvolin
