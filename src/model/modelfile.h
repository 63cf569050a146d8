#pragma once
// The model file "semivar_out.dat": the experimental parameters and the fitted model, written
// by a save (writeFileReplacing, platform/files.h), read back by the kriging operations, its
// model section rewritten by the edit dialog through a temporary file with a one-generation
// backup. The readers take LF, CR LF and CR line ends alike.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/attrtransform.h"
#include "model/trend.h"
#include "model/vgmodel.h"
#include "platform/numfmt.h"

namespace tarvolin {

inline constexpr const char* kModelFileName = "semivar_out.dat";
inline constexpr const char* kModelBackupName = "semivar_out.dback";

// The experimental parameters the file records (no reader uses them), as their controls read.
struct ExperimentalParams {
  std::string type;                   // the type box's text
  std::optional<std::string> cutoff;  // the cutoff entry's text; written for the indicator types only
  Number nlags, incr, tol, dirang, tolang, bwang;
  TransformKind transform = TransformKind::None;  // the attribute's, written as the file's last line
  TrendKind trend = TrendKind::None;              // the trend the residuals are of, written after it
};

// A structure after the first, as its controls read.
struct StructureSliders {
  std::string model;  // the family's name
  Number contribution;
  Number range;
  std::optional<Number> smoothness;  // a Matern structure's
};

// The fitted model's controls as they read.
struct ModelSliders {
  std::string model;  // the model box's text
  Number nugget;
  Number contribution;
  Number range;
  std::optional<Number> smoothness = std::nullopt;  // a Matern first structure's
  std::vector<StructureSliders> further = {};       // the structures after the first
};

// "  Number of Structures: K" then structure 1's lines ("  Mathematical Model: ", "  Nugget
// Effect: ", "  Contribution: ", "  Distance Range: ", and "  Smoothness: " for a Matern), then
// for each further structure "  Mathematical Model: ", "  Contribution: ", "  Distance Range: "
// (and "  Smoothness: "). One structure without smoothness: 18 lines (19 with the cutoff line
// for the indicator types), no line break after the last. A transform other than None adds one
// last line, "  Attribute Transform: " and its name ("Logarithmic", "Normal Score"); a trend
// other than None one more, "  Trend: " and its name ("Linear", "Quadratic"), after it.
inline constexpr const char* kTransformLabel = "  Attribute Transform: ";
inline constexpr const char* kTrendLabel = "  Trend: ";
std::string modelFileText(const ExperimentalParams& e, const ModelSliders& m);
// That line, without a line break.
std::string transformLine(TransformKind t);
// The file's "Attribute Transform" line as it stands, when it has one.
std::optional<std::string> transformLineOf(std::string_view text);
// The "Trend" line of a trend, without a line break; the file's as it stands, when it has one.
std::string trendLine(TrendKind t);
std::optional<std::string> trendLineOf(std::string_view text);

struct FittedModel {
  std::string name;               // as saved ("Spherical", ...); "nomodel" when there is no file
  std::optional<ModelKind> kind;  // what the name stands for, in any case; none for "All" or other texts
  double sill = -1.0;             // contribution + nugget
  double range = -1.0;
  double nugget = -1.0;
  double smoothness = 0.5;                        // a Matern first structure's kappa
  std::vector<Structure> further = {};            // the structures after the first of a nested model
  TransformKind transform = TransformKind::None;  // the attribute's the model was fitted on
  std::string type = {};                          // the "  Type: " line's text, as saved
  std::optional<std::string> cutoff = {};         // the "  Cutoff Value: " line's text, when there is one
  TrendKind trend = TrendKind::None;              // the trend whose residuals it was fitted on
};

// The nugget and every structure of a model that names a family; nullopt otherwise.
std::optional<VariogramModel> variogramOf(const FittedModel& m);

// With one structure ("Number of Structures" not a whole number of 2 or more): reads the model
// lines from line 15 on: each line longer than 5 characters (line break included) is split at
// single blanks and recognised by its third field; later lines win.
// With 2 or 3 structures: the lines after the structures line must be exactly the layout
// modelFileText writes (lines after the last structure are not read). Throws FileError
// "FILE: line N: ..." naming the first line that breaks it.
// Throws FileError naming the file for a missing model line or a malformed one, NumberError
// for a value that is not a number.
// The transform is that of a line starting "  Attribute Transform: " wherever it stands (None
// without one); FileError naming the line for a name that is not a transform's. The type and
// the cutoff are the texts of the first lines starting "  Type: " and "  Cutoff Value: ".
FittedModel parseFittedModel(std::string_view text, const std::string& name);
// No file: nullopt (the caller reports it). Other failures throw.
std::optional<FittedModel> readFittedModelFile(const std::string& path);

// A structure after the first, as texts.
struct StructureTexts {
  std::string model, contribution, range;
  std::optional<std::string> smoothness;  // a Smoothness line's value
};

// The model section's value fields as texts: structure 1's lines, then the further structures.
struct ModelTexts {
  std::string model, nugget, contribution, range;
  std::optional<std::string> smoothness = std::nullopt;  // structure 1's Smoothness line's value
  std::vector<StructureTexts> further = {};
};

// The model section as texts: with one structure found by the labels wherever the lines stand
// (the first Smoothness line after the structures line is structure 1's); with several, read in
// the nested layout, whose breaks throw FileError "FILE: line N: ..." as parseFittedModel's do.
struct ModelSection : ModelTexts {
  std::string structuresLine;  // "  Number of Structures: 1" as the file holds it
};
ModelSection parseModelSection(std::string_view text, const std::string& name);

// The file with its model section's value fields replaced by `edit`, every other line
// unchanged (the lines before the structures line and after the model section, and in a
// one-structure file every line that is not the first of its label). One structure: the first
// line of each label after the structures line gets the new value; a label the file lacks comes
// after its last line; a Smoothness value the file has no line for goes right after the Distance
// Range line. Several structures: the structures' lines are written anew in the nested layout
// (a Smoothness line for each structure that has a value), `edit.further` holding one entry per
// further structure of the file. Throws FileError for a file without the structures line or
// an edit whose number of structures differs from the file's.
std::string editedModelFileText(std::string_view oldText, const std::string& name, const ModelTexts& edit);

// TempNotCreated is no longer returned (a temporary file that cannot be written throws, with
// the reason); it stays until the edit dialog's handler no longer names it.
enum class ModelEditResult { Saved, NoModelFile, TempNotCreated };
// The edit dialog's save in directory `dir`: reads the model file and writes its edited text to
// a temporary file beside it, and the old text to one beside the backup, both completely and
// with names of their own (platform/files.h), then renames the temporary file over the model
// file and the backup's over "semivar_out.dback" (one generation). A model file or backup that
// is a symbolic link is written through to its target. NoModelFile when there is no model
// file. Throws FileError for a model file that cannot be read or has no structures line, and
// FileWriteError naming the model file and the system's reason when a write or a rename fails:
// the model file and its backup are then as they were, and no temporary file is left.
ModelEditResult saveModelEdit(const std::string& dir, const ModelTexts& edit);
// Writes `text` as the model file in directory `dir` by the same rule: a model file there with
// another text becomes the backup; without one the file is written alone (no backup). Throws as
// saveModelEdit.
void writeModelFileKeepingBackup(const std::string& dir, const std::string& text);

}  // namespace tarvolin
