/*
 * Loads samples from a vector layer or a text table into one Table and settles its coordinate
 * system. The layer branch builds the table with x and y first, so the later steps can treat
 * columns 0 and 1 as coordinates whatever the source. Those steps run in a fixed order: the given
 * system replaces the layer's, the coordinates are reprojected, degrees are refused for distance
 * work, and duplicates are resolved on the final coordinates. Remarks gather in the notes, while
 * settings that cannot work throw SettingsError.
 */
#include "data/samplefile.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/crs.h"
#include "platform/errors.h"
#include "platform/raster.h"
#include "platform/vector.h"

namespace tarvolin {
namespace {

std::string nameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The attribute of the layer: the one named, else the only numeric field.
std::string chosenField(const std::string& path, const VectorLayerInfo& layer, const std::string& named) {
  // A given name is returned unchecked, even when the layer does not list it as numeric.
  if (!named.empty()) return named;
  if (layer.numericFields.size() == 1) return layer.numericFields[0];
  if (layer.numericFields.empty())
    throw SettingsError(
        fmt::format("Layer {} of {} has no numeric field to take as the attribute", layer.name, path));
  throw SettingsError(
      fmt::format("Layer {} of {} has several numeric fields ({}): choose the attribute with --field NAME",
                  layer.name, path, nameList(layer.numericFields)));
}

SampleFile readLayer(const std::string& path, const SampleOptions& o) {
  const VectorLayerInfo layer = chooseLayer(path, vectorLayers(path), o.layer);
  std::vector<std::string> fields{chosenField(path, layer, o.field)};
  if (!o.field2.empty()) fields.push_back(o.field2);
  PointLayer p = readPointLayer(path, layer.name, fields);
  SampleFile f;
  f.layer = true;
  Table& t = f.table;
  t.path = path;
  t.header = {"x", "y"};
  t.header.insert(t.header.end(), fields.begin(), fields.end());
  // The count is taken before the next statement moves p.x away. Columns must follow the header
  // order: x, y, the attribute, then field2 if given.
  t.rows = p.x.size();
  t.columns = {std::move(p.x), std::move(p.y)};
  for (auto& v : p.values) t.columns.push_back(std::move(v));
  // Feature ids stand where a text table has line numbers, which is why the duplicate messages say
  // "features" for a layer.
  for (long long fid : p.fids) t.lines.push_back(static_cast<std::size_t>(fid));
  f.crsWkt = p.crsWkt;
  // A GeoJSON file that names no system is read as longitude and latitude by default, so a point
  // such as (500000, 4100000) shows that the system was only assumed.
  if (p.driver == "GeoJSON" && crsIsGeographic(f.crsWkt) && t.rows > 0 &&
      !inDegreeRanges(t.columns[0], t.columns[1])) {
    f.crsWkt.clear();
    f.notes.push_back(fmt::format(
        "{} names no coordinate system and its coordinates are not degrees: they are read as they are, "
        "without a system",
        path));
  }
  return f;
}

}  // namespace

// True when at least one pair is finite and each finite pair fits, limits included: (180, -90)
// passes, (200, 10) fails. Empty or wholly non-finite input gives false.
bool inDegreeRanges(const std::vector<double>& x, const std::vector<double>& y) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    if (std::abs(x[i]) > 180 || std::abs(y[i]) > 90) return false;
    ++n;
  }
  return n > 0;
}

SampleFile readSampleFile(const std::string& path, const SampleOptions& o, SampleUse use) {
  SampleFile f;
  if (isVectorFile(path)) {
    f = readLayer(path, o);
  } else {
    f.table = readTable(path);
  }
  if (!o.crs.empty()) {
    const std::string given = crsWktFromUserText(o.crs);
    if (!f.crsWkt.empty())
      f.notes.push_back(fmt::format("the samples are taken in {} (--crs), not in the layer's {}",
                                    crsLabel(given), crsLabel(f.crsWkt)));
    // This only relabels the samples; the coordinates change solely under --to-crs below.
    f.crsWkt = given;
  }
  Table& t = f.table;
  const bool located = t.cols() >= 2;
  if (!o.toCrs.empty()) {
    if (f.crsWkt.empty())
      throw SettingsError(
          fmt::format("--to-crs reprojects the samples from their coordinate system, and {} names none: give "
                      "it with --crs",
                      path));
    const std::string target = crsWktFromUserText(o.toCrs);
    if (located && !sameCrs(f.crsWkt, target)) reprojectPoints(f.crsWkt, target, t.columns[0], t.columns[1]);
    f.crsWkt = target;
  }
  // Tested after reprojection, so degrees moved to a projected system pass, while a geographic
  // --to-crs target is still refused.
  if (use == SampleUse::Distances && located && inDegreeRanges(t.columns[0], t.columns[1])) {
    if (crsIsGeographic(f.crsWkt))
      throw SettingsError(fmt::format(
          "The samples of {} are longitudes and latitudes in degrees ({}): distances between them would be "
          "in degrees, which differ from east to north. Reproject them to a projected coordinate system in "
          "metres (the UTM zone of the area, for instance): --to-crs EPSG:XXXX in tarvolin-batch, the field "
          "\"Reproject to...\" of the \"Sample layer\" dialog in the desktop program",
          path, crsLabel(f.crsWkt)));
    if (f.crsWkt.empty() && !f.layer)
      f.notes.push_back(fmt::format(
          "warning: the coordinates of {} all lie within longitude and latitude ranges; if they are degrees, "
          "give their system with --crs and a projected one with --to-crs",
          path));
  }
  if (located) {
    const auto groups =
        duplicateGroups(t.columns[0], t.columns[1], duplicateDistance(t.columns[0], t.columns[1]));
    const char* unit = f.layer ? "features" : "lines";
    // The text is composed before resolveDuplicates receives the table, so it describes the rows
    // the groups were found in.
    const std::string text = duplicatesText(groups, t, unit, o.duplicates);
    resolveDuplicates(t, groups, unit, o.duplicates);
    if (!text.empty()) f.notes.push_back(text);
  }
  return f;
}

}  // namespace tarvolin
