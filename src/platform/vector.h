#pragma once
// Vector layers through GDAL's OGR API: which files are read as layers, the layers of a file
// and their numeric fields, a point layer's features with some of their fields, a polygon
// layer's rings, and the writing of a point layer. GDAL's messages are collected, never
// printed. Coordinates are in the GIS axis order (x east, y north); systems are WKT texts
// (empty: none).
#include <array>
#include <string>
#include <vector>

namespace tarvolin {

// A GeoPackage (.gpkg), Shapefile (.shp), GeoJSON (.geojson, .json) or FlatGeobuf (.fgb) file,
// by its extension in any letter case. Every other file is a comma-separated table.
bool isVectorFile(const std::string& path);

struct VectorLayerInfo {
  std::string name;
  std::string geometry;                    // GDAL's name of the geometry type ("Point")
  std::vector<std::string> numericFields;  // integer and real fields, in the layer's order
};
// The file's layers, in GDAL's order. Throws FileError when GDAL cannot open it as vectors.
std::vector<VectorLayerInfo> vectorLayers(const std::string& path);

// The layer named `layer`, or the only one when `layer` is empty. Throws SettingsError naming
// the file's layers when there is no such layer, or several and none named.
VectorLayerInfo chooseLayer(const std::string& path, const std::vector<VectorLayerInfo>& layers,
                            const std::string& layer);

// A point layer's features in the layer's order: their ids, coordinates and the values of the
// fields asked for (NaN for a null or unset field). Throws FileError naming the feature id of a
// feature whose geometry is not a single point (none, empty, a multi-point, a line, ...), and
// SettingsError for a field the layer does not have or that is not numeric.
struct PointLayer {
  std::string layer;
  std::vector<long long> fids;
  std::vector<double> x, y;
  std::vector<std::vector<double>> values;  // one column per field asked for
  std::string crsWkt;
  std::string driver;  // GDAL's short name ("GPKG", "GeoJSON")
};
PointLayer readPointLayer(const std::string& path, const std::string& layer,
                          const std::vector<std::string>& fields);

// A polygon layer: every polygon's rings (the outer ring first, then its holes), from polygons
// and multi-polygons; features without a geometry are skipped. Throws FileError for another
// geometry or a layer without polygons.
using Ring = std::vector<std::array<double, 2>>;
struct PolygonLayer {
  std::vector<std::vector<Ring>> polygons;
  std::string crsWkt;
};
PolygonLayer readPolygonLayer(const std::string& path, const std::string& layer);

// Whether writePointLayer writes `path`: a .gpkg, .geojson or .json file, in any letter case.
bool isPointLayerFile(const std::string& path);

// A point layer written as `path`: a GeoPackage (.gpkg) or GeoJSON (.geojson, .json) by the
// extension (SettingsError for another), layer named after the file's stem, one point per row
// with the fields in order (an integer field for each name in `integers`, else reals; NaN
// written as null), the system `crsWkt`. Written as a temporary file beside `path` and renamed
// into place; throws FileError naming `path` and GDAL's reason, leaving a previous file.
struct PointFields {
  std::vector<std::string> names;
  std::vector<bool> integer;
  std::vector<std::vector<double>> columns;
};
void writePointLayer(const std::string& path, const std::vector<double>& x, const std::vector<double>& y,
                     const PointFields& fields, const std::string& crsWkt);

}  // namespace tarvolin
