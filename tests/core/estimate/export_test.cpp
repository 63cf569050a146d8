// The estimated grids as raster files: which cells, which values, and where each pixel lies,
// read back through GDAL.
#include "estimate/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "estimate/idw.h"
#include "estimate/krige.h"
#include "platform/errors.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

// Five samples given as parallel lists of x, y and z, so the first is 10.3 at (0.5, 1.0). They all
// lie inside the 0..10 square that both grids below cover.
PointSet samples() {
  return PointSet{{0.5, 9.0, 4.0, 7.5, 2.0}, {1.0, 9.5, 5.0, 2.0, 8.0}, {10.3, 20.7, 15.1, 12.9, 18.4}};
}

// The centre of pixel (c, l) as a GIS computes it from the file's georeferencing.
double pixelX(const Raster& r, std::size_t c) {
  // Element 0 is the outer edge of the first column and element 1 the pixel width, hence the half
  // pixel to reach the centre. The rotation terms are left out, so this holds for unrotated
  // rasters only.
  return r.geoTransform[0] + (static_cast<double>(c) + 0.5) * r.geoTransform[1];
}
double pixelY(const Raster& r, std::size_t l) {
  return r.geoTransform[3] + (static_cast<double>(l) + 0.5) * r.geoTransform[5];
}

// The tolerance is relative for large coordinates and stays at 1e-12 below 1, where a relative one
// would shrink to nothing near zero.
void expectSamePlace(double a, double b) { EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::abs(b))); }

class GridExport : public ::testing::Test {
 protected:
  // The tests name their files without a directory, so they land in the working directory that
  // this member provides.
  testing::ScratchDir dir_;
};

// 0..10 by 3 makes 3 columns (3.33 rounded) of 4 kriged nodes (3.33 rounded up); 0..10 by 4
// makes 3 rows (2.5 rounded up) of 3 nodes: the file holds the 3 x 3 nodes of the grid file.
TEST_F(GridExport, KrigingPixelsAreCentredOnTheNodesOfTheGridFile) {
  const GridGeometry g = gridGeometry({"0", "10", "0", "10", "3", "4"});
  const KrigingNodes nodes = krigingNodes(g);
  ASSERT_EQ(nodes.xs.size(), 4u);
  ASSERT_EQ(nodes.ys.size(), 3u);
  FittedModel model;
  model.kind = ModelKind::Spherical;
  model.sill = 30;
  model.range = 8;
  model.nugget = 2;
  const KrigedGrids k = krigeGrid(krigingConfig(samples(), model, {}), nodes);
  const std::string crs = crsWktFromUserText("EPSG:28992");
  // Both grids go to the same file name, so the second export also has to replace an existing
  // file.
  for (const Grid* grid : {&k.estimate, &k.variance}) {
    exportGrid("k.tif", "GTiff", krigingRaster(g, nodes, *grid, crs));
    const RasterFile f = readRaster("k.tif", "GTiff");
    EXPECT_EQ(f.bandType, "Float64");
    ASSERT_EQ(f.raster.cols, 3u);
    ASSERT_EQ(f.raster.rows, 3u);
    EXPECT_EQ(f.raster.noData, kNoDataValue);
    EXPECT_EQ(f.crsCode, "EPSG:28992");
    for (std::size_t l = 0; l < 3; ++l) {
      expectSamePlace(pixelY(f.raster, l), nodes.ys[l]);
      for (std::size_t c = 0; c < 3; ++c) {
        expectSamePlace(pixelX(f.raster, c), nodes.xs[c]);
        // The file holds three values to a row although four nodes were kriged, so pixel (1, 2) is
        // element 5. Float64 keeps every bit, which allows an exact comparison.
        EXPECT_EQ(f.raster.values[l * 3 + c], grid->at(l, c)) << l << " " << c;
      }
    }
  }
}

// Cells without neighbours within the radius hold the no-data value.
TEST_F(GridExport, InverseDistancePixelsAreCentredOnTheCellCentres) {
  // 10 / 2.5 and 12 / 3 give 4 columns and 4 rows.
  const GridGeometry g = gridGeometry({"0", "10", "0", "12", "2.5", "3"});
  const Grid grid = idwGrid(samples(), g, IdwParams{3, 2.5});
  std::size_t missing = 0;
  for (double v : grid.values) missing += std::isnan(v) ? 1 : 0;
  // Both kinds of cell must occur, or the comparison below would leave one of its branches
  // untried. The centre (1.25, 4.5), for one, has its nearest sample about 2.8 away, beyond the
  // radius of 2.5.
  ASSERT_GT(missing, 0u);
  ASSERT_LT(missing, grid.values.size());
  for (const char* driver : {"GTiff", "AAIGrid"}) {
    SCOPED_TRACE(driver);
    const Raster r = idwRaster(g, grid);
    const std::string path = std::string("i.") + usableRasterDriver(driver, r.type).extension;
    exportGrid(path, driver, r);
    const RasterFile f = readRaster(path, driver);
    EXPECT_EQ(f.bandType, "Float32");
    ASSERT_EQ(f.raster.cols, 4u);
    ASSERT_EQ(f.raster.rows, 4u);
    // The no-data value is compared at 32 bits like the band itself, and a file that declares none
    // reads as 0 here.
    EXPECT_EQ(static_cast<float>(f.raster.noData.value_or(0)), static_cast<float>(kNoDataValue));
    EXPECT_TRUE(f.crsCode.empty());
    for (std::size_t l = 0; l < 4; ++l) {
      expectSamePlace(pixelY(f.raster, l), g.centreY(static_cast<long long>(l)));
      for (std::size_t c = 0; c < 4; ++c) {
        expectSamePlace(pixelX(f.raster, c), g.centreX(static_cast<long long>(c)));
        const double v = grid.at(l, c);
        // The 32-bit values exactly, the missing ones as the no-data value.
        EXPECT_EQ(static_cast<float>(f.raster.values[l * 4 + c]),
                  static_cast<float>(std::isnan(v) ? kNoDataValue : v))
            << l << " " << c;
      }
    }
  }
}

TEST(GridExportDrivers, OneFilePerExtensionAndTheGridFilesStem) {
  const std::vector<RasterDriver> d = exportDrivers({"GTiff", "AAIGrid"}, kKrigingRasterType);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(exportFileName(kKrigingEstimateFile, d[0]), "grid_ok_est.tif");
  EXPECT_EQ(exportFileName(kKrigingVarianceFile, d[1]), "grid_ok_std.asc");
  // The grid file's own extension gives way to the driver's: grid_nears.grx becomes
  // grid_nears.tif.
  EXPECT_EQ(exportFileName(idwFileName(1), d[0]), "grid_nears.tif");
  EXPECT_TRUE(exportDrivers({}, kIdwRasterType).empty());
  try {
    // Driver names match whatever their case, and the message shows the driver's proper spelling,
    // so gtiff is reported as GTiff.
    exportDrivers({"GTiff", "AAIGrid", "gtiff"}, kIdwRasterType);
    FAIL() << "two GeoTIFF exports accepted";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("GTiff and GTiff would both write .tif files"), std::string::npos)
        << e.what();
  }
  // PNG stores only integer samples, so it cannot take a floating-point raster.
  EXPECT_THROW(exportDrivers({"GTiff", "PNG"}, kIdwRasterType), SettingsError);
  const testing::ScratchDir dir;
  EXPECT_THROW(exportGrid("x.png", "PNG", Raster{}), SettingsError);
}

}  // namespace
}  // namespace tarvolin
