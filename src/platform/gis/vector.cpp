/*
 * Reads point and polygon layers from vector files through GDAL into plain structs, and writes
 * point layers back out. Both readers open the file read only, resolve the layer through
 * chooseLayer, then copy the features out, so the results hold no GDAL objects. The writer builds
 * its output in a temporary directory beside the target and renames it into place once GDAL has
 * closed it. GDAL's messages are collected during reading and writing, and a recorded failure
 * becomes a FileError even after the feature loop has ended normally.
 */
#include <fmt/format.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/gis/gdal_ops.h"
#include "platform/gis/gdal_session.h"

namespace tarvolin::gis {
namespace {

namespace fs = std::filesystem;
using gdal_detail::GdalMessages;
using gdal_detail::initGdal;

std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The file opened as vectors, read only. Throws FileError with GDAL's reason.
GDALDatasetUniquePtr openVectors(const std::string& path) {
  initGdal();
  GdalMessages messages;
  std::error_code ec;
  // GDAL also opens directories and connection strings as datasets; this test limits input to
  // regular files. With the error code, a path that cannot be examined counts as missing instead
  // of raising a filesystem exception.
  if (!fs::is_regular_file(path, ec)) throw FileError(fmt::format("{}: no such file", path));
  GDALDatasetUniquePtr ds(
      GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!ds)
    throw FileError(fmt::format("{} could not be read as a vector layer: {}", path,
                                messages.reason("GDAL does not recognise it")));
  return ds;
}

// OGR stores booleans as integers with a subtype, so the type alone would let true/false columns
// through as numbers.
bool numericField(const OGRFieldDefn& f) {
  const OGRFieldType t = f.GetType();
  return (t == OFTInteger || t == OFTInteger64 || t == OFTReal) && f.GetSubType() != OFSTBoolean;
}

VectorLayerInfo layerInfo(OGRLayer& l) {
  VectorLayerInfo info;
  info.name = l.GetName();
  // This is the type the layer declares. Single features can differ from it, which is why the
  // readers test each geometry themselves.
  info.geometry = OGRGeometryTypeToName(l.GetGeomType());
  const OGRFeatureDefn* defn = l.GetLayerDefn();
  for (int k = 0; k < defn->GetFieldCount(); ++k)
    if (numericField(*defn->GetFieldDefn(k)))
      info.numericFields.push_back(defn->GetFieldDefn(k)->GetNameRef());
  return info;
}

std::string nameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

// The returned layer belongs to ds and dies with it, so callers keep the dataset alive while they
// use the reference. chooseLayer sees only the descriptions, and its choice is turned back into a
// layer by name.
OGRLayer& layerOf(GDALDataset& ds, const std::string& path, const std::string& layer) {
  std::vector<VectorLayerInfo> infos;
  for (OGRLayer* l : ds.GetLayers()) infos.push_back(layerInfo(*l));
  const VectorLayerInfo chosen = chooseLayer(path, infos, layer);
  return *ds.GetLayerByName(chosen.name.c_str());
}

std::string layerCrs(OGRLayer& l) {
  const OGRSpatialReference* srs = l.GetSpatialRef();
  if (!srs) return "";
  char* wkt = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  const OGRErr err = srs->exportToWkt(&wkt, options);
  std::string out = (err == OGRERR_NONE && wkt) ? wkt : "";
  // exportToWkt allocates the string, and the caller must release it with CPLFree, which accepts
  // null. It has already been copied into out here.
  CPLFree(wkt);
  return out;
}

Ring ringOf(const OGRLinearRing& r) {
  Ring out;
  out.reserve(static_cast<std::size_t>(r.getNumPoints()));
  for (int k = 0; k < r.getNumPoints(); ++k) out.push_back({r.getX(k), r.getY(k)});
  return out;
}

// The exterior ring comes first and the holes follow, so a polygon with two holes gives three
// rings. An empty polygon gives no rings and returns before its exterior ring, which may be null,
// is dereferenced.
std::vector<Ring> polygonRings(const OGRPolygon& p) {
  std::vector<Ring> rings;
  if (p.IsEmpty()) return rings;
  rings.push_back(ringOf(*p.getExteriorRing()));
  for (int k = 0; k < p.getNumInteriorRings(); ++k) rings.push_back(ringOf(*p.getInteriorRing(k)));
  return rings;
}

}  // namespace

std::vector<VectorLayerInfo> vectorLayers(const std::string& path) {
  const GDALDatasetUniquePtr ds = openVectors(path);
  const GdalMessages ignored;
  std::vector<VectorLayerInfo> out;
  for (OGRLayer* l : ds->GetLayers()) out.push_back(layerInfo(*l));
  return out;
}

PointLayer readPointLayer(const std::string& path, const std::string& layer,
                          const std::vector<std::string>& fields) {
  const GDALDatasetUniquePtr ds = openVectors(path);
  OGRLayer& l = layerOf(*ds, path, layer);
  GdalMessages messages;
  PointLayer out;
  out.layer = l.GetName();
  out.crsWkt = layerCrs(l);
  out.driver = ds->GetDriver() ? ds->GetDriver()->GetDescription() : "";
  const OGRFeatureDefn* defn = l.GetLayerDefn();
  std::vector<int> index;
  for (const std::string& f : fields) {
    // GetFieldIndex gives -1 for an unknown name, so the sign is tested before the definition is
    // fetched. The indices keep the order of the request, which makes values[k] the column of
    // fields[k].
    const int k = defn->GetFieldIndex(f.c_str());
    if (k < 0 || !numericField(*defn->GetFieldDefn(k)))
      throw SettingsError(fmt::format("Layer {} of {} has no numeric field '{}'; its numeric fields: {}",
                                      out.layer, path, excerpt(f), nameList(layerInfo(l).numericFields)));
    index.push_back(k);
  }
  // Sized before reading, so a layer without points still returns one empty column per requested
  // field.
  out.values.resize(fields.size());
  l.ResetReading();
  for (const auto& feature : l) {
    const OGRGeometry* g = feature->GetGeometryRef();
    // Flattening drops the Z and M flags, so a 3D point passes as wkbPoint and its height is left
    // out. A multipoint is refused even if it has one member.
    const OGRwkbGeometryType t = g ? wkbFlatten(g->getGeometryType()) : wkbNone;
    if (!g || t != wkbPoint || g->IsEmpty())
      throw FileError(fmt::format("{}: feature {} of layer {} has {}: every sample must be a single point",
                                  path, feature->GetFID(), out.layer,
                                  !g             ? std::string("no geometry")
                                  : g->IsEmpty() ? fmt::format("an empty {}", OGRGeometryTypeToName(t))
                                                 : fmt::format("a {}", OGRGeometryTypeToName(t))));
    const auto* p = g->toPoint();
    out.fids.push_back(feature->GetFID());
    out.x.push_back(p->getX());
    out.y.push_back(p->getY());
    // Each feature adds one entry to every column, keeping values[k][i] in step with fids[i], x[i]
    // and y[i]. An unset or null field becomes NaN so that the row is kept.
    for (std::size_t k = 0; k < index.size(); ++k)
      out.values[k].push_back(feature->IsFieldSetAndNotNull(index[k]) ? feature->GetFieldAsDouble(index[k])
                                                                      : std::nan(""));
  }
  // The feature loop ends the same way at the end of the layer and on a read error. Without this
  // test a partly read layer would be returned as complete.
  if (!messages.failures.empty())
    throw FileError(fmt::format("{} could not be read: {}", path, messages.reason("")));
  return out;
}

PolygonLayer readPolygonLayer(const std::string& path, const std::string& layer) {
  const GDALDatasetUniquePtr ds = openVectors(path);
  OGRLayer& l = layerOf(*ds, path, layer);
  GdalMessages messages;
  PolygonLayer out;
  out.crsWkt = layerCrs(l);
  l.ResetReading();
  for (const auto& feature : l) {
    const OGRGeometry* g = feature->GetGeometryRef();
    // Unlike the point reader, features without a shape are skipped here, not refused.
    if (!g || g->IsEmpty()) continue;
    const OGRwkbGeometryType t = wkbFlatten(g->getGeometryType());
    if (t == wkbPolygon) {
      out.polygons.push_back(polygonRings(*g->toPolygon()));
    } else if (t == wkbMultiPolygon) {
      // Parts become separate entries: a multipolygon of three parts adds three polygons, with
      // nothing tying them to one feature.
      for (const OGRPolygon* p : *g->toMultiPolygon()) out.polygons.push_back(polygonRings(*p));
    } else {
      throw FileError(fmt::format("{}: feature {} of layer {} is a {}: a mask needs polygons", path,
                                  feature->GetFID(), l.GetName(), OGRGeometryTypeToName(t)));
    }
  }
  if (!messages.failures.empty())
    throw FileError(fmt::format("{} could not be read: {}", path, messages.reason("")));
  if (out.polygons.empty()) throw FileError(fmt::format("{}: layer {} holds no polygon", path, l.GetName()));
  return out;
}

void writePointLayer(const std::string& path, const std::vector<double>& x, const std::vector<double>& y,
                     const PointFields& fields, const std::string& crsWkt) {
  const std::string ext = lowerExtension(path);
  const char* driverName = ext == ".gpkg"                          ? "GPKG"
                           : (ext == ".geojson" || ext == ".json") ? "GeoJSON"
                                                                   : nullptr;
  if (!driverName)
    throw SettingsError(fmt::format(
        "{}: a point layer is written as a GeoPackage (.gpkg) or GeoJSON (.geojson, .json)", path));
  initGdal();
  GdalMessages messages;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
  const fs::path target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  removeDeadTemporaries(path, true);
  std::string tmpName = temporaryPattern(path);
  // mkdtemp replaces the pattern's trailing characters in tmpName itself. It is not called when
  // the driver is missing, so errno is used in the message only when mkdtemp failed.
  if (!driver || !mkdtemp(tmpName.data()))
    throw FileError(
        fmt::format("{} could not be written: no temporary directory could be created beside it: {}", path,
                    driver ? std::strerror(errno) : "GDAL has no such driver"));
  const fs::path tmp(tmpName);
  // Removes the directory on every exit, thrown errors included. The error code keeps the
  // destructor from throwing while another exception unwinds.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{tmp};
  const fs::path file = tmp / target.filename();
  auto fail = [&](const char* what) {
    return FileError(fmt::format("{} could not be written: {}", path, messages.reason(what)));
  };
  {
    GDALDatasetUniquePtr ds(driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds) throw fail("GDAL could not create it");
    OGRSpatialReference srs;
    OGRSpatialReference* srsPtr = nullptr;
    if (!crsWkt.empty() && srs.importFromWkt(crsWkt.c_str()) == OGRERR_NONE) {
      // Coordinates are passed as x then y, whatever axis order the CRS defines. For EPSG:4326,
      // which puts latitude first, 10 E 50 N is still given as x = 10, y = 50.
      srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      srsPtr = &srs;
    }
    OGRLayer* l = ds->CreateLayer(target.stem().c_str(), srsPtr, wkbPoint, nullptr);
    if (!l) throw fail("GDAL could not create its layer");
    // Fields are created in the order of names, so k is both the column number and the field index
    // below. names, integer and columns run in parallel, and each column needs a value for every
    // point.
    for (std::size_t k = 0; k < fields.names.size(); ++k) {
      OGRFieldDefn f(fields.names[k].c_str(), fields.integer[k] ? OFTInteger64 : OFTReal);
      if (l->CreateField(&f) != OGRERR_NONE) throw fail("GDAL could not create a field");
    }
    if (l->StartTransaction() != OGRERR_NONE) throw fail("GDAL could not start writing");
    for (std::size_t i = 0; i < x.size(); ++i) {
      const OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(l->GetLayerDefn()));
      for (std::size_t k = 0; k < fields.names.size(); ++k) {
        const double v = fields.columns[k][i];
        // NaN is tested first because converting it to an integer is undefined. It is stored as
        // null, which readPointLayer turns back into NaN. In integer fields a fraction is cut off:
        // 2.7 is stored as 2.
        if (std::isnan(v))
          feature->SetFieldNull(static_cast<int>(k));
        else if (fields.integer[k])
          feature->SetField(static_cast<int>(k), static_cast<GIntBig>(v));
        else
          feature->SetField(static_cast<int>(k), v);
      }
      OGRPoint p(x[i], y[i]);
      feature->SetGeometry(&p);
      if (l->CreateFeature(feature.get()) != OGRERR_NONE) throw fail("GDAL could not write a point");
    }
    if (l->CommitTransaction() != OGRERR_NONE) throw fail("GDAL could not finish writing");
    // Closing can still write data and report errors, so it comes before both the failure test and
    // the renames.
    ds.reset();  // flushes and closes the file
  }
  if (!messages.failures.empty()) throw fail("");
  std::error_code ec;
  // Any companion files the driver left are moved first and the main file last, so the target name
  // appears only after they are in place.
  for (const auto& entry : fs::directory_iterator(tmp, ec)) {
    const fs::path dest = dir / entry.path().filename();
    if (entry.path().filename() == target.filename()) continue;
    renameFile(entry.path().string(), dest.string());
  }
  renameFile(file.string(), path);
}

}  // namespace tarvolin::gis
