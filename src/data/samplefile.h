#pragma once
// The sample file as the operations read it: a comma-separated table, or a vector layer of
// points through platform/vector.h, with its coordinate system, reprojected when asked, its
// degrees caught and its duplicates resolved. A table reads exactly as readTable reads it.
#include <string>
#include <vector>

#include "data/duplicates.h"
#include "platform/table.h"

namespace tarvolin {

// How the samples are read; every text empty means as a plain table.
struct SampleOptions {
  std::string layer;   // the layer of a vector file; empty: its only layer
  std::string field;   // the attribute (z1) of a layer; empty: its only numeric field
  std::string field2;  // the second attribute (z2) of a layer; empty: z2 = z1
  std::string crs;     // the samples' coordinate system as a user gives it; overrides the layer's
  std::string toCrs;   // the system to reproject the samples into before any computation
  Duplicates duplicates = Duplicates::Keep;
};

// What the samples are read for: their values alone (the statistics), or distances between
// them (every other operation), which refuses coordinates in degrees.
enum class SampleUse { Values, Distances };

struct SampleFile {
  Table table;                     // x, y, z1 and, with field2 or a fourth column, z2
  std::string crsWkt;              // the samples' system after any reprojection; empty: none
  bool layer = false;              // read from a vector layer (its rows' lines are feature ids)
  std::vector<std::string> notes;  // lines for the user: the overridden system, duplicates, ...
};

// Reads the samples. A vector file (isVectorFile) gives a table with header x, y, the field and
// the second field; its layer and fields are chosen as SampleOptions says, else refused with
// the names to choose from (SettingsError). A GeoJSON file read as longitude and latitude
// (GDAL's default for a file that names no system) whose coordinates lie outside the degree
// ranges is read as having no system, with a note. With SampleUse::Distances, samples in a
// geographic system whose coordinates all lie in [-180, 180] x [-90, 90] are refused with the
// remedy (SettingsError), and a table without a system whose coordinates lie there gets a note.
// --to-crs without a system to start from is refused. Throws as readTable and the vector reader.
SampleFile readSampleFile(const std::string& path, const SampleOptions& options,
                          SampleUse use = SampleUse::Distances);

// Whether every finite point lies in [-180, 180] x [-90, 90] (and there is one at least).
bool inDegreeRanges(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace tarvolin
