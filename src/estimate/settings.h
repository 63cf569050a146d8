#pragma once
// The prediction settings (texts of the prediction entries) and the estimation samples.
#include <string>
#include <vector>

#include "data/samplefile.h"
#include "estimate/grid.h"
#include "platform/files.h"
#include "platform/table.h"

namespace tarvolin {

struct PredictionSettings {
  std::string samplePath;
  GridTexts grid;
  std::string npts = "8";
  std::string radius;
  std::string azimuth = "0.0";
  std::string factor = "1.0";
  std::string mean;             // the "Simple kriging, mean" entry: empty for ordinary kriging
  SampleOptions sampleOptions;  // how the sample file is read (its layer, fields, systems, duplicates)
  std::string maskPath;         // a polygon layer that clips the grids; empty: none
  std::string maskLayer;        // its layer; empty: its only one
  // External drift rasters (data/driftraster.h): kriging with an external drift, one drift
  // function per raster beside the model's trend.
  std::vector<std::string> driftPaths = {};
};

// Bounding box "{:.2f}" of the min and max of columns 1 and 2; resolutions "{:.2f}" of
// (max - min)/200.
GridTexts gridTextsFromTable(const Table& table);
// The entries as the main window starts them for a sample file: the grid texts above, the
// radius the start-up Range slider's value (distmax/12 on whole steps), the other texts as
// the entries start.
PredictionSettings initialPredictionSettings(const Table& table, const std::string& path);

// x, y and z of an estimation or validation sample file, read by the rules of the sample file
// chosen at start (platform/table.h; 3 or 4 columns, the fourth ignored here); the one reader
// of inverse distance, kriging, validation and cross-validation in both front ends. Throws
// FileError / NumberError from the reader, ColumnCountError for another column count,
// FileError for a file without samples ("... holds no samples") and NumberError naming the file,
// line and column of a blank x, y or z.
struct PointSet {
  std::vector<double> x, y, z;
  std::string path = {};                // the file, when read from one
  std::vector<std::size_t> lines = {};  // the line each point starts on, when read from a file
  std::size_t size() const { return z.size(); }
};
// A vector layer is read as readSampleFile reads it, for distances (degrees refused).
PointSet readPointSet(const std::string& path, const SampleOptions& options = {});
// The points with their coordinate system (empty: none).
struct LocatedPoints {
  PointSet points;
  std::string crsWkt;
};
LocatedPoints readLocatedPoints(const std::string& path, const SampleOptions& options);
// The points of a validation file, read with the samples' options (a vector file without the
// samples' layer takes its only layer; duplicates are kept, nothing is reprojected by --to-crs)
// and moved into the samples' system `samplesCrsWkt` when both have systems that differ. Degrees
// are not refused here: the samples' system decides.
LocatedPoints readValidationPoints(const std::string& path, const SampleOptions& options,
                                   const std::string& samplesCrsWkt);

}  // namespace tarvolin
