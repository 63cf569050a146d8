/*
 * Turns the texts of an edited model into a checked VariogramModel, or throws SettingsError at the
 * first field that fails. checkModelEdit sets the order of the checks and passes each structure to
 * checkStructure, which reads its numbers through finiteField. The sill, which depends on the
 * nugget and all the contributions, is tested last.
 */
#include "model/modeledit.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

// One structure's fields as the checks read them.
struct FieldsOf {
  // References into the caller's texts, so a FieldsOf must not outlive them; checkModelEdit builds
  // one as a temporary for each call.
  const std::string& model;
  const std::string& contribution;
  const std::string& range;
  const std::optional<std::string>& smoothness;
};

double finiteField(const std::string& field, const std::string& text) {
  double v = 0.0;
  if (!parseReal(text, v) || !std::isfinite(v))
    throw SettingsError(
        fmt::format("{}: '{}' is not a number. Enter a finite number.", field, excerpt(text)));
  return v;
}

Structure checkStructure(const FieldsOf& f, const std::string& prefix) {
  const std::optional<ModelKind> kind = modelKindFromName(f.model);
  if (!kind)
    throw SettingsError(
        fmt::format("{}Model: '{}' is not a model. Choose Spherical, Exponential, Gaussian, "
                    "Circular, Pentaspherical or Matern.",
                    prefix, excerpt(f.model)));
  // Braced initialisers run left to right, so a bad contribution is reported before a bad range.
  // The 0.5 stays as the smoothness for every kind but Matern.
  Structure s{*kind, finiteField(prefix + "Contribution", f.contribution),
              finiteField(prefix + "Distance Range", f.range), 0.5};
  if (s.contribution < 0)
    throw SettingsError(fmt::format("{}Contribution: {} is below 0.", prefix, excerpt(f.contribution)));
  if (!(s.range > 0))
    throw SettingsError(fmt::format("{}Distance Range: {} must be above 0.", prefix, excerpt(f.range)));
  if (*kind == ModelKind::Matern) {
    const std::string field = prefix + "Smoothness";
    if (!f.smoothness) throw SettingsError(field + ": a Matern model needs its smoothness.");
    s.smoothness = finiteField(field, *f.smoothness);
    if (s.smoothness < kMinSmoothness || s.smoothness > kMaxSmoothness)
      throw SettingsError(fmt::format("{}: {} lies outside {} to {}.", field, excerpt(*f.smoothness),
                                      kMinSmoothness, kMaxSmoothness));
  }
  return s;
}

}  // namespace

VariogramModel checkModelEdit(const ModelTexts& edit) {
  const bool several = !edit.further.empty();
  const auto prefix = [&](std::size_t i) {
    // further[0] is passed as i = 1 and so is named "Structure 2: "; a lone structure gets no
    // prefix.
    return several ? fmt::format("Structure {}: ", i + 1) : std::string();
  };
  VariogramModel m;
  // The fields in the order the dialog shows them: structure 1's model, the nugget, then its values.
  const std::optional<ModelKind> first = modelKindFromName(edit.model);
  // Called for its exception alone: an unknown model must be reported before a bad nugget, while
  // the other fields of structure 1 are checked after the nugget.
  if (!first) (void)checkStructure({edit.model, edit.contribution, edit.range, edit.smoothness}, prefix(0));
  m.nugget = finiteField("Nugget Effect", edit.nugget);
  if (m.nugget < 0) throw SettingsError(fmt::format("Nugget Effect: {} is below 0.", excerpt(edit.nugget)));
  m.structures.push_back(
      checkStructure({edit.model, edit.contribution, edit.range, edit.smoothness}, prefix(0)));
  for (std::size_t i = 0; i < edit.further.size(); ++i) {
    const StructureTexts& s = edit.further[i];
    m.structures.push_back(checkStructure({s.model, s.contribution, s.range, s.smoothness}, prefix(i + 1)));
  }
  double sill = m.nugget;
  for (const Structure& s : m.structures) sill += s.contribution;
  // A zero nugget or a zero contribution is allowed on its own; only a model in which they are all
  // 0 is refused here.
  if (!(sill > 0))
    throw SettingsError(several ? "Nugget Effect and Contributions: their sum (the sill) must be above 0."
                                : "Nugget Effect and Contribution: their sum (the sill) must be above 0.");
  return m;
}

}  // namespace tarvolin
