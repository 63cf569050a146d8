/*
 * Turns three exact lower-case model names into their kinds, and the same three kinds into
 * capitalised display names.
 */
#include "platform/vgmodel.h"

namespace tarvolin {

// The match is case-sensitive: "gaussian" gives a kind, "Gaussian" gives nullopt.
std::optional<ModelKind> modelKindFromLowerName(std::string_view name) {
  if (name == "spherical") return ModelKind::Spherical;
  if (name == "exponential") return ModelKind::Exponential;
  if (name == "gaussian") return ModelKind::Gaussian;
  return std::nullopt;
}

std::string_view modelDisplayName(ModelKind kind) {
  switch (kind) {
    case ModelKind::Spherical: return "Spherical";
    case ModelKind::Exponential: return "Exponential";
    case ModelKind::Gaussian: return "Gaussian";
  }
  return "";
}

}  // namespace tarvolin
