#include "model/modeledit.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/errors.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

double finiteField(const char* field, const std::string& text) {
  double v = 0.0;
  if (!parseReal(text, v) || !std::isfinite(v))
    throw SettingsError(
        fmt::format("{}: '{}' is not a number. Enter a finite number.", field, excerpt(text)));
  return v;
}

}  // namespace

EditedModel checkModelEdit(const std::string& model, const std::string& nugget,
                           const std::string& contribution, const std::string& range) {
  const std::optional<ModelKind> kind = modelKindFromName(model);
  if (!kind)
    throw SettingsError(
        fmt::format("Model: '{}' is not a model. Choose Spherical, Exponential, Gaussian, "
                    "Circular, Pentaspherical or Matern.",
                    excerpt(model)));
  EditedModel m{*kind, finiteField("Nugget Effect", nugget), finiteField("Contribution", contribution),
                finiteField("Distance Range", range)};
  if (m.nugget < 0) throw SettingsError(fmt::format("Nugget Effect: {} is below 0.", excerpt(nugget)));
  if (m.contribution < 0)
    throw SettingsError(fmt::format("Contribution: {} is below 0.", excerpt(contribution)));
  if (!(m.range > 0)) throw SettingsError(fmt::format("Distance Range: {} must be above 0.", excerpt(range)));
  if (!(m.nugget + m.contribution > 0))
    throw SettingsError("Nugget Effect and Contribution: their sum (the sill) must be above 0.");
  return m;
}

}  // namespace tarvolin
