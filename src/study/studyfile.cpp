/*
 * Turns a study's settings into JSON text and back, changing the base of paths on the way: writing
 * takes them relative to the study file's folder, reading brings them back to the working
 * directory. Reading checks each field it uses before storing it and throws at the first fault, so
 * a caller gets complete settings or none. Both directions ask the same list which options hold
 * paths, so a name added there is converted both ways.
 */
#include "study/studyfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/errors.h"
#include "platform/files.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "tarvolin-study";

// The failure of a damaged study, naming the file and the field.
[[noreturn]] void damaged(const std::string& studyPath, const std::string& what) {
  throw FileError(fmt::format("{} cannot be opened as a study: {}", studyPath, what));
}

// The returned reference points into `object`, so it holds only while the parsed document lives.
const Json& field(const Json& object, const char* name, const std::string& studyPath) {
  const auto it = object.find(name);
  if (it == object.end()) damaged(studyPath, fmt::format("the field \"{}\" is missing", name));
  return *it;
}

std::string text(const Json& value, const std::string& fieldName, const std::string& studyPath) {
  if (!value.is_string()) damaged(studyPath, fmt::format("the field \"{}\" is not a text", fieldName));
  return value.get<std::string>();
}

// The line and column of a byte offset (1-based, as editors count them).
std::pair<std::size_t, std::size_t> lineAndColumn(const std::string& textIn, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t k = 0; k < byte && k < textIn.size(); ++k) {
    if (textIn[k] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

bool isPathOption(const std::string& name) {
  const auto& names = studyPathOptions();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string> StudySettings::option(const std::string& name) const {
  const auto it = options.find(name);
  // An option present with no texts counts as not given; back() needs at least one.
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

void StudySettings::setOption(const std::string& name, const std::string& textIn) {
  options[name] = {textIn};
}

const std::vector<std::string>& studyPathOptions() {
  static const std::vector<std::string> names = {"mask", "drift"};
  return names;
}

std::string storedStudyPath(const std::string& path, const std::string& studyPath) {
  if (path.empty()) return path;
  std::error_code ec;
  // The normalising works on the text alone, so neither file has to exist and symbolic links are
  // not followed.
  const fs::path file = fs::absolute(path, ec).lexically_normal();
  const fs::path dir = fs::absolute(studyPath, ec).lexically_normal().parent_path();
  if (ec) return path;
  const fs::path rel = file.lexically_relative(dir);
  // For a study at /w/p/a.json, /w/p/d/m.csv is stored as d/m.csv, but /w/m.csv would become
  // ../m.csv and is stored absolute instead. The relative path is empty when the two have no
  // common root.
  if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
  return file.generic_string();
}

std::string resolvedStudyPath(const std::string& stored, const std::string& studyPath) {
  const fs::path p(stored);
  if (stored.empty() || p.is_absolute()) return stored;
  const fs::path dir = fs::path(studyPath).parent_path();
  if (dir.empty()) return stored;
  // With the study file p/a.json, a stored d/m.csv becomes p/d/m.csv.
  return (dir / p).lexically_normal().generic_string();
}

std::string studyJson(const StudySettings& s, const std::string& studyPath) {
  Json j;
  j["format"] = kFormat;
  j["version"] = kStudyFormatVersion;
  j["samples"] = storedStudyPath(s.samples, studyPath);
  if (!s.validation.empty()) j["validation"] = storedStudyPath(s.validation, studyPath);
  Json options = Json::object();
  for (const auto& [name, texts] : s.options) {
    Json values = Json::array();
    for (const std::string& t : texts)
      values.push_back(isPathOption(name) ? storedStudyPath(t, studyPath) : t);
    // A single text is stored as a plain string, except under these four names, which keep an
    // array even for one text. The reader accepts both forms, so the choice does not change what
    // is read back.
    if (values.size() == 1 && name != "drift" && name != "exceed" && name != "quantile" && name != "export")
      options[name] = values[0];
    else
      options[name] = values;
  }
  // Flags share the JSON object with the options; the reader tells them apart by the boolean
  // value.
  for (const std::string& f : s.flags) options[f] = true;
  j["options"] = options;
  // An empty model text is still written, because having no model is a different state from having
  // an empty one.
  if (s.modelText) j["model"] = *s.modelText;
  if (!s.window.empty()) {
    Json w = Json::object();
    for (const auto& [name, t] : s.window) w[name] = t;
    j["window"] = w;
  }
  return j.dump(2) + "\n";
}

StudySettings parseStudyJson(const std::string& textIn, const std::string& studyPath) {
  Json j;
  try {
    j = Json::parse(textIn);
  } catch (const Json::parse_error& e) {
    const auto [line, column] = lineAndColumn(textIn, e.byte == 0 ? 0 : e.byte - 1);
    damaged(studyPath, fmt::format("the text is not JSON (line {}, column {})", line, column));
  }
  if (!j.is_object()) damaged(studyPath, "the text is not a JSON object");
  // Checked before the version, so that some other JSON file is reported as not being a study.
  if (text(field(j, "format", studyPath), "format", studyPath) != kFormat)
    damaged(studyPath, fmt::format("the field \"format\" is not \"{}\"", kFormat));
  const Json& version = field(j, "version", studyPath);
  if (!version.is_number_integer() || version.get<long long>() < 1)
    damaged(studyPath, "the field \"version\" is not a whole number from 1 up");
  // Checked before the remaining fields, so that a newer layout is reported as newer and not as
  // damaged.
  if (version.get<long long>() > kStudyFormatVersion)
    damaged(studyPath,
            fmt::format("the field \"version\" is {}: it was written by a newer Tarvolin, which this "
                        "one (study version {}) cannot read",
                        version.get<long long>(), kStudyFormatVersion));
  StudySettings s;
  s.samples = resolvedStudyPath(text(field(j, "samples", studyPath), "samples", studyPath), studyPath);
  if (s.samples.empty()) damaged(studyPath, "the field \"samples\" is empty");
  if (j.contains("validation"))
    s.validation = resolvedStudyPath(text(j["validation"], "validation", studyPath), studyPath);
  const Json& options = field(j, "options", studyPath);
  if (!options.is_object()) damaged(studyPath, "the field \"options\" is not an object");
  for (const auto& [name, value] : options.items()) {
    const std::string fieldName = "options." + name;
    // These names follow "--" on a batch command line, where an "=" would end the name early.
    if (name.empty() || name.find('=') != std::string::npos || name.front() == '-')
      damaged(studyPath, fmt::format("the field \"{}\" is not an option's name", fieldName));
    if (value.is_boolean()) {
      // A false value is the same as leaving the flag out, and no text is stored for it.
      if (value.get<bool>()) s.flags.insert(name);
      continue;
    }
    std::vector<std::string> texts;
    if (value.is_array()) {
      for (const Json& v : value) texts.push_back(text(v, fieldName, studyPath));
    } else {
      texts.push_back(text(value, fieldName, studyPath));
    }
    if (isPathOption(name))
      for (std::string& t : texts) t = resolvedStudyPath(t, studyPath);
    s.options[name] = texts;
  }
  if (j.contains("model")) s.modelText = text(j["model"], "model", studyPath);
  if (j.contains("window")) {
    const Json& w = j["window"];
    if (!w.is_object()) damaged(studyPath, "the field \"window\" is not an object");
    for (const auto& [name, value] : w.items()) s.window[name] = text(value, "window." + name, studyPath);
  }
  return s;
}

StudySettings readStudyFile(const std::string& path) { return parseStudyJson(readFileText(path), path); }

void writeStudyFile(const std::string& path, const StudySettings& s) {
  // The whole text is built before the writer is called, so a failure while building it leaves the
  // existing file untouched.
  writeFileReplacing(path, studyJson(s, path));
}

}  // namespace tarvolin
