// The model file's line for a trend: written only for a trend other than None, after the
// transform's line when both are present, read back in one- and several-structure files, kept
// by the edit dialog's save, and refused when it names no trend.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "model/modelfile.h"
#include "platform/errors.h"
#include "structure/semivariogram.h"

namespace tarvolin {
namespace {

// Only the transform and the trend differ between calls; the rest comes from the same initial
// controls. Two texts written for one model can therefore differ only through these two settings.
ExperimentalParams params(TransformKind transform, TrendKind trend) {
  ExperimentalParams e = experimentalParams(initialVariogramControls(1000, 12.5));
  e.transform = transform;
  e.trend = trend;
  return e;
}

const ModelSliders kOne{"Spherical", {0.05, false}, {0.6, false}, {900, true}};
// The Exponential structure sits in the further list, so this model checks that the trend line
// still comes after the last structure's lines and is not read as part of them.
const ModelSliders kTwo{
    "Spherical", {0.05, false}, {0.3, false},
    {300, true}, std::nullopt,  {StructureSliders{"Exponential", {0.3, false}, {900, true}, std::nullopt}}};

TEST(TrendLine, WrittenLastAndReadBackAndKeptByTheEdit) {
  for (const ModelSliders& m : {kOne, kTwo})
    for (const auto& [transform, transformText] :
         {std::pair{TransformKind::None, ""}, {TransformKind::Log, "\n  Attribute Transform: Logarithmic"}}) {
      // This text is the baseline for the trends below. A missing trend line reads back as
      // TrendKind::None, not as an error.
      const std::string none = modelFileText(params(transform, TrendKind::None), m);
      EXPECT_EQ(none.find("Trend"), std::string::npos);
      EXPECT_EQ(parseFittedModel(none, "f").trend, TrendKind::None);
      EXPECT_EQ(trendLineOf(none), std::nullopt);
      for (const auto& [trend, line] : {std::pair{TrendKind::Linear, "\n  Trend: Linear"},
                                        {TrendKind::Quadratic, "\n  Trend: Quadratic"}}) {
        const std::string text = modelFileText(params(transform, trend), m);
        // The file without a trend (its transform line last), then the one line.
        EXPECT_EQ(text, none + line);
        EXPECT_NE(none.find(transformText), std::string::npos);
        const FittedModel f = parseFittedModel(text, "f");
        EXPECT_EQ(f.trend, trend);
        EXPECT_EQ(f.transform, transform);
        EXPECT_EQ(f.further.size(), m.further.size());
        // substr(1) drops the leading line break: trendLineOf gives the line with its two-space
        // indent but without the break.
        EXPECT_EQ(trendLineOf(text), std::string(line).substr(1));
        // The edit starts from the file's own texts and changes two of them. The trend is not set
        // here, so it can reach the saved text only from the old one, and it must still be the
        // last line.
        ModelTexts edit = parseModelSection(text, "f");
        edit.model = "Gaussian";
        edit.range = "700";
        const std::string edited = editedModelFileText(text, "f", edit);
        EXPECT_TRUE(edited.ends_with(line)) << edited;
        EXPECT_EQ(parseFittedModel(edited, "f").trend, trend);
        EXPECT_EQ(parseFittedModel(edited, "f").name, "Gaussian");
      }
    }
}

TEST(TrendLine, RefusesAnUnknownTrend) {
  const std::string text =
      modelFileText(params(TransformKind::None, TrendKind::None), kOne) + "\n  Trend: Cubic";
  try {
    parseFittedModel(text, "semivar_out.dat");
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("semivar_out.dat: line 19: 'Cubic' is not a trend"),
              std::string::npos)
        << e.what();
  }
}

TEST(TrendLine, Words) {
  // The counts are those of the terms of a polynomial in two coordinates, (d + 1)(d + 2) / 2 for
  // degree d: 1, 3 and 6 for degrees 0, 1 and 2.
  for (const auto& [kind, display, option, count] : {std::tuple{TrendKind::None, "None", "none", 1u},
                                                     {TrendKind::Linear, "Linear", "linear", 3u},
                                                     {TrendKind::Quadratic, "Quadratic", "quadratic", 6u}}) {
    EXPECT_EQ(trendDisplayName(kind), display);
    EXPECT_EQ(trendFromDisplayName(display), kind);
    EXPECT_EQ(trendFromOptionText(option), kind);
    EXPECT_EQ(trendFunctionCount(kind), count);
  }
  // Both lookups are case sensitive, so neither accepts the other's spelling.
  EXPECT_EQ(trendFromOptionText("Linear"), std::nullopt);
  EXPECT_EQ(trendFromDisplayName("linear"), std::nullopt);
}

}  // namespace
}  // namespace tarvolin
