// The model file with several structures and the Matern smoothness: the layout written, read
// back, accepted and refused; and the edit that keeps the lines it does not edit.
#include <gtest/gtest.h>

#include <string>

#include "model/modelfile.h"
#include "platform/errors.h"
#include "structure/semivariogram.h"

namespace tarvolin {
namespace {

ExperimentalParams controls() {
  VariogramControls c = initialVariogramControls(1000, 12.5);
  return experimentalParams(c);
}

const ModelSliders kNested{
    "Spherical",  {0.2, false},
    {0.8, false}, {35.0, true},
    std::nullopt, {StructureSliders{"Matern", {1.5, false}, {120.0, true}, Number{0.7, false}}}};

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
  EXPECT_EQ(text.substr(text.size() - std::string(kNestedSection).size()), kNestedSection);
  const FittedModel m = parseFittedModel(text, "f");
  const VariogramModel want{0.2, {{ModelKind::Spherical, 0.8, 35, 0.5}, {ModelKind::Matern, 1.5, 120, 0.7}}};
  EXPECT_EQ(variogramOf(m), want);

  // One Matern structure: its smoothness line after the range, read by its label.
  ModelSliders one{"Matern", {0.0, false}, {2.0, false}, {10.0, true}, Number{2.5, false}};
  const std::string oneText = modelFileText(controls(), one);
  EXPECT_NE(oneText.find("  Number of Structures: 1\n"), std::string::npos);
  EXPECT_EQ(oneText.substr(oneText.find("  Distance Range")), "  Distance Range: 10\n  Smoothness: 2.5");
  EXPECT_EQ(parseFittedModel(oneText, "f").smoothness, 2.5);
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
      continue;
    }
    try {
      parseFittedModel(t, "f");
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const Error& e) {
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

TEST(NestedModelFile, EditChangesTheFirstStructureAndKeepsEveryOtherLine) {
  const std::string text = modelFileText(controls(), kNested) + "\n  A later line: 3\n";
  const ModelSection s = parseModelSection(text, "f");
  EXPECT_EQ(s.model, "Spherical");
  EXPECT_EQ(s.range, "35");
  EXPECT_EQ(s.contribution, "0.8");
  const std::string edited = editedModelFileText(text, "f", "Exponential", "0.1", "0.9", "40");
  std::string want = text;
  want.replace(want.find("Spherical"), 9, "Exponential");
  want.replace(want.find("0.2\n"), 3, "0.1");
  want.replace(want.find("0.8\n"), 3, "0.9");
  want.replace(want.find("35\n"), 2, "40");
  EXPECT_EQ(edited, want);
  EXPECT_EQ(variogramOf(parseFittedModel(edited, "f"))->structures.at(1).range, 120.0);
}

}  // namespace
}  // namespace tarvolin
