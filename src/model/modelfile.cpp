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

enum class ModelLabel { Model, Nugget, Contribution, Range, Smoothness };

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
                                 {"Distance", ModelLabel::Range, 4},
                                 {"Smoothness:", ModelLabel::Smoothness, 3}};
  for (const Key& k : keys) {
    if (f[2] != k.word) continue;
    if (f.size() <= k.valueField)
      throw FileError(fmt::format("{}: line {} has no value after its label", name, lineNo));
    return ModelLine{k.label, f[k.valueField]};
  }
  return std::nullopt;
}

// The number of structures the structures line gives when it is a whole number of 2 or more,
// with the line's index; nullopt for a one-structure file (or one without the line).
struct NestedHeader {
  std::size_t line = 0;
  long long count = 0;
};
std::optional<NestedHeader> nestedHeader(const std::vector<std::string>& lines) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(kStructuresLabel, 0) != 0) continue;
    long long count = 0;
    if (!parseWhole(std::string_view(lines[k]).substr(kStructuresLabel.size()), count) || count < 2)
      return std::nullopt;
    return NestedHeader{k, count};
  }
  return std::nullopt;
}

// Reads the lines after the structures line in exactly the layout modelFileText writes.
FittedModel parseNestedModel(const std::vector<std::string>& lines, const NestedHeader& h,
                             const std::string& name) {
  if (h.count > kMaxStructures)
    throw FileError(fmt::format("{}: line {}: a model has 1 to {} structures, not {}", name, h.line + 1,
                                kMaxStructures, h.count));
  std::size_t k = h.line + 1;
  // The value of the next line, which must start with `label`.
  auto next = [&](std::string_view label, int structure) -> std::pair<std::string, std::string> {
    const std::string where = fmt::format("{}: line {}", name, k + 1);
    if (k >= lines.size())
      throw FileError(fmt::format("{}: the file ends where structure {} of {} needs its '{}' line", where,
                                  structure, h.count, label.substr(2, label.size() - 4)));
    const std::string& line = lines[k++];
    if (line.rfind(label, 0) != 0 || line.size() == label.size())
      throw FileError(fmt::format("{}: '{}' expected for structure {} of {}, found '{}'", where,
                                  label.substr(2, label.size() - 4), structure, h.count, line));
    return {line.substr(label.size()), where};
  };
  auto number = [&](std::string_view label, int structure) {
    const auto [text, where] = next(label, structure);
    return toReal(text, where);
  };
  FittedModel m;
  for (int st = 1; st <= h.count; ++st) {
    const auto [modelName, where] = next("  Mathematical Model: ", st);
    const std::optional<ModelKind> kind = modelKindFromName(modelName);
    if (!kind)
      throw FileError(
          fmt::format("{}: '{}' is not a model family (structure {} of {})", where, modelName, st, h.count));
    Structure s{*kind, 0.0, 0.0, 0.5};
    if (st == 1) m.nugget = number("  Nugget Effect: ", st);
    s.contribution = number("  Contribution: ", st);
    s.range = number("  Distance Range: ", st);
    if (*kind == ModelKind::Matern) s.smoothness = number("  Smoothness: ", st);
    if (st == 1) {
      m.name = modelName;
      m.kind = kind;
      m.sill = s.contribution + m.nugget;
      m.range = s.range;
      m.smoothness = s.smoothness;
    } else {
      m.further.push_back(s);
    }
  }
  return m;
}

// The transform of the "Attribute Transform" line, None without one.
TransformKind fileTransform(const std::vector<std::string>& lines, const std::string& name) {
  const std::string_view label = kTransformLabel;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(label, 0) != 0) continue;
    const std::string value = lines[k].substr(label.size());
    if (const std::optional<TransformKind> t = transformFromDisplayName(value)) return *t;
    throw FileError(fmt::format("{}: line {}: '{}' is not a transform (None, Logarithmic or Normal Score)",
                                name, k + 1, excerpt(value)));
  }
  return TransformKind::None;
}

// The rest of the first line that starts with `label`.
std::optional<std::string> labelled(const std::vector<std::string>& lines, std::string_view label) {
  for (const std::string& line : lines)
    if (line.rfind(label, 0) == 0) return line.substr(label.size());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> transformLineOf(std::string_view text) {
  for (const std::string& line : splitLines(text))
    if (line.rfind(kTransformLabel, 0) == 0) return line;
  return std::nullopt;
}

std::string transformLine(TransformKind t) { return kTransformLabel + std::string(transformDisplayName(t)); }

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
  out +=
      "\nFitted Conceptual Semivariogram\n  Number of Structures: " + std::to_string(1 + m.further.size()) +
      "\n";
  out += modelSectionText(m.model, shortest(m.nugget), shortest(m.contribution), shortest(m.range));
  if (m.smoothness) out += "\n  Smoothness: " + shortest(*m.smoothness);
  for (const StructureSliders& s : m.further) {
    out += "\n  Mathematical Model: " + s.model + "\n  Contribution: " + shortest(s.contribution) +
           "\n  Distance Range: " + shortest(s.range);
    if (s.smoothness) out += "\n  Smoothness: " + shortest(*s.smoothness);
  }
  if (e.transform != TransformKind::None) out += "\n" + transformLine(e.transform);
  return out;
}

std::optional<VariogramModel> variogramOf(const FittedModel& m) {
  if (!m.kind) return std::nullopt;
  VariogramModel v;
  v.nugget = m.nugget;
  v.structures.push_back(Structure{*m.kind, m.sill - m.nugget, m.range, m.smoothness});
  v.structures.insert(v.structures.end(), m.further.begin(), m.further.end());
  return v;
}

FittedModel parseFittedModel(std::string_view text, const std::string& name) {
  const std::vector<std::string> lines = splitLines(text);
  const TransformKind transform = fileTransform(lines, name);
  const std::string type = labelled(lines, "  Type: ").value_or("");
  const std::optional<std::string> cutoff = labelled(lines, "  Cutoff Value: ");
  if (const std::optional<NestedHeader> nested = nestedHeader(lines)) {
    FittedModel m = parseNestedModel(lines, *nested, name);
    m.transform = transform;
    m.type = type;
    m.cutoff = cutoff;
    return m;
  }
  std::optional<std::string> model;
  std::optional<double> nugget, contribution, range, smoothness;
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
      case ModelLabel::Smoothness:
        smoothness = toReal(m->value, where);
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
  const std::optional<ModelKind> kind = modelKindFromName(*model);
  if (kind == ModelKind::Matern && !smoothness) throw missing("Smoothness");
  return FittedModel{
      *model, kind,  *contribution + *nugget, *range, *nugget, smoothness.value_or(0.5), {}, transform,
      type,   cutoff};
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
  // A nested model's first structure is the one shown: its lines come first.
  const bool nested = nestedHeader(lines).has_value();
  const auto take = [&](std::optional<std::string>& field, const std::string& value) {
    if (!nested || !field) field = value;
  };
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
        take(model, m->value);
        break;
      case ModelLabel::Nugget:
        take(nugget, m->value);
        break;
      case ModelLabel::Contribution:
        take(contribution, m->value);
        break;
      case ModelLabel::Range:
        take(range, m->value);
        break;
      case ModelLabel::Smoothness:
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
  // Each line with its line break; after the structures line, the first line of each of the
  // four labels (structure 1's) gets the new value, every other line stays as it is.
  const std::pair<ModelLabel, std::string> edits[] = {
      {ModelLabel::Model, "  Mathematical Model: " + model},
      {ModelLabel::Nugget, "  Nugget Effect: " + nugget},
      {ModelLabel::Contribution, "  Contribution: " + contribution},
      {ModelLabel::Range, "  Distance Range: " + range}};
  bool done[4] = {false, false, false, false};
  std::string out;
  std::size_t pos = 0, lineNo = 0;
  bool found = false;
  while (pos < oldText.size()) {
    const std::size_t end = oldText.find_first_of("\r\n", pos);
    const std::size_t textEnd = end == std::string_view::npos ? oldText.size() : end;
    std::size_t stop = end == std::string_view::npos ? oldText.size() : end + 1;
    if (end != std::string_view::npos && oldText[end] == '\r' && stop < oldText.size() &&
        oldText[stop] == '\n')
      ++stop;
    const std::string line(oldText.substr(pos, textEnd - pos));
    const std::string_view lineBreak = oldText.substr(textEnd, stop - textEnd);
    ++lineNo;
    pos = stop;
    if (!found) {
      out += line;
      out += lineBreak;
      found = line.rfind(kStructuresLabel, 0) == 0;
      continue;
    }
    std::optional<ModelLine> m;
    try {
      m = modelLine(line, name, lineNo);
    } catch (const FileError&) {
      // A label without a value is edited like a complete one.
      const std::vector<std::string> f = splitAtBlanks(line);
      if (f.size() >= 3 && f[2] == "Contribution:") m = ModelLine{ModelLabel::Contribution, ""};
      for (const auto& [word, label] : {std::pair<const char*, ModelLabel>{"Mathematical", ModelLabel::Model},
                                        {"Nugget", ModelLabel::Nugget},
                                        {"Distance", ModelLabel::Range}})
        if (f.size() >= 3 && f[2] == word) m = ModelLine{label, ""};
    }
    const auto index = m ? static_cast<std::size_t>(m->label) : 4;
    if (index < 4 && !done[index]) {
      done[index] = true;
      out += edits[index].second;
    } else {
      out += line;
    }
    out += lineBreak;
  }
  if (!found) throw FileError(fmt::format("{}: no 'Number of Structures' line", name));
  // Labels the file lacks come after its last line.
  for (std::size_t k = 0; k < 4; ++k) {
    if (done[k]) continue;
    if (!out.empty() && !endsWithLineBreak(out)) out += '\n';
    out += edits[k].second;
  }
  return out;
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
