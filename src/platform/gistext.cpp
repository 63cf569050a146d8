// The seams' functions that need no GDAL: the names of types and drivers, which files are layers,
// the choice of a layer, and the file a coordinate reference system's text names. Built into the
// core and into the GIS module (platform/gis_module.h), which both use them.
#include <fmt/format.h>

#include <cctype>
#include <filesystem>

#include "platform/errors.h"
#include "platform/raster.h"
#include "platform/vector.h"

namespace tarvolin {
namespace {

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string lowerExtension(const std::string& path) {
  return lowerCase(std::filesystem::path(path).extension().string());
}

std::string nameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

}  // namespace

const char* rasterTypeName(RasterType t) { return t == RasterType::Float32 ? "Float32" : "Float64"; }

std::string rasterDriverList(const std::vector<RasterDriver>& drivers) {
  std::string out;
  for (const RasterDriver& d : drivers)
    out += fmt::format("{}{} ({})", out.empty() ? "" : ", ", d.name, d.extension);
  return out;
}

std::optional<std::string> crsFileOption(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto endsValue = [&](char c) { return isSpace(c) || c == '"' || c == '\'' || c == ']'; };
  // PROJ options: "+key=value" tokens, also inside a WKT's PROJ4 extension ("+proj=... ").
  for (std::size_t at = 0; (at = text.find('+', at)) != std::string_view::npos; ++at) {
    if (at > 0 && !isSpace(text[at - 1]) && text[at - 1] != '"' && text[at - 1] != '\'') continue;
    std::size_t end = at + 1;
    while (end < text.size() && !endsValue(text[end])) ++end;
    const std::string_view token = text.substr(at, end - at);
    const std::size_t eq = token.find('=');
    const std::string key =
        lowerCase(std::string(token.substr(1, eq == std::string_view::npos ? token.npos : eq - 1)));
    if (key == "init") return std::string(token);
    if (eq == std::string_view::npos) continue;
    if (key != "nadgrids" && key != "geoidgrids" && key != "grids" && key != "xy_grids" && key != "z_grids" &&
        key != "file")
      continue;
    // A list of grids, each optional when marked with '@'; "null" is PROJ's built-in null grid.
    std::string_view grids = token.substr(eq + 1);
    for (;;) {
      const std::size_t comma = grids.find(',');
      std::string_view grid = grids.substr(0, comma);
      if (!grid.empty() && grid.front() == '@') grid.remove_prefix(1);
      if (grid != "null") return std::string(token);
      if (comma == std::string_view::npos) break;
      grids.remove_prefix(comma + 1);
    }
  }
  // A grid file of a WKT transformation: the keyword outside the quoted names.
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '"') quoted = !quoted;
    if (quoted || !std::isalpha(static_cast<unsigned char>(text[at])) ||
        (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))))
      continue;
    std::size_t end = at;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    if (end < text.size() && text[end] == '[' &&
        lowerCase(std::string(text.substr(at, end - at))) == "parameterfile")
      return std::string(text.substr(at, end - at));
    at = end - 1;
  }
  return std::nullopt;
}

bool isVectorFile(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == ".gpkg" || ext == ".shp" || ext == ".geojson" || ext == ".json" || ext == ".fgb";
}

VectorLayerInfo chooseLayer(const std::string& path, const std::vector<VectorLayerInfo>& layers,
                            const std::string& layer) {
  std::vector<std::string> names;
  for (const VectorLayerInfo& l : layers) names.push_back(l.name);
  if (layer.empty()) {
    if (layers.size() == 1) return layers[0];
    if (layers.empty()) throw FileError(fmt::format("{} holds no layer", path));
    throw SettingsError(
        fmt::format("{} holds several layers ({}): name one with --layer NAME", path, nameList(names)));
  }
  for (const VectorLayerInfo& l : layers)
    if (l.name == layer) return l;
  throw SettingsError(
      fmt::format("{} has no layer named '{}'; its layers: {}", path, excerpt(layer), nameList(names)));
}

bool isPointLayerFile(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == ".gpkg" || ext == ".geojson" || ext == ".json";
}

}  // namespace tarvolin
