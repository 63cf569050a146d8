// Samples from vector layers (GeoPackage, Shapefile, GeoJSON, FlatGeobuf), their coordinate
// system carried to the exports, degrees refused, reprojection and duplicates, run in-process
// over layers that GDAL's ogr2ogr writes from the example files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "platform/raster.h"
#include "support/case_names.h"
#include "support/vector_fixtures.h"

namespace tarvolin {
namespace {

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = kExamples + "/meuse.csv";
const std::string kPred = kExamples + "/jura_pred.csv";

// The tests that run krige write this text to semivar_out.dat beforehand. One nugget and one
// structure are enough, and each test picks a range that suits its own samples: 900 for the Meuse
// coordinates, 1.2 for the Jura ones.
std::string modelText(const char* model, const char* nugget, const char* contribution, const char* range) {
  return testing::oneStructureModelText(model, nugget, contribution, range);
}

// Replaces each occurrence of from. The search resumes after the inserted text, so a replacement
// that itself contains from is not searched again and the loop ends. from must not be empty: an
// empty string is found at every position, and the loop would run on without end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One vector format to write and read back. what becomes the case's name in the test output,
// driver goes to ogr2ogr, and file is both the path written and the sample argument of the
// commands. The capitals in meuse.FGB make the reader meet an extension that is not in lower case.
struct Format {
  const char* what;
  const char* driver;
  const char* file;
};

class BatchVectorFormat : public testing::BatchRun, public ::testing::WithParamInterface<Format> {};

// Every command gives, from the layer with its fields named, the same files and texts as from
// the table it was written from, but for the sample file's name.
TEST_P(BatchVectorFormat, GivesTheTablesResultsByteForByte) {
  const std::string layer = GetParam().file;
  // FlatGeobuf's spatial index would store the features in another order than the table's.
  const std::string driver = GetParam().driver;
  // The last argument holds the layer's name and may carry further ogr2ogr options behind it, as
  // the FlatGeobuf string does. File order has to survive the conversion, because the results are
  // compared byte for byte and sums or ties may depend on the order of the samples.
  testing::pointsFromCsv(kMeuse, layer, driver, "EPSG:28992",
                         driver == "ESRI Shapefile" ? ""
                         : driver == "FlatGeobuf"   ? "meuse -lco SPATIAL_INDEX=NO"
                                                    : "meuse");
  // Written once for all commands. It is not in the lists of files removed below, so krige finds
  // the same model in its table run and in its layer run.
  std::ofstream("semivar_out.dat") << modelText("Exponential", "10000", "120000", "900");
  // The first word is the command and the rest are its options. They are kept apart because the
  // sample file has to go between them: {"map", "--range", "1200"} runs as map FILE --range 1200.
  const std::vector<std::vector<std::string>> commands = {
      {"stats"},
      {"variogram", "--angle", "45", "--angle-tolerance", "22.5"},
      {"map", "--range", "1200"},
      {"idw", "--npts", "12", "--radius", "500"},
      {"krige", "--azimuth", "30", "--factor", "0.6"},
      {"crossvalidate", "--csv", "cv.csv"},
  };
  for (const auto& command : commands) {
    // Results of the previous command must not linger. Without this, the grid_idw.grx of the idw
    // step would still be there when krige is compared, and would be taken for one of its results.
    // The same five names stand in four loops, so a new output file has to be added to each of
    // them.
    for (const char* f : {"pts_varexp.dat", "grid_idw.grx", "grid_ok_est.grx", "grid_ok_std.grx", "cv.csv"})
      std::remove(f);
    std::vector<std::string> fromTable = {command[0], kMeuse};
    fromTable.insert(fromTable.end(), command.begin() + 1, command.end());
    ASSERT_EQ(run(fromTable), 0) << err_.str();
    // Copied now, because the layer's run below puts its own texts in out_ and err_.
    const std::string tableOut = out_.str(), tableErr = err_.str();
    std::vector<std::string> files;
    for (const char* f : {"pts_varexp.dat", "grid_idw.grx", "grid_ok_est.grx", "grid_ok_std.grx", "cv.csv"})
      files.push_back(testing::ScratchDir::read(f));

    // The table run takes its attributes by column position, but a layer with several numeric
    // fields needs them named. z1 and z2 are named here so that both runs work on the same two
    // variables.
    std::vector<std::string> fromLayer = {command[0], layer, "--field", "z1", "--field2", "z2"};
    fromLayer.insert(fromLayer.end(), command.begin() + 1, command.end());
    // Removed again between the two runs. If the layer's run failed to write a file, the one left
    // by the table's run would otherwise be compared with itself and pass.
    for (const char* f : {"pts_varexp.dat", "grid_idw.grx", "grid_ok_est.grx", "grid_ok_std.grx", "cv.csv"})
      std::remove(f);
    ASSERT_EQ(run(fromLayer), 0) << err_.str();
    // The layer's name is turned into the table's before the comparison, so the file name is the
    // one difference allowed. Standard error is compared without that step, so a message there
    // that named the sample file would fail the test.
    EXPECT_EQ(replaced(out_.str(), layer, kMeuse), tableOut) << command[0];
    EXPECT_EQ(err_.str(), tableErr) << command[0];
    // k steps through files in the order they were read above, so this loop and the reading loop
    // must list the names in the same order.
    std::size_t k = 0;
    for (const char* f : {"pts_varexp.dat", "grid_idw.grx", "grid_ok_est.grx", "grid_ok_std.grx", "cv.csv"})
      EXPECT_EQ(testing::ScratchDir::read(f), files[k++]) << command[0] << " " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Layers, BatchVectorFormat,
                         ::testing::Values(Format{"GeoPackage", "GPKG", "meuse.gpkg"},
                                           Format{"Shapefile", "ESRI Shapefile", "meuse.shp"},
                                           Format{"FlatGeobuf", "FlatGeobuf", "meuse.FGB"},
                                           Format{"GeoJSON", "GeoJSON", "meuse.geojson"}),
                         testing::NamedByWhat());

using BatchVector = testing::BatchRun;

// The layer's system reaches the exports without --crs; --crs overrides it with a note naming
// both.
TEST_F(BatchVector, TheLayersSystemReachesTheExports) {
  testing::pointsFromCsv(kMeuse, "meuse.gpkg", "GPKG", "EPSG:28992");
  std::ofstream("semivar_out.dat") << modelText("Exponential", "10000", "120000", "900");
  ASSERT_EQ(run({"krige", "meuse.gpkg", "--field", "z1", "--export", "GTiff"}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(readRaster("grid_ok_est.tif").crsCode, "EPSG:28992");
  ASSERT_EQ(run({"idw", "meuse.gpkg", "--field", "z1", "--export", "GTiff"}), 0) << err_.str();
  EXPECT_EQ(readRaster("grid_idw.tif").crsCode, "EPSG:28992");

  // The override changes the system the coordinates are said to be in. The two codes differ, so
  // the code read back from the raster shows which of them won.
  ASSERT_EQ(run({"idw", "meuse.gpkg", "--field", "z1", "--export", "GTiff", "--crs", "EPSG:32631"}), 0);
  EXPECT_EQ(err_.str(),
            "tarvolin-batch idw: the samples are taken in EPSG:32631 (--crs), not in the layer's "
            "EPSG:28992\n");
  EXPECT_EQ(readRaster("grid_idw.tif").crsCode, "EPSG:32631");
}

// Longitudes and latitudes are refused for distances with the remedy, read for statistics, and
// reprojected by --to-crs to what ogr2ogr's reprojection gives.
TEST_F(BatchVector, DegreesAreRefusedAndReprojected) {
  testing::pointsFromCsv(kMeuse, "meuse.gpkg", "GPKG", "EPSG:28992");
  // The degrees are made from the projected layer, so both files hold the same samples and the way
  // back to EPSG:28992 has a known result.
  testing::ogr2ogr("-t_srs EPSG:4326 lonlat.gpkg meuse.gpkg");
  // These commands measure distances between samples, which degrees cannot give. stats, run after
  // the loop, looks at the values alone and therefore accepts the same layer.
  for (const char* command : {"variogram", "idw", "crossvalidate"}) {
    EXPECT_EQ(run({command, "lonlat.gpkg", "--field", "z1"}), 1) << command;
    EXPECT_NE(err_.str().find("longitudes and latitudes in degrees (EPSG:4326)"), std::string::npos)
        << err_.str();
    EXPECT_NE(err_.str().find("--to-crs EPSG:XXXX"), std::string::npos) << err_.str();
  }
  EXPECT_EQ(run({"stats", "lonlat.gpkg", "--field", "z1"}), 0) << err_.str();

  // The reference table is made from lonlat.gpkg and not from the original meuse.csv, so that both
  // sides contain the same rounding from the trip through degrees. AS_XY puts the X and Y columns
  // ahead of the attributes, which is where a table's coordinates are expected.
  testing::ogr2ogr("-t_srs EPSG:28992 -f CSV back.csv lonlat.gpkg -lco GEOMETRY=AS_XY");
  ASSERT_EQ(run({"idw", "back.csv"}), 0) << err_.str();
  // Read before the next idw run, which writes a grid of the same name.
  const std::string expected = testing::ScratchDir::read("grid_idw.grx");
  ASSERT_EQ(run({"idw", "lonlat.gpkg", "--field", "z1", "--field2", "z2", "--to-crs", "EPSG:28992",
                 "--export", "GTiff"}),
            0)
      << err_.str();
  EXPECT_EQ(readRaster("grid_idw.tif").crsCode, "EPSG:28992");
  // ogr2ogr's table holds 15 significant digits of the same reprojection.
  std::istringstream a(expected), b(testing::ScratchDir::read("grid_idw.grx"));
  std::string wa, wb;
  std::size_t words = 0;
  // The two grids are compared word by word. strtod leaves its end pointer on the first character
  // it could not use, so a word counts as a number only if both pointers reach the terminating
  // zero; other words must be equal. The tolerance is relative above 1 and absolute below: 0.1 for
  // a value of 500, 0.0002 for a value of 0.3.
  while (a >> wa && b >> wb) {
    ++words;
    char* ea = nullptr;
    char* eb = nullptr;
    const double va = std::strtod(wa.c_str(), &ea), vb = std::strtod(wb.c_str(), &eb);
    if (*ea || *eb)
      EXPECT_EQ(wa, wb);
    else
      EXPECT_NEAR(va, vb, 2e-4 * std::max(1.0, std::abs(va))) << words;
  }
  // The loop ends with the shorter text, so an empty or truncated grid would pass it without a
  // single difference. The count makes sure that a whole grid was compared.
  EXPECT_GT(words, 40000u);

  // A table's system comes from --crs; without one, --to-crs has nothing to start from.
  EXPECT_EQ(run({"idw", kMeuse, "--to-crs", "EPSG:4326"}), 1);
  EXPECT_NE(err_.str().find("give it with --crs"), std::string::npos) << err_.str();
}

// A table whose coordinates lie in degree ranges, without a system, gets one warning line.
TEST_F(BatchVector, ATableInDegreeRangesIsWarnedOnce) {
  // Set before the first run, because this test checks the degree warning itself.
  keepDegreeWarning_ = true;
  std::ofstream("semivar_out.dat") << modelText("Spherical", "0.5", "20", "1.2");
  ASSERT_EQ(run({"krige", kPred}), 0) << err_.str();
  // The whole of standard error is compared, not a part of it, so a second copy of the warning or
  // any other note fails the test.
  EXPECT_EQ(err_.str(),
            fmt::format("tarvolin-batch krige: warning: the coordinates of {} all lie within "
                        "longitude and latitude ranges; if they are degrees, give their system with "
                        "--crs and a projected one with --to-crs\n",
                        kPred));
  // The same table goes through stats, which needs no distances, so degrees would do no harm
  // there.
  ASSERT_EQ(run({"stats", kPred}), 0);
  EXPECT_EQ(err_.str(), "");
}

// One choice of layer, field or duplicates. options follow the file name on the command line, and
// message needs to be only a part of standard error, so the cases need not repeat the program's
// prefix.
struct LayerCase {
  const char* what;
  const char* csv;     // the points, x and y first
  const char* driver;  // written by ogr2ogr with that driver into "in.EXT"
  const char* file;
  std::vector<std::string> options;
  int status;
  const char* message;  // on standard error
};

class BatchVectorChoice : public testing::BatchRun, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(BatchVectorChoice, ChoosesOrRefusesWithTheNames) {
  const LayerCase& c = GetParam();
  // ogr2ogr reads in.csv from the scratch directory, so the table has to be written before the
  // layer is made from it.
  dir_.write("in.csv", c.csv);
  testing::pointsFromCsv("in.csv", c.file, c.driver, "EPSG:28992");
  std::vector<std::string> args = {"stats", c.file};
  args.insert(args.end(), c.options.begin(), c.options.end());
  EXPECT_EQ(run(args), c.status) << err_.str();
  EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
}

// The names in the messages come from the data: a text field is left out of the list of numeric
// fields, and x and y are left out because they became the geometry. samples is the layer name
// that the helper gives when the caller passes none. The table case writes in2.csv, so that
// ogr2ogr does not write over the in.csv it is reading.
INSTANTIATE_TEST_SUITE_P(
    Layers, BatchVectorChoice,
    ::testing::Values(LayerCase{"several fields",
                                "x,y,a,b\n1,2,3,4\n5,6,7,8\n",
                                "GPKG",
                                "in.gpkg",
                                {},
                                1,
                                "several numeric fields (a, b): choose the attribute with --field NAME"},
                      LayerCase{"unknown field",
                                "x,y,a,b\n1,2,3,4\n5,6,7,8\n",
                                "GPKG",
                                "in.gpkg",
                                {"--field", "c"},
                                1,
                                "has no numeric field 'c'; its numeric fields: a, b"},
                      LayerCase{"text field",
                                "x,y,a,name\n1,2,3,u\n5,6,7,v\n",
                                "GPKG",
                                "in.gpkg",
                                {"--field", "name"},
                                1,
                                "has no numeric field 'name'; its numeric fields: a"},
                      LayerCase{"unknown layer",
                                "x,y,a\n1,2,3\n5,6,7\n",
                                "GPKG",
                                "in.gpkg",
                                {"--layer", "other"},
                                1,
                                "has no layer named 'other'; its layers: samples"},
                      LayerCase{"field on a table",
                                "x,y,a\n1,2,3\n5,6,7\n",
                                "CSV",
                                "in2.csv",
                                {"--field", "a"},
                                1,
                                "--field chooses within a vector layer"},
                      LayerCase{"bad duplicates",
                                "x,y,a\n1,2,3\n5,6,7\n",
                                "GPKG",
                                "in.gpkg",
                                {"--duplicates", "all"},
                                1,
                                "--duplicates: 'all' is not keep, mean, first or refuse"}),
    testing::NamedByWhat());

// A null field is a blank cell; the only numeric field is the attribute.
TEST_F(BatchVector, NullsAreBlankAndTheOnlyFieldIsTaken) {
  // The second row has no value for a. name holds text and does not count as a numeric field, so a
  // can be taken without --field.
  dir_.write("in.csv", "x,y,a,name\n1,2,3,u\n5,6,,v\n8,1,5,w\n");
  testing::pointsFromCsv("in.csv", "in.gpkg", "GPKG", "EPSG:28992");
  // The same samples as a plain table, with the blank in the same row. Equal statistics then show
  // that the null was treated as a blank cell and not as 0.
  dir_.write("same.csv", "x,y,a\n1,2,3\n5,6,\n8,1,5\n");
  ASSERT_EQ(run({"stats", "same.csv"}), 0) << err_.str();
  const std::string expected = out_.str();
  ASSERT_EQ(run({"stats", "in.gpkg"}), 0) << err_.str();
  EXPECT_EQ(replaced(out_.str(), "in.gpkg", "same.csv"), expected);
}

// A layer of several layers needs --layer; a feature that is not one point is named.
TEST_F(BatchVector, LayersAndGeometriesAreChecked) {
  dir_.write("in.csv", "x,y,a\n1,2,3\n5,6,7\n");
  testing::pointsFromCsv("in.csv", "two.gpkg", "GPKG", "EPSG:28992", "first");
  // -update adds the layer second to the existing file beside first. AUTODETECT_TYPE is needed
  // because CSV columns are otherwise read as text, and KEEP_GEOM_COLUMNS=NO keeps x and y out of
  // the fields. That leaves a as the only numeric field, so the run with --layer needs no --field.
  testing::ogr2ogr(
      "-update -nln second two.gpkg in.csv -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y "
      "-oo AUTODETECT_TYPE=YES -oo KEEP_GEOM_COLUMNS=NO -a_srs EPSG:28992");
  EXPECT_EQ(run({"stats", "two.gpkg"}), 1);
  EXPECT_NE(err_.str().find("several layers (first, second): name one with --layer NAME"), std::string::npos)
      << err_.str();
  EXPECT_EQ(run({"stats", "two.gpkg", "--layer", "second"}), 0) << err_.str();

  // The offending feature is the second one but has the id 7, so the expected message shows that
  // features are named by their id and not by their position.
  dir_.write(
      "shapes.geojson",
      R"({"type":"FeatureCollection","features":[)"
      R"({"type":"Feature","id":1,"properties":{"a":1},"geometry":{"type":"Point","coordinates":[1,2]}},)"
      R"({"type":"Feature","id":7,"properties":{"a":2},"geometry":{"type":"MultiPoint","coordinates":[[1,2],[3,4]]}}]})");
  EXPECT_EQ(run({"stats", "shapes.geojson"}), 1);
  EXPECT_NE(
      err_.str().find("feature 7 of layer shapes has a Multi Point: every sample must be a single point"),
      std::string::npos)
      << err_.str();
}

// A GeoJSON file names no system: projected coordinates are read as they are, with a note.
TEST_F(BatchVector, AGeoJsonWithoutASystemIsReadAsItIs) {
  testing::pointsFromCsv(kMeuse, "meuse.gpkg", "GPKG", "");
  testing::ogr2ogr("-f GeoJSON meuse.geojson meuse.gpkg");
  ASSERT_EQ(run({"idw", "meuse.geojson", "--field", "z1", "--export", "GTiff"}), 0) << err_.str();
  // The note is all that tells the user about the lack of a system: the run succeeds and the
  // raster is still exported.
  EXPECT_EQ(err_.str(),
            "tarvolin-batch idw: meuse.geojson names no coordinate system and its coordinates are "
            "not degrees: they are read as they are, without a system\n");
  EXPECT_EQ(readRaster("grid_idw.tif").crsCode, "");
}

// One setting of --duplicates. An empty mode leaves the option off the command line, which tests
// the default. message and statsLine are each searched for as a part of the output.
struct DuplicateCase {
  const char* mode;
  int status;
  const char* message;
  const char* statsLine;  // a line the statistics text holds
};

class BatchDuplicates : public testing::BatchRun, public ::testing::WithParamInterface<DuplicateCase> {};

// Samples at one place: reported at load, and kept, merged, thinned or refused.
TEST_P(BatchDuplicates, AreReportedAndResolved) {
  const DuplicateCase& c = GetParam();
  dir_.write("dup.csv", "x,y,z\n0,0,1\n10,0,2\n0,0,3\n5,5,4\n10,0,6\n0,10,8\n");
  std::vector<std::string> args = {"stats", "dup.csv"};
  if (*c.mode) args.insert(args.end(), {"--duplicates", c.mode});
  EXPECT_EQ(run(args), c.status);
  EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().find(c.statsLine), std::string::npos) << out_.str();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BatchDuplicates,
    ::testing::Values(
        DuplicateCase{
            "", 0,
            "tarvolin-batch stats: Duplicates: 2 locations hold more than one sample (first at lines 2 and "
            "4); all are kept",
            "Number of Samples:    6"},
        DuplicateCase{"keep", 0, "all are kept: the kriging takes them as separate samples",
                      "Number of Samples:    6"},
        DuplicateCase{"mean", 0, "each location keeps one sample with the mean of their values",
                      "Number of Samples:    4"},
        DuplicateCase{"first", 0, "each location keeps its first sample in file order",
                      "Number of Samples:    4"},
        DuplicateCase{
            "refuse", 1,
            "Duplicates: 2 locations hold more than one sample (first at lines 2 and 4): choose what to "
            "keep with --duplicates mean or first",
            ""}),
    [](const ::testing::TestParamInfo<DuplicateCase>& i) {
      // A test name may not be empty, so the case without a mode gets the name default.
      return std::string(*i.param.mode ? i.param.mode : "default");
    });

// Mean puts the group's mean at its first sample's place; first keeps the first value.
TEST_F(BatchVector, MeanAndFirstKeepTheFirstPlace) {
  // At (0,0) the values 1 and 3 give the mean 2, and the first of them is 1. In both expected
  // tables that place stays ahead of (10,0), because the merged sample takes the row of its
  // group's first member.
  dir_.write("dup.csv", "x,y,z\n0,0,1\n10,0,2\n0,0,3\n5,5,4\n");
  dir_.write("mean.csv", "x,y,z\n0,0,2\n10,0,2\n5,5,4\n");
  dir_.write("first.csv", "x,y,z\n0,0,1\n10,0,2\n5,5,4\n");
  for (const char* mode : {"mean", "first"}) {
    // mode serves both as the option's value and as the stem of the expected table, mean.csv or
    // first.csv. The grids must match exactly, so the resolved samples have to agree in value and
    // in order.
    ASSERT_EQ(run({"idw", "dup.csv", "--duplicates", mode}), 0) << err_.str();
    const std::string got = testing::ScratchDir::read("grid_idw.grx");
    ASSERT_EQ(run({"idw", std::string(mode) + ".csv"}), 0) << err_.str();
    EXPECT_EQ(got, testing::ScratchDir::read("grid_idw.grx")) << mode;
  }
}

}  // namespace
}  // namespace tarvolin
