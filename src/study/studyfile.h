#pragma once
// A study file: every setting of a study, in the batch tool's terms, as one value, and its JSON
// form. The settings are the batch options' texts under the options' names (a repeatable option
// keeps every text, in order; a flag is a name without a value), the sample and validation
// files, the model file's text, and the window's controls that have no batch option (under
// names of their own). Texts are kept as the controls and options show them, so that a study
// read back sets every control exactly.
//
// {
//   "format": "tarvolin-study", "version": 1,
//   "samples": "meuse.csv",                       relative to the study file when below it
//   "validation": "meuse_val.csv",                 optional, the same rule
//   "options": {"lags": "15", "drift": ["dem.tif"], "anisotropy": true, ...},
//   "model": "the model file's text",              optional
//   "window": {"structures": "2", ...}             optional
// }
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvolin {

inline constexpr int kStudyFormatVersion = 1;

struct StudySettings {
  std::string samples;     // as it is read from the working directory (absolute or relative)
  std::string validation;  // empty: none
  std::map<std::string, std::vector<std::string>> options;  // batch option name -> its texts
  std::set<std::string> flags;                              // batch flags given (anisotropy, save)
  std::optional<std::string> modelText;                     // the model file's text; none: no model
  std::map<std::string, std::string> window;                // controls without a batch option

  // The option's last text, if given.
  std::optional<std::string> option(const std::string& name) const;
  // Sets the option to one text (replacing what it had).
  void setOption(const std::string& name, const std::string& text);

  bool operator==(const StudySettings&) const = default;
};

// The options that name files, whose paths are stored as the sample file's is.
const std::vector<std::string>& studyPathOptions();

// `path` as a study file at `studyPath` stores it: relative to the study file's folder when it
// lies below it, else absolute (both without "." and ".." steps).
std::string storedStudyPath(const std::string& path, const std::string& studyPath);
// A stored path as read from the working directory: a relative one is taken from the study
// file's folder (and stays as it is when the study file names no folder).
std::string resolvedStudyPath(const std::string& stored, const std::string& studyPath);

// The JSON text of a study saved at `studyPath` (paths stored as above), two blanks indented,
// keys in a fixed order, ending with a line break.
std::string studyJson(const StudySettings& s, const std::string& studyPath);
// Reads the JSON text of a study file at `studyPath` (its paths resolved as above). Throws
// FileError naming the field for a damaged file, a missing or wrong field, or a version newer
// than kStudyFormatVersion.
StudySettings parseStudyJson(const std::string& text, const std::string& studyPath);

// Reads and writes the study file (writing through writeFileReplacing).
StudySettings readStudyFile(const std::string& path);
void writeStudyFile(const std::string& path, const StudySettings& s);

}  // namespace tarvolin
