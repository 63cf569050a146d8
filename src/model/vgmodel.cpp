#include "model/vgmodel.h"

#include <algorithm>
#include <cctype>

namespace tarvolin {

std::optional<ModelKind> modelKindFromName(std::string_view name) {
  for (ModelKind k : {ModelKind::Spherical, ModelKind::Exponential, ModelKind::Gaussian}) {
    const std::string_view display = modelDisplayName(k);
    if (std::equal(name.begin(), name.end(), display.begin(), display.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return k;
  }
  return std::nullopt;
}

std::string_view modelDisplayName(ModelKind kind) {
  switch (kind) {
    case ModelKind::Spherical:
      return "Spherical";
    case ModelKind::Exponential:
      return "Exponential";
    case ModelKind::Gaussian:
      return "Gaussian";
  }
  return "";
}

}  // namespace tarvolin
