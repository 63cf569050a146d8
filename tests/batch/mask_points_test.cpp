// Grids clipped to a polygon layer (--mask) and the prediction tables written as point layers
// (--points), run in-process.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "platform/crs.h"
#include "platform/raster.h"
#include "platform/table.h"
#include "platform/vector.h"
#include "support/vector_fixtures.h"

namespace tarvolin {
namespace {

const std::string kMeuse = std::string(TARVOLIN_EXAMPLES) + "/meuse.csv";

std::string modelText() { return testing::oneStructureModelText("Exponential", "10000", "120000", "900"); }

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A polygon layer from WKT texts, in `crs`.
void polygons(const std::string& file, const std::vector<std::string>& wkts, const std::string& crs) {
  std::string csv = "id,WKT\n";
  for (std::size_t k = 0; k < wkts.size(); ++k) csv += fmt::format("{},\"{}\"\n", k + 1, wkts[k]);
  std::ofstream("polygons.csv") << csv;
  testing::ogr2ogr("-f GPKG " + file + " polygons.csv -a_srs " + crs + " -nln boundary");
}

const char* kBank = "POLYGON((179000 330000,180500 330000,180500 333000,179500 333200,179000 330000))";

class BatchMask : public testing::BatchRun {
 protected:
  // The grid files of the command without and with the mask: every value the same or, outside,
  // no value; both kinds present. Returns the masked grid's words.
  void expectClipped(const std::vector<std::string>& command, const std::vector<std::string>& grids) {
    std::vector<std::vector<std::string>> whole;
    ASSERT_EQ(run(command), 0) << err_.str();
    for (const std::string& g : grids) whole.push_back(words(testing::ScratchDir::read(g)));
    std::vector<std::string> masked = command;
    masked.insert(masked.end(), {"--mask", "bank.gpkg"});
    ASSERT_EQ(run(masked), 0) << err_.str();
    for (std::size_t k = 0; k < grids.size(); ++k) {
      const std::vector<std::string> clipped = words(testing::ScratchDir::read(grids[k]));
      ASSERT_EQ(clipped.size(), whole[k].size());
      std::size_t same = 0, none = 0;
      for (std::size_t w = 0; w < clipped.size(); ++w) {
        if (clipped[w] == whole[k][w]) {
          ++same;
        } else {
          EXPECT_EQ(clipped[w], "-99.9999") << grids[k] << " word " << w;
          ++none;
        }
      }
      EXPECT_GT(same, 5000u) << grids[k];
      EXPECT_GT(none, 5000u) << grids[k];
    }
  }
};

TEST_F(BatchMask, KrigingLeavesOutsideNodesWithoutAValue) {
  polygons("bank.gpkg", {kBank}, "EPSG:28992");
  dir_.write("semivar_out.dat", modelText());
  expectClipped({"krige", kMeuse, "--crs", "EPSG:28992"}, {"grid_ok_est.grx", "grid_ok_std.grx"});
  EXPECT_NE(out_.str().find("kriged nodes, "), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find(" inside the mask\n"), std::string::npos) << out_.str();
  expectClipped({"krige", kMeuse, "--neighbours", "20"}, {"grid_ok_est.grx", "grid_ok_std.grx"});
  // The probability and quantile maps and a log model's back-transformed estimates: no value
  // outside, the unmasked run's inside (a normal-score model's back-transform would give an
  // outside node a value if it were asked).
  for (const char* transform : {"Logarithmic", "Normal Score"}) {
    dir_.write("semivar_out.dat", modelText() + "\n  Attribute Transform: " + transform);
    expectClipped({"krige", kMeuse, "--crs", "EPSG:28992", "--exceed", "500", "--quantile", "0.1"},
                  {"grid_ok_est.grx", "grid_ok_prob_500.grx", "grid_ok_q_0.1.grx"});
  }
  dir_.write("semivar_out.dat", modelText());

  // The exports: no data outside, the node's value inside.
  ASSERT_EQ(run({"krige", kMeuse, "--crs", "EPSG:28992", "--mask", "bank.gpkg", "--export", "GTiff"}), 0);
  const Raster r = readRaster("grid_ok_est.tif").raster;
  ASSERT_TRUE(r.noData);
  std::size_t noData = 0;
  for (double v : r.values) noData += v == *r.noData ? 1 : 0;
  EXPECT_GT(noData, 5000u);
  EXPECT_LT(noData, r.values.size() - 5000);
}

TEST_F(BatchMask, InverseDistanceTestsTheCellCentres) {
  polygons("bank.gpkg", {kBank}, "EPSG:28992");
  expectClipped({"idw", kMeuse}, {"grid_idw.grx"});
}

// A mask in another system is reprojected to the samples'; one that covers no node is refused.
TEST_F(BatchMask, IsReprojectedOrRefused) {
  polygons("bank.gpkg", {kBank}, "EPSG:28992");
  testing::ogr2ogr("-t_srs EPSG:4326 bank_ll.gpkg bank.gpkg");
  ASSERT_EQ(run({"idw", kMeuse, "--crs", "EPSG:28992", "--mask", "bank.gpkg", "--mask-layer", "boundary"}), 0)
      << err_.str();
  const std::string expected = testing::ScratchDir::read("grid_idw.grx");
  ASSERT_EQ(run({"idw", kMeuse, "--crs", "EPSG:28992", "--mask", "bank_ll.gpkg"}), 0) << err_.str();
  const std::vector<std::string> a = words(expected), b = words(testing::ScratchDir::read("grid_idw.grx"));
  ASSERT_EQ(a.size(), b.size());
  std::size_t differ = 0;
  for (std::size_t w = 0; w < a.size(); ++w) differ += a[w] != b[w] ? 1 : 0;
  EXPECT_LT(differ, 10u);  // at most a few cells on the boundary, which moved by millimetres

  polygons("far.gpkg", {"POLYGON((0 0,10 0,10 10,0 0))"}, "EPSG:28992");
  EXPECT_EQ(run({"idw", kMeuse, "--mask", "far.gpkg"}), 1);
  EXPECT_NE(err_.str().find("The mask far.gpkg covers no node of the grid"), std::string::npos) << err_.str();
  EXPECT_EQ(run({"idw", kMeuse, "--mask", "bank.gpkg", "--mask-layer", "other"}), 1);
  EXPECT_NE(err_.str().find("has no layer named 'other'"), std::string::npos) << err_.str();
  EXPECT_EQ(run({"idw", kMeuse, "--mask-layer", "boundary"}), 1);
  EXPECT_NE(err_.str().find("it needs --mask"), std::string::npos) << err_.str();
  EXPECT_EQ(run({"idw", kMeuse, "--mask", kMeuse}), 1);
}

using BatchPoints = testing::BatchRun;

// The prediction table as a layer: the --csv table's fields at its points, in the samples'
// system.
TEST_F(BatchPoints, HoldTheTablesFieldsAndTheSystem) {
  testing::pointsFromCsv(kMeuse, "meuse.gpkg", "GPKG", "EPSG:28992");
  dir_.write("semivar_out.dat", modelText());
  for (const char* layer : {"cv.gpkg", "cv.geojson"}) {
    ASSERT_EQ(run({"crossvalidate", "meuse.gpkg", "--field", "z1", "--csv", "cv.csv", "--points", layer}), 0)
        << err_.str();
    const Table t = readTable("cv.csv");
    const PointLayer p =
        readPointLayer(layer, "", {"sample", "x", "y", "z", "predicted", "error", "variance"});
    EXPECT_EQ(crsLabel(p.crsWkt), "EPSG:28992") << layer;
    ASSERT_EQ(p.x.size(), t.rows);
    EXPECT_EQ(p.x, t.columns[1]);
    EXPECT_EQ(p.y, t.columns[2]);
    for (std::size_t c = 0; c < 7; ++c) EXPECT_EQ(p.values[c], t.columns[c]) << layer << " " << t.header[c];
  }
  ASSERT_EQ(run({"validate", "meuse.gpkg", "meuse.gpkg", "--field", "z1", "--points", "val.gpkg"}), 0)
      << err_.str();
  EXPECT_EQ(readPointLayer("val.gpkg", "", {"z"}).values[0].size(), 155u);
  EXPECT_EQ(run({"crossvalidate", kMeuse, "--points", "cv.txt"}), 1);
  EXPECT_NE(err_.str().find("--points cv.txt: the prediction points are written as a GeoPackage"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace tarvolin
