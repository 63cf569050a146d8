#pragma once
// Vector layers for the tests, written by GDAL's own ogr2ogr (gdal-bin) in the working
// directory, from the example files or from small texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarvolin::testing {

// Runs "ogr2ogr ARGS" quietly; the test fails when it does.
inline void ogr2ogr(const std::string& args) {
  const std::string command = "ogr2ogr -q " + args + " >ogr2ogr.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Points from a comma-separated file with columns x and y (and the rest as numeric fields),
// in `format` (GDAL's short name) with the system `crs` (empty: none), as layer `layer`.
inline void pointsFromCsv(const std::string& csv, const std::string& out, const std::string& format,
                          const std::string& crs, const std::string& layer = "samples") {
  ogr2ogr("-f \"" + format + "\" " + out + " " + csv +
          " -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -oo AUTODETECT_TYPE=YES -oo KEEP_GEOM_COLUMNS=NO" +
          (crs.empty() ? "" : " -a_srs " + crs) + (layer.empty() ? "" : " -nln " + layer));
}

}  // namespace tarvolin::testing
