// The model file's last line for a transform: written only for a transform other than None,
// read back wherever it stands in one- and several-structure files, kept by the edit dialog's
// save, and refused when it names no transform.
#include <gtest/gtest.h>

#include <string>

#include "model/modelfile.h"
#include "platform/errors.h"
#include "structure/semivariogram.h"

namespace tarvolin {
namespace {

ExperimentalParams params(TransformKind t) {
  VariogramControls c = initialVariogramControls(1000, 12.5);
  c.transform = t;
  return experimentalParams(c);
}

const ModelSliders kOne{"Spherical", {0.05, false}, {0.6, false}, {900, true}};
const ModelSliders kTwo{
    "Spherical", {0.05, false}, {0.3, false},
    {300, true}, std::nullopt,  {StructureSliders{"Exponential", {0.3, false}, {900, true}, std::nullopt}}};

TEST(TransformLine, WrittenLastAndReadBack) {
  for (const ModelSliders& m : {kOne, kTwo}) {
    const std::string none = modelFileText(params(TransformKind::None), m);
    EXPECT_EQ(none.find("Attribute Transform"), std::string::npos);
    EXPECT_EQ(parseFittedModel(none, "f").transform, TransformKind::None);
    for (const auto& [t, line] : {std::pair{TransformKind::Log, "\n  Attribute Transform: Logarithmic"},
                                  {TransformKind::NormalScore, "\n  Attribute Transform: Normal Score"}}) {
      const std::string text = modelFileText(params(t), m);
      // The file without a transform, then the one line, without a line break after it.
      EXPECT_EQ(text, none + line);
      const FittedModel f = parseFittedModel(text, "f");
      EXPECT_EQ(f.transform, t);
      EXPECT_EQ(f.further.size(), m.further.size());
      EXPECT_EQ(f.range, 300 + 600 * (m.further.empty() ? 1 : 0));
      EXPECT_EQ(f.type, "Traditional");
      // The edit dialog's save changes the model lines and keeps the transform's.
      ModelTexts edit = parseModelSection(text, "f");
      edit.model = "Gaussian";
      edit.range = "700";
      const std::string edited = editedModelFileText(text, "f", edit);
      EXPECT_NE(edited.find(line), std::string::npos);
      EXPECT_EQ(parseFittedModel(edited, "f").transform, t);
    }
  }
}

TEST(TransformLine, RefusesAnUnknownTransform) {
  const std::string text =
      modelFileText(params(TransformKind::None), kOne) + "\n  Attribute Transform: Square";
  try {
    parseFittedModel(text, "semivar_out.dat");
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("semivar_out.dat: line 19: 'Square' is not a transform"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tarvolin
