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

// The label a line split at single blanks names by its third field ("Mathematical", "Nugget",
// "Contribution:", "Distance", "Smoothness:"), with the field that holds its value.
struct LabelWord {
  ModelLabel label;
  std::size_t valueField;
};
std::optional<LabelWord> labelOf(const std::vector<std::string>& f) {
  if (f.size() < 3) return std::nullopt;
  static constexpr std::pair<const char*, LabelWord> keys[] = {
      {"Mathematical", {ModelLabel::Model, 4}},
      {"Nugget", {ModelLabel::Nugget, 4}},
      {"Contribution:", {ModelLabel::Contribution, 3}},
      {"Distance", {ModelLabel::Range, 4}},
      {"Smoothness:", {ModelLabel::Smoothness, 3}}};
  for (const auto& [word, key] : keys)
    if (f[2] == word) return key;
  return std::nullopt;
}

// A line is a model line when it names a label (labelOf). Throws FileError for a model line
// without a value.
std::optional<ModelLine> modelLine(const std::string& line, const std::string& name, std::size_t lineNo) {
  const std::vector<std::string> f = splitAtBlanks(line);
  const std::optional<LabelWord> k = labelOf(f);
  if (!k) return std::nullopt;
  if (f.size() <= k->valueField)
    throw FileError(fmt::format("{}: line {} has no value after its label", name, lineNo));
  return ModelLine{k->label, f[k->valueField]};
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

// One value line of the nested layout.
struct LayoutField {
  std::string text;
  double value = 0.0;  // when numbers are read
};
struct LayoutStructure {
  ModelKind kind;
  LayoutField model, nugget, contribution, range;  // the nugget for structure 1 only
  std::optional<LayoutField> smoothness;           // a Matern structure's
};
struct NestedLayout {
  std::vector<LayoutStructure> structures;
  std::size_t end = 0;  // the index of the first line after the last structure's
};

// Reads the lines after the structures line in exactly the layout modelFileText writes; with
// `numbers`, each value line is read as a number in turn, so that the first line that breaks
// the layout or holds no number is the one named.
NestedLayout readNestedLayout(const std::vector<std::string>& lines, const NestedHeader& h,
                              const std::string& name, bool numbers) {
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
  auto field = [&](std::string_view label, int structure) {
    auto [text, where] = next(label, structure);
    LayoutField f{std::move(text)};
    if (numbers) f.value = toReal(f.text, where);
    return f;
  };
  NestedLayout layout;
  for (int st = 1; st <= h.count; ++st) {
    auto [modelName, where] = next("  Mathematical Model: ", st);
    const std::optional<ModelKind> kind = modelKindFromName(modelName);
    if (!kind)
      throw FileError(
          fmt::format("{}: '{}' is not a model family (structure {} of {})", where, modelName, st, h.count));
    LayoutStructure s{*kind, {std::move(modelName)}, {}, {}, {}, std::nullopt};
    if (st == 1) s.nugget = field("  Nugget Effect: ", st);
    s.contribution = field("  Contribution: ", st);
    s.range = field("  Distance Range: ", st);
    if (*kind == ModelKind::Matern) s.smoothness = field("  Smoothness: ", st);
    layout.structures.push_back(std::move(s));
  }
  layout.end = k;
  return layout;
}

FittedModel parseNestedModel(const std::vector<std::string>& lines, const NestedHeader& h,
                             const std::string& name) {
  const NestedLayout layout = readNestedLayout(lines, h, name, true);
  FittedModel m;
  for (std::size_t i = 0; i < layout.structures.size(); ++i) {
    const LayoutStructure& l = layout.structures[i];
    const Structure s{l.kind, l.contribution.value, l.range.value, l.smoothness ? l.smoothness->value : 0.5};
    if (i == 0) {
      m.name = l.model.text;
      m.kind = l.kind;
      m.nugget = l.nugget.value;
      m.sill = s.contribution + m.nugget;
      m.range = s.range;
      m.smoothness = s.smoothness;
    } else {
      m.further.push_back(s);
    }
  }
  return m;
}

// The nested layout's lines for `edit`, each ending with a line break but the last.
std::string nestedSectionText(const ModelTexts& edit) {
  std::string out = modelSectionText(edit.model, edit.nugget, edit.contribution, edit.range);
  if (edit.smoothness) out += "\n  Smoothness: " + *edit.smoothness;
  for (const StructureTexts& s : edit.further) {
    out += "\n  Mathematical Model: " + s.model + "\n  Contribution: " + s.contribution +
           "\n  Distance Range: " + s.range;
    if (s.smoothness) out += "\n  Smoothness: " + *s.smoothness;
  }
  return out;
}

// The text's lines, each with its own line break (LF, CR LF or CR; none after the last when the
// text does not end with one).
struct TextLine {
  std::string text;
  std::string_view lineBreak;
};
std::vector<TextLine> linesWithBreaks(std::string_view text) {
  std::vector<TextLine> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    const std::size_t textEnd = end == std::string_view::npos ? text.size() : end;
    std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && stop < text.size() && text[stop] == '\n')
      ++stop;
    out.push_back({std::string(text.substr(pos, textEnd - pos)), text.substr(textEnd, stop - textEnd)});
    pos = stop;
  }
  return out;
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

// The trend of the "Trend" line, None without one.
TrendKind fileTrend(const std::vector<std::string>& lines, const std::string& name) {
  const std::string_view label = kTrendLabel;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(label, 0) != 0) continue;
    const std::string value = lines[k].substr(label.size());
    if (const std::optional<TrendKind> t = trendFromDisplayName(value)) return *t;
    throw FileError(fmt::format("{}: line {}: '{}' is not a trend (None, Linear or Quadratic)", name, k + 1,
                                excerpt(value)));
  }
  return TrendKind::None;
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

std::string trendLine(TrendKind t) { return kTrendLabel + std::string(trendDisplayName(t)); }

std::optional<std::string> trendLineOf(std::string_view text) {
  for (const std::string& line : splitLines(text))
    if (line.rfind(kTrendLabel, 0) == 0) return line;
  return std::nullopt;
}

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
  if (e.trend != TrendKind::None) out += "\n" + trendLine(e.trend);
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
  const TrendKind trend = fileTrend(lines, name);
  const std::string type = labelled(lines, "  Type: ").value_or("");
  const std::optional<std::string> cutoff = labelled(lines, "  Cutoff Value: ");
  if (const std::optional<NestedHeader> nested = nestedHeader(lines)) {
    FittedModel m = parseNestedModel(lines, *nested, name);
    m.transform = transform;
    m.trend = trend;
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
      *model, kind, *contribution + *nugget, *range, *nugget, smoothness.value_or(0.5), {}, transform, type,
      cutoff, trend};
}

std::optional<FittedModel> readFittedModelFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return parseFittedModel(readFileText(path), path);
}

ModelSection parseModelSection(std::string_view text, const std::string& name) {
  ModelSection s;
  const std::vector<std::string> lines = splitLines(text);
  if (const std::optional<NestedHeader> h = nestedHeader(lines)) {
    const NestedLayout layout = readNestedLayout(lines, *h, name, false);
    s.structuresLine = lines[h->line];
    for (std::size_t i = 0; i < layout.structures.size(); ++i) {
      const LayoutStructure& l = layout.structures[i];
      std::optional<std::string> smoothness;
      if (l.smoothness) smoothness = l.smoothness->text;
      if (i == 0) {
        static_cast<ModelTexts&>(s) = {l.model.text, l.nugget.text, l.contribution.text, l.range.text,
                                       smoothness};
      } else {
        s.further.push_back({l.model.text, l.contribution.text, l.range.text, smoothness});
      }
    }
    return s;
  }
  std::optional<std::string> model, nugget, contribution, range;
  bool haveStructures = false;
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
      case ModelLabel::Smoothness:
        if (!s.smoothness) s.smoothness = m->value;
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

namespace {

// A nested file: the structures' lines written anew between the lines before and after them.
std::string editedNestedText(const std::vector<TextLine>& old, const std::vector<std::string>& lines,
                             const NestedHeader& h, const std::string& name, const ModelTexts& edit) {
  const NestedLayout layout = readNestedLayout(lines, h, name, false);
  if (edit.further.size() + 1 != layout.structures.size())
    throw FileError(fmt::format("{}: the file holds {} structures, the edit {}", name,
                                layout.structures.size(), edit.further.size() + 1));
  std::string out;
  for (std::size_t k = 0; k <= h.line; ++k) out += old[k].text + std::string(old[k].lineBreak);
  out += nestedSectionText(edit);
  out += old[layout.end - 1].lineBreak;
  for (std::size_t k = layout.end; k < old.size(); ++k) out += old[k].text + std::string(old[k].lineBreak);
  return out;
}

}  // namespace

std::string editedModelFileText(std::string_view oldText, const std::string& name, const ModelTexts& edit) {
  const std::vector<TextLine> old = linesWithBreaks(oldText);
  const std::vector<std::string> lines = splitLines(oldText);
  if (const std::optional<NestedHeader> h = nestedHeader(lines))
    return editedNestedText(old, lines, *h, name, edit);
  if (!edit.further.empty())
    throw FileError(
        fmt::format("{}: the file holds 1 structure, the edit {}", name, edit.further.size() + 1));

  // After the structures line, the first line of each label (structure 1's) gets the new value,
  // every other line stays as it is.
  constexpr std::size_t kLabels = 5;
  const std::string edits[kLabels] = {
      "  Mathematical Model: " + edit.model, "  Nugget Effect: " + edit.nugget,
      "  Contribution: " + edit.contribution, "  Distance Range: " + edit.range,
      "  Smoothness: " + edit.smoothness.value_or("")};
  constexpr auto kSmoothness = static_cast<std::size_t>(ModelLabel::Smoothness);
  constexpr auto kRange = static_cast<std::size_t>(ModelLabel::Range);
  bool done[kLabels] = {false, false, false, false, !edit.smoothness};
  // A Smoothness value goes after the Distance Range line when the file has no Smoothness line.
  bool fileHasSmoothness = false;
  bool found = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!found) {
      found = lines[k].rfind(kStructuresLabel, 0) == 0;
      continue;
    }
    const std::optional<LabelWord> l = labelOf(splitAtBlanks(lines[k]));
    if (l && l->label == ModelLabel::Smoothness) fileHasSmoothness = true;
  }
  if (!found) throw FileError(fmt::format("{}: no 'Number of Structures' line", name));

  std::string out;
  found = false;
  for (std::size_t k = 0; k < old.size(); ++k) {
    const std::string& line = old[k].text;
    const std::string_view lineBreak = old[k].lineBreak;
    if (!found) {
      out += line;
      out += lineBreak;
      found = line.rfind(kStructuresLabel, 0) == 0;
      continue;
    }
    // A label without a value is edited like a complete one.
    const std::optional<LabelWord> word = labelOf(splitAtBlanks(line));
    const std::optional<ModelLabel> label = word ? std::optional(word->label) : std::nullopt;
    const auto index = label ? static_cast<std::size_t>(*label) : kLabels;
    if (index < kLabels && !done[index]) {
      done[index] = true;
      out += edits[index];
      if (index == kRange && !fileHasSmoothness && !done[kSmoothness]) {
        done[kSmoothness] = true;
        out += lineBreak.empty() ? std::string_view("\n") : lineBreak;
        out += edits[kSmoothness];
      }
    } else {
      out += line;
    }
    out += lineBreak;
  }
  // Labels the file lacks come after its last line.
  for (std::size_t k = 0; k < kLabels; ++k) {
    if (done[k]) continue;
    if (!out.empty() && !endsWithLineBreak(out)) out += '\n';
    out += edits[k];
  }
  return out;
}

namespace {

// Replaces the model file `file` (whose text is `old`) by `text`, keeping `old` as the backup.
void replaceKeepingBackup(const fs::path& base, const std::string& file, const std::string& old,
                          const std::string& text) {
  std::error_code ec;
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
}

}  // namespace

ModelEditResult saveModelEdit(const std::string& dir, const ModelTexts& edit) {
  const fs::path base(dir == "." ? "" : dir);  // names in messages as the user knows them
  const std::string file = (base / kModelFileName).string();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return ModelEditResult::NoModelFile;
  const std::string old = readFileText(file);
  replaceKeepingBackup(base, file, old, editedModelFileText(old, file, edit));
  return ModelEditResult::Saved;
}

void writeModelFileKeepingBackup(const std::string& dir, const std::string& text) {
  const fs::path base(dir == "." ? "" : dir);
  const std::string file = (base / kModelFileName).string();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    writeFileReplacing(file, text);
    return;
  }
  const std::string old = readFileText(file);
  if (old == text) return;
  replaceKeepingBackup(base, file, old, text);
}

}  // namespace tarvolin
