// Kriging from each target's nearest samples in the batch tool (--neighbours), and a grid
// split into bands of rows (--rows) that GDAL's own tools join into the whole grid.
#include "kriging/neighbourhood.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "batch/batch_fixture.h"
#include "estimate/krige.h"
#include "estimate/validation.h"
#include "model/modelfile.h"
#include "platform/raster.h"
#include "support/model_file.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
const std::string kMeuse = std::string(TARVOLIN_EXAMPLES) + "/meuse.csv";

class Neighbours : public testing::BatchRun {
 protected:
  void SetUp() override {
    testing::writeModelFile("semivar_out.dat",
                            ModelSliders{"Exponential", {10000, true}, {120000, true}, {900, true}});
  }
  FittedModel model() const { return *readFittedModelFile("semivar_out.dat"); }
};

// The grid, the validation and the cross-validation take the K nearest samples: their results
// are those of the neighbourhood solver, and with K at least the number of samples those of
// global kriging (to the grid file's 4 decimals).
TEST_F(Neighbours, EveryKrigingCommandTakesTheNearestSamples) {
  ASSERT_EQ(run({"krige", kMeuse}), 0) << err_.str();
  const std::string global = testing::ScratchDir::read("grid_ok_est.grx");
  ASSERT_EQ(run({"krige", kMeuse, "--neighbours", "1000"}), 0) << err_.str();
  EXPECT_EQ(testing::ScratchDir::read("grid_ok_est.grx"), global);
  ASSERT_EQ(run({"krige", kMeuse, "--neighbours", "16"}), 0) << err_.str();
  const std::string near16 = testing::ScratchDir::read("grid_ok_est.grx");
  EXPECT_NE(near16, global);
  PredictionSettings s = initialPredictionSettings(readTable(kMeuse), kMeuse);
  const KrigingRun want = computeKriging(s, model(), {}, KrigingOptions{16, std::nullopt});
  EXPECT_EQ(near16, gridFileText(s.grid, want.geometry, want.grids.estimate));

  ASSERT_EQ(run({"crossvalidate", kMeuse, "--neighbours", "16", "--csv", "cv.csv"}), 0) << err_.str();
  const PointSet samples = readPointSet(kMeuse);
  const PointPredictions cv = crossValidationKriging(samples, model(), Anisotropy{}, {}, 16);
  EXPECT_EQ(testing::ScratchDir::read("cv.csv"), predictionsCsvText(samples, cv));
  EXPECT_EQ(out_.str(), crossValidationText(kMeuse, samples, cv.predicted));
}

TEST_F(Neighbours, BadNumbersAndBandsAreRefused) {
  for (const char* k : {"0", "-3", "8.5", "abc", ""}) {
    EXPECT_EQ(run({"krige", kMeuse, "--neighbours", k}), 1) << k;
    EXPECT_NE(err_.str().find("--neighbours"), std::string::npos) << err_.str();
    EXPECT_EQ(run({"validate", kMeuse, kMeuse, "--neighbours", k}), 1) << k;
  }
  EXPECT_EQ(run({"krige", kMeuse, "--rows", "0:10"}), 1);
  EXPECT_NE(err_.str().find("needs --export"), std::string::npos) << err_.str();
  for (const char* rows : {"0:200", "10:9", "-1:5", "5", "a:b", "3:"}) {
    EXPECT_EQ(run({"krige", kMeuse, "--rows", rows, "--export", "GTiff"}), 1) << rows;
    EXPECT_FALSE(fs::exists("grid_ok_est.grx")) << rows;
  }
}

// The grid is kriged and written a band of rows at a time: every file, the maps and exports
// too, is the same byte for byte whatever the band's size. The global system's bands hold whole
// blocks of its targets (4 rows of 64 nodes here, 34 rows: the last band short); the default
// grid has a row of nodes more than its files, and --rows a band of its own.
TEST_F(Neighbours, FilesAreTheSameWhateverTheRowsPerBand) {
  const std::vector<std::vector<std::string>> cases = {
      {"--xmin", "178600", "--xmax", "181160", "--resx", "40", "--ymin", "330000", "--ymax", "333400",
       "--resy", "100"},
      {"--neighbours", "16"},
      {"--neighbours", "16", "--rows", "10:60"}};
  const auto files = [] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator("."))
      if (e.path().filename() != "semivar_out.dat") {
        out[e.path().filename().string()] = testing::ScratchDir::read(e.path().filename().string());
        fs::remove(e.path());
      }
    return out;
  };
  for (const std::vector<std::string>& options : cases) {
    std::vector<std::string> args = {"krige",    kMeuse,  "--exceed", "500",
                                     "--export", "GTiff", "--export", "AAIGrid"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(run(args), 0) << err_.str();
    const std::string printed = out_.str();
    const std::map<std::string, std::string> whole = files();
    EXPECT_GE(whole.size(), 6u);
    for (const char* rows : {"1", "3"}) {
      std::vector<std::string> banded = args;
      banded.insert(banded.end(), {"--band-rows", rows});
      ASSERT_EQ(run(banded), 0) << err_.str();
      EXPECT_EQ(out_.str(), printed);
      const std::map<std::string, std::string> got = files();
      EXPECT_EQ(got.size(), whole.size()) << options.front() << " " << rows;
      for (const auto& [name, bytes] : whole) EXPECT_TRUE(got.at(name) == bytes) << name << " " << rows;
    }
  }
  for (const char* n : {"0", "-2", "1.5", "abc", ""}) {
    EXPECT_EQ(run({"krige", kMeuse, "--band-rows", n}), 1) << n;
    EXPECT_NE(err_.str().find("--band-rows: '"), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists("grid_ok_est.grx")) << n;
  }
}

// Four bands of rows, each written alone, then joined with gdalbuildvrt and gdal_translate: the
// whole grid's values exactly, for the global system and the neighbourhood alike.
TEST_F(Neighbours, BandsOfRowsJoinIntoTheWholeGrid) {
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--neighbours", "16"}}) {
    std::vector<std::string> whole = {"krige", kMeuse, "--export", "GTiff", "--crs", "EPSG:28992"};
    whole.insert(whole.end(), extra.begin(), extra.end());
    ASSERT_EQ(run(whole), 0) << err_.str();
    std::string bands;
    for (const char* rows : {"0:59", "60:99", "100:173", "174:199"}) {
      std::vector<std::string> band = whole;
      band.insert(band.end(), {"--rows", rows});
      fs::remove("grid_ok_est.grx");
      ASSERT_EQ(run(band), 0) << err_.str();
      EXPECT_FALSE(fs::exists("grid_ok_est.grx"));  // a band writes no grid file
      std::string range = rows;
      range[range.find(':')] = '-';
      const std::string name = "grid_ok_est.rows" + range + ".tif";
      ASSERT_TRUE(fs::exists(name)) << name;
      EXPECT_EQ(readRaster(name).crsCode, "EPSG:28992");
      bands += " " + name;
    }
    ASSERT_EQ(
        std::system(
            ("gdalbuildvrt -q joined.vrt" + bands + " && gdal_translate -q joined.vrt joined.tif").c_str()),
        0);
    const RasterFile joined = readRaster("joined.tif"), full = readRaster("grid_ok_est.tif");
    EXPECT_EQ(joined.raster.cols, full.raster.cols);
    EXPECT_EQ(joined.raster.rows, full.raster.rows);
    EXPECT_EQ(joined.raster.values, full.raster.values);
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(joined.raster.geoTransform[k], full.raster.geoTransform[k], 1e-6) << k;
    for (const char* f : {"joined.vrt", "joined.tif"}) fs::remove(f);
  }
}

}  // namespace
}  // namespace tarvolin
