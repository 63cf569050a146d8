// The study file: its JSON form read back to the same settings, the paths stored relative to
// the study file below it, and the refusals of damaged and newer files naming the field.
#include "study/studyfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/errors.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

// Settings built here make a round trip: writeStudyFile puts them on disk as JSON and
// readStudyFile must return an equal value. The path rules behind that trip are also checked alone
// through storedStudyPath and resolvedStudyPath, and parseStudyJson gets damaged text directly,
// with no file involved. Paths in the settings are relative to the working directory, while those
// in the JSON are relative to the study file's folder.
StudySettings sample() {
  StudySettings s;
  s.samples = "data/meuse.csv";
  s.validation = "data/meuse_val.csv";
  // Each option holds a list of texts, so numbers stay text and exceed can carry two values. Both
  // drift and mask hold paths, one relative and one absolute.
  s.options = {{"lags", {"15"}},       {"increment", {"120.5"}},   {"type", {"Traditional"}},
               {"drift", {"dem.tif"}}, {"exceed", {"200", "400"}}, {"mask", {"/elsewhere/mask.gpkg"}},
               {"azimuth", {"30.0"}}};
  s.flags = {"anisotropy"};
  // The newlines, quotes and backslash must be escaped in JSON, so equality after reading also
  // proves the escaping.
  s.modelText = "Model: Spherical\nline two \"quoted\" \\ back\n";
  s.window = {{"structures", "2"}};
  return s;
}

TEST(StudyFile, ReadsBackWhatItWrites) {
  testing::ScratchDir dir;
  const StudySettings s = sample();
  writeStudyFile("study.json", s);
  EXPECT_EQ(readStudyFile("study.json"), s);
  // A study in a folder stores the paths relative to it and reads them back from the working
  // directory.
  fs::create_directories("sub");
  StudySettings below = s;
  // Only samples and drift move under sub. The validation path stays outside it, so the checks
  // below compare single fields, not the whole settings.
  below.samples = "sub/data/meuse.csv";
  below.options["drift"] = {"sub/dem.tif"};
  writeStudyFile("sub/study.json", below);
  const std::string json = testing::ScratchDir::read("sub/study.json");
  EXPECT_NE(json.find("\"samples\": \"data/meuse.csv\""), std::string::npos) << json;
  // The quotes in the searched text matter: without them an unshortened "sub/dem.tif" would match
  // too.
  EXPECT_NE(json.find("\"dem.tif\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"/elsewhere/mask.gpkg\""), std::string::npos) << json;
  EXPECT_EQ(readStudyFile("sub/study.json").samples, "sub/data/meuse.csv");
  EXPECT_EQ(readStudyFile("sub/study.json").options.at("drift"), std::vector<std::string>{"sub/dem.tif"});
}

TEST(StudyFile, StoresPathsBelowTheStudyRelativeElseAbsolute) {
  testing::ScratchDir dir;
  const std::string here = fs::current_path().lexically_normal().generic_string();
  EXPECT_EQ(storedStudyPath("a/b.csv", "study.json"), "a/b.csv");
  EXPECT_EQ(storedStudyPath("a/./b.csv", "a/study.json"), "b.csv");
  // A file outside the study's folder is stored absolute, not as "../b.csv".
  EXPECT_EQ(storedStudyPath("b.csv", "a/study.json"), here + "/b.csv");
  EXPECT_EQ(storedStudyPath(here + "/a/b.csv", "a/study.json"), "b.csv");
  EXPECT_EQ(resolvedStudyPath("b.csv", "study.json"), "b.csv");
  EXPECT_EQ(resolvedStudyPath("b.csv", "a/study.json"), "a/b.csv");
  EXPECT_EQ(resolvedStudyPath("/x/b.csv", "a/study.json"), "/x/b.csv");
}

TEST(StudyFile, RefusesDamagedAndNewerFilesNamingTheField) {
  // Only the truncation case uses this text: cut in half, the outer object never closes, so it
  // can't parse.
  const std::string good = studyJson(sample(), "s.json");
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", "not JSON (line 1"},
      {good.substr(0, good.size() / 2), "not JSON"},
      {"[1, 2]", "not a JSON object"},
      {R"({"version": 1, "samples": "a.csv", "options": {}})", "\"format\" is missing"},
      {R"({"format": "other", "version": 1, "samples": "a.csv", "options": {}})", "\"format\" is not"},
      {R"({"format": "tarvolin-study", "samples": "a.csv", "options": {}})", "\"version\" is missing"},
      {R"({"format": "tarvolin-study", "version": "1", "samples": "a.csv", "options": {}})",
       "\"version\" is not"},
      {R"({"format": "tarvolin-study", "version": 2, "samples": "a.csv", "options": {}})",
       "\"version\" is 2"},
      {R"({"format": "tarvolin-study", "version": 1, "options": {}})", "\"samples\" is missing"},
      {R"({"format": "tarvolin-study", "version": 1, "samples": 3, "options": {}})",
       "\"samples\" is not a text"},
      {R"({"format": "tarvolin-study", "version": 1, "samples": "a.csv"})", "\"options\" is missing"},
      {R"({"format": "tarvolin-study", "version": 1, "samples": "a.csv", "options": {"lags": 15}})",
       "\"options.lags\" is not a text"},
      {R"({"format": "tarvolin-study", "version": 1, "samples": "a.csv", "options": {"--lags": "1"}})",
       "\"options.--lags\" is not an option's name"},
      {R"({"format": "tarvolin-study", "version": 1, "samples": "a.csv", "options": {}, "model": 1})",
       "\"model\" is not a text"},
  };
  // Apart from the unparsable texts and the array, each case breaks one field, so the message can
  // be tied to that field.
  for (const auto& c : cases) {
    try {
      parseStudyJson(c.text, "s.json");
      // Records the failure and lets the remaining cases run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      // The name passed to parseStudyJson must reach the message, even though the text didn't come
      // from a file.
      EXPECT_NE(std::string(e.what()).find("s.json"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarvolin
