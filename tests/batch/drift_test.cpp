// The batch tool with external drift rasters: krige with --drift leaves the nodes outside the
// raster without an estimate, validate and crossvalidate take it, and the refusals name the
// sample or validation point (file and line), or both coordinate systems.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "platform/raster.h"

namespace tarvolin {
namespace {

const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = kExamples + "/meuse.csv";
const std::string kDrift = std::string(TARVOLIN_TEST_DATA) + "/trend/drift.tif";

class BatchDrift : public testing::BatchRun {
 protected:
  void SetUp() override {
    std::ofstream("semivar_out.dat") << testing::oneStructureModelText("Spherical", "25000", "80000", "900");
  }
  std::string failure(const std::vector<std::string>& args) {
    EXPECT_EQ(run(args), 1) << out_.str();
    return err_.str();
  }
  // The values between INFO_END and END of a grid file.
  static std::vector<double> gridValues(const std::string& path) {
    std::ifstream in(path);
    std::vector<double> v;
    bool body = false;
    for (std::string w; in >> w;) {
      if (w == "INFO_END") {
        body = true;
      } else if (w == "END") {
        break;
      } else if (body) {
        v.push_back(std::stod(w));
      }
    }
    return v;
  }
};

TEST_F(BatchDrift, NodesOutsideTheRasterHaveNoEstimate) {
  // The raster spans x 178000.5 to 182000.5: the grid's eastern columns lie beyond it.
  ASSERT_EQ(run({"krige", kMeuse, "--drift", kDrift, "--xmin", "179000", "--xmax", "183000", "--ymin",
                 "330000", "--ymax", "333000", "--resx", "500", "--resy", "500"}),
            0)
      << err_.str();
  const std::vector<double> est = gridValues("grid_ok_est.grx"), var = gridValues("grid_ok_std.grx");
  ASSERT_EQ(est.size(), 8u * 6u);
  for (std::size_t k = 0; k < est.size(); ++k) {
    const double x = 179000 + 500.0 * static_cast<double>(k % 8);
    if (x > 182000.5) {
      EXPECT_EQ(est[k], -99.9999) << k;
      EXPECT_EQ(var[k], -99.9999) << k;
    } else {
      EXPECT_NE(est[k], -99.9999) << k;
      EXPECT_GT(var[k], 0) << k;
    }
  }
  // With the linear trend too, and from the nearest samples.
  std::ofstream("semivar_out.dat", std::ios::app) << "\n  Trend: Linear";
  ASSERT_EQ(run({"krige", kMeuse, "--drift", kDrift, "--neighbours", "16", "--xmin", "179000", "--xmax",
                 "183000", "--ymin", "330000", "--ymax", "333000", "--resx", "500", "--resy", "500"}),
            0)
      << err_.str();
  ASSERT_EQ(run({"crossvalidate", kMeuse, "--drift", kDrift, "--csv", "cv.csv"}), 0) << err_.str();
  ASSERT_EQ(run({"validate", kMeuse, kMeuse, "--drift", kDrift, "--drift", kDrift, "--trend", "linear"}), 1);
  EXPECT_NE(err_.str().find("cannot be told apart"), std::string::npos) << err_.str();
}

TEST_F(BatchDrift, Refusals) {
  std::ofstream("far.csv") << "x,y,z1\n179000,330000,3\n179500,331000,4\n179100,331500,5\n190000,331000,6\n";
  // The same raster in another coordinate system.
  Raster r = readRaster(kDrift).raster;
  r.crsWkt = crsWktFromUserText("EPSG:3857");
  writeRaster("mercator.tif", usableRasterDriver("GTiff", RasterType::Float64), r);
  for (const auto& [args, message] : {
           std::pair<std::vector<std::string>, std::string>{
               {"krige", "far.csv", "--drift", kDrift},
               "far.csv: line 5: the sample at (190000.0, 331000.0) "
               "lies outside the drift raster"},
           {{"validate", kMeuse, "far.csv", "--drift", kDrift},
            "far.csv: line 5: the validation point at (190000.0, 331000.0) lies outside the drift raster"},
           {{"crossvalidate", kMeuse, "--drift", "mercator.tif", "--crs", "EPSG:28992"},
            "The drift raster mercator.tif is in the coordinate system"},
           {{"krige", kMeuse, "--drift", kDrift, "--mean", "400"},
            "Simple kriging with a known mean cannot krige with an external drift"},
           {{"crossvalidate", kMeuse, "--drift", "nothing.tif"}, "nothing.tif could not be read as a raster"},
       })
    EXPECT_NE(failure(args).find(message), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace tarvolin
