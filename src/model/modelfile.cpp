#include "model/modelfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "structure/transform.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStructuresLabel = "  Number of Structures:";

// The value field of a model line: the field after the label words, without carriage returns
// at its end (a line break read as CR LF, or stray ones before the next blank).
std::string field(const std::vector<std::string>& f, std::size_t k, const std::string& name, std::size_t lineNo) {
  if (f.size() <= k) throw FileError(fmt::format("{}: line {} has no value after its label", name, lineNo));
  std::string v = f[k];
  while (!v.empty() && v.back() == '\r') v.pop_back();
  return v;
}

}  // namespace

std::string modelFileText(const VariogramControls& c, const ModelSliders& m) {
  std::string out = "Semivariogram Information\n\n\nExperimental Semivariogram\n";
  out += "  Type: " + c.type + "\n";
  if (isIndicatorType(c.type)) out += "  Cutoff Value: " + c.cutoff + "\n";
  out += "  Number of Lags: " + shortest(c.nlags.read()) + "\n";
  out += "  Distance Increment: " + shortest(c.incr.read()) + "\n";
  out += "  Distance Tolerance: " + shortest(c.tol.read()) + "\n";
  out += "  Angle Direction: " + shortest(c.dirang.read()) + "\n";
  out += "  Angle Tolerance: " + shortest(c.tolang.read()) + "\n";
  out += "  Angle Bandwidth: " + shortest(c.bwang.read()) + "\n";
  out += "\nFitted Conceptual Semivariogram\n  Number of Structures: 1\n";
  out += "  Mathematical Model: " + m.model + "\n";
  out += "  Nugget Effect: " + shortest(m.nugget) + "\n";
  out += "  Contribution: " + shortest(m.contribution) + "\n";
  out += "  Distance Range: " + shortest(m.range);
  return out;
}

void writeFileReplacing(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  try {
    writeFileText(temp, text);
  } catch (const FileError&) {
    std::remove(temp.c_str());
    throw FileError(fmt::format("{} could not be written, the previous file is kept: {} could not be created",
                                path, temp));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(temp.c_str());
    throw FileError(fmt::format("{} could not be replaced: {}", path, std::strerror(err)));
  }
}

FittedModel parseFittedModel(std::string_view text, const std::string& name) {
  const std::vector<std::string> lines = splitLines(text);
  std::optional<std::string> model;
  std::optional<double> nugget, contribution, range;
  // Line 15 on; a line of 5 characters or fewer (line break included) ends the model section.
  for (std::size_t k = 14; k < lines.size(); ++k) {
    const bool last = k + 1 == lines.size() && !text.empty() && text.back() != '\n';
    if (lines[k].size() + (last ? 0 : 1) <= 5) break;
    const std::vector<std::string> f = splitAtBlanks(lines[k]);
    if (f.size() < 3) continue;
    const std::string where = fmt::format("{}: line {}", name, k + 1);
    if (f[2] == "Mathematical") model = field(f, 4, name, k + 1);
    else if (f[2] == "Nugget") nugget = toReal(field(f, 4, name, k + 1), where);
    else if (f[2] == "Contribution:") contribution = toReal(field(f, 3, name, k + 1), where);
    else if (f[2] == "Distance") range = toReal(field(f, 4, name, k + 1), where);
  }
  auto missing = [&](const char* label) {
    return FileError(fmt::format("{}: the model has no '{}' line (from line 15 on)", name, label));
  };
  if (!model) throw missing("Mathematical Model");
  if (!nugget) throw missing("Nugget Effect");
  if (!contribution) throw missing("Contribution");
  if (!range) throw missing("Distance Range");
  return FittedModel{*model, *contribution + *nugget, *range, *nugget};
}

std::optional<FittedModel> readFittedModelFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return parseFittedModel(readFileText(path), path);
}

ModelSection parseModelSection(std::string_view text, const std::string& name) {
  ModelSection s;
  bool haveStructures = false, haveModel = false, haveNugget = false, haveContribution = false, haveRange = false;
  const std::vector<std::string> lines = splitLines(text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const std::vector<std::string> f = splitAtBlanks(line);
    if (line.rfind(kStructuresLabel, 0) == 0) {
      s.structuresLine = line;
      haveStructures = true;
    } else if (!haveStructures || f.size() < 3) {
      continue;  // the model lines follow the structures line
    } else if (f[2] == "Mathematical") {
      s.model = field(f, 4, name, k + 1);
      haveModel = true;
    } else if (f[2] == "Nugget") {
      s.nugget = field(f, 4, name, k + 1);
      haveNugget = true;
    } else if (f[2] == "Contribution:") {
      s.contribution = field(f, 3, name, k + 1);
      haveContribution = true;
    } else if (f[2] == "Distance") {
      s.range = field(f, 4, name, k + 1);
      haveRange = true;
    }
  }
  if (!haveStructures) throw FileError(fmt::format("{}: no 'Number of Structures' line", name));
  if (!haveModel || !haveNugget || !haveContribution || !haveRange)
    throw FileError(fmt::format("{}: the model section lacks one of its four lines", name));
  return s;
}

std::string editedModelFileText(std::string_view oldText, const std::string& name, const std::string& model,
                                const std::string& nugget, const std::string& contribution,
                                const std::string& range) {
  std::string out;
  std::size_t pos = 0;
  bool found = false;
  while (pos < oldText.size() && !found) {
    std::size_t end = oldText.find('\n', pos);
    const std::size_t stop = end == std::string_view::npos ? oldText.size() : end + 1;
    const std::string_view line = oldText.substr(pos, stop - pos);
    out += line;
    found = line.substr(0, kStructuresLabel.size()) == kStructuresLabel;
    pos = stop;
  }
  if (!found) throw FileError(fmt::format("{}: no 'Number of Structures' line", name));
  if (out.back() != '\n') out += '\n';
  out += "  Mathematical Model: " + model + "\n";
  out += "  Nugget Effect: " + nugget + "\n";
  out += "  Contribution: " + contribution + "\n";
  out += "  Distance Range: " + range;
  return out;
}

ModelEditResult saveModelEdit(const std::string& dir, const std::string& model, const std::string& nugget,
                              const std::string& contribution, const std::string& range) {
  const fs::path base(dir.empty() ? "." : dir);
  const fs::path file = base / kModelFileName, temp = base / kModelTempName, backup = base / kModelBackupName;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return ModelEditResult::NoModelFile;
  const std::string text = editedModelFileText(readFileText(file.string()), file.string(), model, nugget,
                                               contribution, range);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return ModelEditResult::TempNotCreated;
    out << text;
    out.close();
    if (!out) throw FileError(fmt::format("{} could not be written completely", temp.string()));
  }
  if (fs::exists(backup, ec) && !fs::remove(backup, ec))
    throw FileError(fmt::format("{} could not be deleted: {}", backup.string(), ec.message()));
  fs::rename(file, backup, ec);
  if (ec) throw FileError(fmt::format("{} could not be renamed: {}", file.string(), ec.message()));
  fs::rename(temp, file, ec);
  if (ec) throw FileError(fmt::format("{} could not be renamed: {}", temp.string(), ec.message()));
  return ModelEditResult::Saved;
}

}  // namespace tarvolin
