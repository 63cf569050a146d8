#include "model/modelfile.h"

#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStructuresLabel = "  Number of Structures:";

// The four model lines, no line break after the last.
std::string modelSectionText(const std::string& model, const std::string& nugget,
                             const std::string& contribution, const std::string& range) {
  return "  Mathematical Model: " + model + "\n  Nugget Effect: " + nugget +
         "\n  Contribution: " + contribution + "\n  Distance Range: " + range;
}

enum class ModelLabel { Model, Nugget, Contribution, Range };

struct ModelLine {
  ModelLabel label;
  std::string value;  // the field after the label words
};

// A line split at single blanks is a model line when its third field is the first word of a
// label ("Mathematical", "Nugget", "Contribution:", "Distance"). Throws FileError for a model
// line without a value.
std::optional<ModelLine> modelLine(const std::string& line, const std::string& name, std::size_t lineNo) {
  const std::vector<std::string> f = splitAtBlanks(line);
  if (f.size() < 3) return std::nullopt;
  struct Key {
    const char* word;
    ModelLabel label;
    std::size_t valueField;
  };
  static constexpr Key keys[] = {{"Mathematical", ModelLabel::Model, 4},
                                 {"Nugget", ModelLabel::Nugget, 4},
                                 {"Contribution:", ModelLabel::Contribution, 3},
                                 {"Distance", ModelLabel::Range, 4}};
  for (const Key& k : keys) {
    if (f[2] != k.word) continue;
    if (f.size() <= k.valueField)
      throw FileError(fmt::format("{}: line {} has no value after its label", name, lineNo));
    return ModelLine{k.label, f[k.valueField]};
  }
  return std::nullopt;
}

}  // namespace

std::string modelFileText(const ExperimentalParams& e, const ModelSliders& m) {
  std::string out = "Semivariogram Information\n\n\nExperimental Semivariogram\n";
  out += "  Type: " + e.type + "\n";
  if (e.cutoff) out += "  Cutoff Value: " + *e.cutoff + "\n";
  out += "  Number of Lags: " + shortest(e.nlags) + "\n";
  out += "  Distance Increment: " + shortest(e.incr) + "\n";
  out += "  Distance Tolerance: " + shortest(e.tol) + "\n";
  out += "  Angle Direction: " + shortest(e.dirang) + "\n";
  out += "  Angle Tolerance: " + shortest(e.tolang) + "\n";
  out += "  Angle Bandwidth: " + shortest(e.bwang) + "\n";
  out += "\nFitted Conceptual Semivariogram\n  Number of Structures: 1\n";
  out += modelSectionText(m.model, shortest(m.nugget), shortest(m.contribution), shortest(m.range));
  return out;
}

FittedModel parseFittedModel(std::string_view text, const std::string& name) {
  const std::vector<std::string> lines = splitLines(text);
  std::optional<std::string> model;
  std::optional<double> nugget, contribution, range;
  // Line 15 on; a line of 5 characters or fewer (line break included) ends the model section.
  for (std::size_t k = 14; k < lines.size(); ++k) {
    const bool last = k + 1 == lines.size() && !endsWithLineBreak(text);
    if (lines[k].size() + (last ? 0 : 1) <= 5) break;
    const std::optional<ModelLine> m = modelLine(lines[k], name, k + 1);
    if (!m) continue;
    const std::string where = fmt::format("{}: line {}", name, k + 1);
    switch (m->label) {
      case ModelLabel::Model:
        model = m->value;
        break;
      case ModelLabel::Nugget:
        nugget = toReal(m->value, where);
        break;
      case ModelLabel::Contribution:
        contribution = toReal(m->value, where);
        break;
      case ModelLabel::Range:
        range = toReal(m->value, where);
        break;
    }
  }
  auto missing = [&](const char* label) {
    return FileError(fmt::format("{}: the model has no '{}' line (from line 15 on)", name, label));
  };
  if (!model) throw missing("Mathematical Model");
  if (!nugget) throw missing("Nugget Effect");
  if (!contribution) throw missing("Contribution");
  if (!range) throw missing("Distance Range");
  return FittedModel{*model, modelKindFromName(*model), *contribution + *nugget, *range, *nugget};
}

std::optional<FittedModel> readFittedModelFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return parseFittedModel(readFileText(path), path);
}

ModelSection parseModelSection(std::string_view text, const std::string& name) {
  ModelSection s;
  std::optional<std::string> model, nugget, contribution, range;
  bool haveStructures = false;
  const std::vector<std::string> lines = splitLines(text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(kStructuresLabel, 0) == 0) {
      s.structuresLine = lines[k];
      haveStructures = true;
      continue;
    }
    if (!haveStructures) continue;  // the model lines follow the structures line
    const std::optional<ModelLine> m = modelLine(lines[k], name, k + 1);
    if (!m) continue;
    switch (m->label) {
      case ModelLabel::Model:
        model = m->value;
        break;
      case ModelLabel::Nugget:
        nugget = m->value;
        break;
      case ModelLabel::Contribution:
        contribution = m->value;
        break;
      case ModelLabel::Range:
        range = m->value;
        break;
    }
  }
  if (!haveStructures) throw FileError(fmt::format("{}: no 'Number of Structures' line", name));
  if (!model || !nugget || !contribution || !range)
    throw FileError(fmt::format("{}: the model section lacks one of its four lines", name));
  s.model = *model;
  s.nugget = *nugget;
  s.contribution = *contribution;
  s.range = *range;
  return s;
}

std::string editedModelFileText(std::string_view oldText, const std::string& name, const std::string& model,
                                const std::string& nugget, const std::string& contribution,
                                const std::string& range) {
  std::string out;
  std::size_t pos = 0;
  bool found = false;
  while (pos < oldText.size() && !found) {
    const std::size_t end = oldText.find_first_of("\r\n", pos);
    std::size_t stop = end == std::string_view::npos ? oldText.size() : end + 1;
    if (end != std::string_view::npos && oldText[end] == '\r' && stop < oldText.size() &&
        oldText[stop] == '\n')
      ++stop;
    const std::string_view line = oldText.substr(pos, stop - pos);
    out += line;
    found = line.substr(0, kStructuresLabel.size()) == kStructuresLabel;
    pos = stop;
  }
  if (!found) throw FileError(fmt::format("{}: no 'Number of Structures' line", name));
  if (!endsWithLineBreak(out)) out += '\n';
  return out + modelSectionText(model, nugget, contribution, range);
}

ModelEditResult saveModelEdit(const std::string& dir, const std::string& model, const std::string& nugget,
                              const std::string& contribution, const std::string& range) {
  const fs::path base(dir == "." ? "" : dir);  // names in messages as the user knows them
  const std::string file = (base / kModelFileName).string();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return ModelEditResult::NoModelFile;
  const std::string old = readFileText(file);
  const std::string text = editedModelFileText(old, file, model, nugget, contribution, range);

  // The new text is written beside the file it replaces (a link's target), the backup's beside
  // the backup; both completely before either is renamed into place.
  const std::string target = replacedFile(file);
  const std::string backup = replacedFile((base / kModelBackupName).string());
  removeDeadTemporaries(target, false);
  removeDeadTemporaries(backup, false);
  std::string temp, backupTemp;
  const auto failed = [&](const FileWriteError& e, const std::string& state) {
    return FileWriteError(file, e.reason,
                          fmt::format("{} could not be saved: {} ({})", file, e.what(), state));
  };
  constexpr const char* kAsTheyWere = "the model file and its backup are as they were";
  try {
    temp = writeTemporaryFile(target, text, target);
    try {
      backupTemp = writeTemporaryFile(backup, old, target);
    } catch (const FileWriteError&) {
      fs::remove(temp, ec);
      throw;
    }
  } catch (const FileWriteError& e) {
    throw failed(e, kAsTheyWere);
  }
  try {
    renameFile(temp, target);
  } catch (const FileWriteError& e) {
    fs::remove(temp, ec);
    fs::remove(backupTemp, ec);
    throw failed(e, kAsTheyWere);
  }
  try {
    renameFile(backupTemp, backup);
  } catch (const FileWriteError& e) {
    // The model file already holds the new text: the previous one goes back in its place.
    try {
      try {
        renameFile(backupTemp, target);
      } catch (const FileWriteError&) {
        writeFileReplacing(target, old);
        fs::remove(backupTemp, ec);
      }
    } catch (const FileWriteError& undo) {
      throw failed(e, fmt::format("the previous model file could not be put back ({}); it is kept in {}",
                                  undo.reason, backupTemp));
    }
    throw failed(e, kAsTheyWere);
  }
  return ModelEditResult::Saved;
}

}  // namespace tarvolin
