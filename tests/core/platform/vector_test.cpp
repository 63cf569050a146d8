/*
 * Writes point layers to disk and reads them back through the listing and reading functions, then
 * checks the coordinate system helpers those layers depend on. Coordinates and field values are
 * parallel arrays with one entry per point, and a NaN value stands for a null in the file.
 */
#include "platform/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/crs.h"
#include "platform/errors.h"
#include "platform/raster.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

// The last extension of the file name decides: dots in directories do not count, d.gpkg.csv is a
// csv, and a bare "gpkg" has no extension.
TEST(IsVectorFile, ByExtensionInAnyCase) {
  for (const char* path : {"a.gpkg", "b.SHP", "dir.x/c.geojson", "d.Json", "e.fgb"})
    EXPECT_TRUE(isVectorFile(path)) << path;
  for (const char* path : {"a.csv", "b.txt", "c.dat", "gpkg", "d.gpkg.csv", "e"})
    EXPECT_FALSE(isVectorFile(path)) << path;
}

// What writePointLayer writes, the reader reads back: points, integers, reals, nulls, system.
TEST(PointLayer, WrittenAndReadBack) {
  const testing::ScratchDir dir;
  const std::string crs = crsWktFromUserText("EPSG:28992");
  PointFields f;
  f.names = {"n", "v"};
  f.integer = {true, false};
  f.columns = {{0, 1, 2}, {1.25, std::nan(""), -3e10}};
  for (const char* name : {"out.gpkg", "out.geojson"}) {
    writePointLayer(name, {10.5, 20, 30}, {1, 2, 3.75}, f, crs);
    const std::vector<VectorLayerInfo> layers = vectorLayers(name);
    ASSERT_EQ(layers.size(), 1u) << name;
    EXPECT_EQ(layers[0].name, "out");
    EXPECT_EQ(layers[0].numericFields, (std::vector<std::string>{"n", "v"}));
    // Fields are asked for in the reverse of their written order; values follows the request, so
    // values[0] is v.
    const PointLayer p = readPointLayer(name, "", {"v", "n"});
    EXPECT_EQ(p.x, (std::vector<double>{10.5, 20, 30})) << name;
    EXPECT_EQ(p.y, (std::vector<double>{1, 2, 3.75}));
    EXPECT_EQ(p.values[0][0], 1.25);
    EXPECT_TRUE(std::isnan(p.values[0][1]));
    EXPECT_EQ(p.values[0][2], -3e10);
    EXPECT_EQ(p.values[1], (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(crsLabel(p.crsWkt), "EPSG:28992") << name;
  }
  // Written again over itself: replaced, with no temporary left.
  writePointLayer("out.gpkg", {1}, {2}, PointFields{{"n"}, {true}, {{7}}}, "");
  EXPECT_EQ(readPointLayer("out.gpkg", "", {"n"}).values[0], (std::vector<double>{7}));
  // The .shp extension passes isVectorFile but is refused for writing, as a settings error and not
  // a file error.
  EXPECT_THROW(writePointLayer("out.shp", {1}, {2}, {}, ""), SettingsError);
  EXPECT_THROW(vectorLayers("missing.gpkg"), FileError);
}

TEST(Crs, KindsLabelsAndReprojection) {
  const std::string rd = crsWktFromUserText("EPSG:28992"), wgs = crsWktFromUserText("EPSG:4326");
  EXPECT_TRUE(crsIsGeographic(wgs));
  EXPECT_FALSE(crsIsGeographic(rd));
  EXPECT_FALSE(crsIsGeographic(""));
  EXPECT_TRUE(sameCrs(rd, crsWktFromUserText("EPSG:28992")));
  EXPECT_FALSE(sameCrs(rd, wgs));
  EXPECT_FALSE(sameCrs(rd, ""));
  // Longitude first, whatever the system's axis order; the round trip comes back.
  std::vector<double> x = {5.0, std::nan("")}, y = {52.0, 1.0};
  // Converts both arrays in place. The second point has no x and must stay missing without
  // stopping the first.
  reprojectPoints(wgs, rd, x, y);
  // 100 m is a loose margin, yet swapped longitude and latitude would miss it by far.
  EXPECT_NEAR(x[0], 128410, 100);
  EXPECT_NEAR(y[0], 445806, 100);
  EXPECT_TRUE(std::isnan(x[1]));
  reprojectPoints(rd, wgs, x, y);
  // 1e-8 degrees is about a millimetre on the ground.
  EXPECT_NEAR(x[0], 5.0, 1e-8);
  EXPECT_NEAR(y[0], 52.0, 1e-8);
}

}  // namespace
}  // namespace tarvolin
