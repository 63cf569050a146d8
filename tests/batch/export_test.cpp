// The batch tool's exports: the grids as raster files beside the grid files (--export, --crs)
// and the validation results as comma-separated tables (--csv), run in-process.
#include "estimate/export.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "estimate/krige.h"
#include "estimate/settings.h"
#include "estimate/validation.h"
#include "kriging/kriging.h"
#include "model/modelfile.h"
#include "platform/raster.h"
#include "platform/table.h"
#include "support/case_names.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kMeuse = kExamples + "/meuse.csv";
const std::string kPred = kExamples + "/jura_pred.csv";
const std::string kVal = kExamples + "/jura_val.csv";

std::string modelText(const char* model, const char* nugget, const char* contribution, const char* range) {
  return testing::oneStructureModelText(model, nugget, contribution, range);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// Empty pieces are dropped, so a run of spaces counts as one separator and a padded grid row
// splits into just its numbers. In a comma-separated row an empty column would vanish too, and the
// check for seven fields would then fail.
std::vector<std::string> fields(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, sep);)
    if (!f.empty()) out.push_back(f);
  return out;
}

// Lists directories as well as files. Comparing the whole set catches a leftover or unexpected
// file that a check for single names would miss.
std::set<std::string> entries() {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(".")) out.insert(e.path().filename().string());
  return out;
}

class BatchExport : public testing::BatchRun {
 protected:
  void saveModel(const std::string& text) { std::ofstream("semivar_out.dat") << text; }
};

// The done case: the Meuse kriging in the Dutch national grid, each pixel centred on its node,
// the values as computed, equal to the grid files' to their 4 decimals.
TEST_F(BatchExport, KrigeWritesGeoTiffsOfTheMeuseGridOnItsNodes) {
  saveModel(modelText("Exponential", "10000", "120000", "900"));
  ASSERT_EQ(run({"krige", kMeuse, "--export", "GTiff", "--crs", "EPSG:28992"}), 0) << err_.str();
  EXPECT_EQ(out_.str(),
            "grid_ok_std.grx and grid_ok_est.grx written: 200 x 200 cells of 200 x 201 kriged nodes\n"
            "grid_ok_std.tif written (GTiff)\ngrid_ok_est.tif written (GTiff)\n");
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(entries(), (std::set<std::string>{"semivar_out.dat", "grid_ok_std.grx", "grid_ok_est.grx",
                                              "grid_ok_std.tif", "grid_ok_est.tif"}));

  // Repeats the run in-process from the same table and the model file saved above, to get the
  // unrounded values and node coordinates that the grid files don't hold.
  const KrigingRun run = computeKriging(initialPredictionSettings(readTable(kMeuse), kMeuse),
                                        *readFittedModelFile("semivar_out.dat"));
  ASSERT_EQ(run.nodes.ys.size(), 201u);  // one more node row than the grid file holds
  // The "std" files are paired with the variance grid, as that is what they store.
  for (const auto& [tif, grx, grid] :
       {std::tuple{"grid_ok_est.tif", "grid_ok_est.grx", &run.grids.estimate},
        std::tuple{"grid_ok_std.tif", "grid_ok_std.grx", &run.grids.variance}}) {
    SCOPED_TRACE(tif);
    const RasterFile f = readRaster(tif, "GTiff");
    EXPECT_EQ(f.crsCode, "EPSG:28992");
    // The band must be 64-bit for the exact comparison with the computed doubles below to hold.
    EXPECT_EQ(f.bandType, "Float64");
    ASSERT_EQ(f.raster.cols, 200u);
    ASSERT_EQ(f.raster.rows, 200u);
    EXPECT_EQ(f.raster.noData, kNoDataValue);
    const auto& gt = f.raster.geoTransform;
    // Pixel centres on the nodes, to a micrometre.
    EXPECT_NEAR(gt[0] + 0.5 * gt[1], run.nodes.xs[0], 1e-6);  // 178605
    // The raster's origin is the outer corner of the top left pixel, half a pixel from the node:
    // 178605 - 13.93 / 2 = 178598.035 in x and 333611 + 19.48 / 2 = 333620.74 in y. gt[5] is
    // negative because rows run southwards.
    EXPECT_NEAR(gt[3] + 0.5 * gt[5], run.nodes.ys[0], 1e-6);  // 333611
    // Pixel 199 has its centre at 199.5 pixel widths: 178605 + 199 * 13.93 = 181377.07. Checking
    // the far end as well shows that the step doesn't drift across the grid.
    EXPECT_NEAR(gt[0] + 199.5 * gt[1], run.nodes.xs[199], 1e-6);
    // ys[199] is the last row written, at 333611 - 199 * 19.48 = 329734.48; ys[200] is the extra
    // node row that is left out.
    EXPECT_NEAR(gt[3] + 199.5 * gt[5], run.nodes.ys[199], 1e-6);
    EXPECT_EQ(gt[1], 13.93);
    EXPECT_EQ(gt[5], -19.48);
    const std::vector<std::string> text = lines(testing::ScratchDir::read(grx));
    for (std::size_t l = 0; l < 200; ++l) {
      const std::vector<std::string> row = fields(text[4 + l], ' ');
      ASSERT_EQ(row.size(), 200u);
      for (std::size_t c = 0; c < 200; ++c) {
        // Values are stored row by row from the top, in the same order as the grid file, so no
        // flip is needed.
        const double v = f.raster.values[l * 200 + c];
        ASSERT_EQ(v, grid->at(l, c)) << l << " " << c;
        ASSERT_EQ(fmt::format("{:.4f}", v), row[c]) << l << " " << c;
      }
    }
  }
}

// GDAL's warning about rectangular pixels reaches standard error; the exit status stays 0.
TEST_F(BatchExport, IdwExportsBesideItsGridFileWithGdalsWarnings) {
  // The two steps differ on purpose: cells of 0.05 by 0.04 are not square, which is what makes the
  // AAIGrid driver warn.
  ASSERT_EQ(
      run({"idw", kPred, "--export", "AAIGrid", "--export", "GTiff", "--resx", "0.05", "--resy", "0.04"}), 0)
      << err_.str();
  // One line for the grid file and one for each export, in the order of the options.
  EXPECT_EQ(lines(out_.str()).size(), 3u);
  EXPECT_NE(out_.str().find("grid_idw.asc written (AAIGrid)\ngrid_idw.tif written (GTiff)\n"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(err_.str().rfind("tarvolin-batch idw: warning: grid_idw.asc: ", 0), 0u) << err_.str();
  EXPECT_NE(err_.str().find("DX and DY"), std::string::npos) << err_.str();
  // GDAL keeps -99.9999, which has no 32-bit form, in a side file of the GeoTIFF too.
  EXPECT_EQ(entries(), (std::set<std::string>{"grid_idw.grx", "grid_idw.asc", "grid_idw.asc.aux.xml",
                                              "grid_idw.tif", "grid_idw.tif.aux.xml"}));
  const RasterFile tif = readRaster("grid_idw.tif", "GTiff"), asc = readRaster("grid_idw.asc", "AAIGrid");
  // The IDW grid is exported in 32 bits, unlike the kriging grids with their 64.
  EXPECT_EQ(tif.bandType, "Float32");
  // Without --crs the raster carries no coordinate system, and none is assumed.
  EXPECT_TRUE(tif.crsCode.empty());
  // Exact equality between a text format and a binary one: the ASCII grid must carry enough digits
  // to give back the same values.
  EXPECT_EQ(asc.raster.values, tif.raster.values);
  EXPECT_EQ(asc.raster.geoTransform, tif.raster.geoTransform);

  // With a single neighbour the output takes another base name, and the export has to follow it.
  ASSERT_EQ(run({"idw", kPred, "--npts", "1", "--export", "GTiff"}), 0) << err_.str();
  EXPECT_TRUE(fs::exists("grid_nears.tif"));
  // The run before left a warning here, so this also shows that err_ holds the last run's text
  // only.
  EXPECT_EQ(err_.str(), "");
}

// One refused combination: what names the test case, options go after the samples argument, and
// message is a part of the expected error text.
struct Refusal {
  const char* what;
  std::vector<std::string> options;
  const char* message;
};

class BatchExportRefusal : public testing::BatchRun, public ::testing::WithParamInterface<Refusal> {};

// Checked before any work: not even the grid file is written.
TEST_P(BatchExportRefusal, BeforeAnyFileIsWritten) {
  // A usable model is in place, so krige can't stop for want of one and the refusal has to come
  // from the options.
  std::ofstream("semivar_out.dat") << modelText("Spherical", "0.5", "20", "1.2");
  // A valid WKT in a file, which GDAL would read if it were allowed to.
  std::ofstream("crs.wkt") << crsWktFromUserText("EPSG:28992");
  for (const char* command : {"idw", "krige"}) {
    std::vector<std::string> args = {command, kPred};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    EXPECT_EQ(run(args), 1) << command;
    EXPECT_EQ(err_.str().rfind(fmt::format("tarvolin-batch {}: ", command), 0), 0u) << err_.str();
    EXPECT_NE(err_.str().find(GetParam().message), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
    // Only the two files made above may remain, for both commands.
    EXPECT_EQ(entries(), (std::set<std::string>{"semivar_out.dat", "crs.wkt"})) << command;
  }
}

// The second driver of a pair is the faulty one in two cases, so the whole list has to be checked
// before the first export is written. "gtiff" is accepted as GTiff and clashes only through the
// shared extension. The case in degrees has no --export, so --crs is checked even when no raster
// is asked for.
INSTANTIATE_TEST_SUITE_P(
    Options, BatchExportRefusal,
    ::testing::Values(Refusal{"image driver", {"--export", "PNG"}, "usable drivers: "},
                      Refusal{"unknown driver", {"--export", "GTiff", "--export", "Excel"}, "AAIGrid (asc)"},
                      Refusal{"one extension twice",
                              {"--export", "GTiff", "--export", "gtiff"},
                              "would both write .tif files"},
                      Refusal{"unknown crs",
                              {"--export", "GTiff", "--crs", "EPSG:999999"},
                              "not a coordinate reference system"},
                      Refusal{"crs file", {"--export", "GTiff", "--crs", "crs.wkt"}, "ALLOW_FILE_ACCESS=NO"},
                      Refusal{"samples in degrees", {"--crs", "EPSG:4326"}, "--to-crs EPSG:XXXX"}),
    testing::NamedByWhat());

// A directory standing where one export goes: the other files are written, that one is named,
// and nothing temporary is left.
TEST_F(BatchExport, AFailedExportIsNamedAndLeavesNoFile) {
  saveModel(modelText("Spherical", "0.5", "20", "1.2"));
  // A file can't replace a directory of the same name, which makes exactly one of the four exports
  // fail.
  fs::create_directory("grid_ok_est.asc");
  EXPECT_EQ(run({"krige", kPred, "--export", "AAIGrid", "--export", "GTiff"}), 1);
  EXPECT_NE(err_.str().find("Grid export could not be written: grid_ok_est.asc could not be written"),
            std::string::npos)
      << err_.str();
  // The estimate's GeoTIFF is present, so the failure before it doesn't stop the exports that
  // follow. grid_ok_est.asc in this list is the directory itself, and it has no .aux.xml file
  // beside it.
  EXPECT_EQ(entries(), (std::set<std::string>{"semivar_out.dat", "grid_ok_std.grx", "grid_ok_est.grx",
                                              "grid_ok_std.asc", "grid_ok_std.asc.aux.xml", "grid_ok_std.tif",
                                              "grid_ok_est.asc", "grid_ok_est.tif"}));
  EXPECT_TRUE(fs::is_empty("grid_ok_est.asc"));
}

// Row i of the table against line i of the listing: the same point, prediction and error.
void expectTableMatchesListing(const std::string& csv, const std::vector<std::string>& listing,
                               std::size_t first, std::size_t count) {
  const std::vector<std::string> rows = lines(csv);
  // One row for each point plus the heading. A failing ASSERT leaves only this helper; the calling
  // test goes on.
  ASSERT_EQ(rows.size(), count + 1);
  EXPECT_EQ(rows[0], "sample,x,y,z,predicted,error,variance");
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::string> f = fields(rows[i + 1], ',');
    ASSERT_EQ(f.size(), 7u) << rows[i + 1];
    EXPECT_EQ(f[0], std::to_string(i));
    const double x = std::stod(f[1]), y = std::stod(f[2]), z = std::stod(f[3]), zp = std::stod(f[4]);
    // An exact comparison of parsed numbers: it holds only while the table writes z, prediction
    // and error with enough digits to read back as the same doubles. Rounded columns would break
    // it.
    EXPECT_EQ(std::stod(f[5]), z - zp) << rows[i + 1];
    EXPECT_GE(std::stod(f[6]), 0) << rows[i + 1];
    // Formatting the table's values the way the listing does must give the listing's line, so the
    // two can differ in precision only.
    EXPECT_EQ(listing[first + i],
              fmt::format("{:04d} {:.2f} {:.2f} {:5.2f} {:5.2f} {:5.2f}", i, x, y, z, zp, z - zp));
  }
}

TEST_F(BatchExport, CsvTablesAgreeWithTheListings) {
  saveModel(modelText("Spherical", "12.0", "71.0", "1.4"));
  ASSERT_EQ(run({"validate", kPred, kVal}), 0) << err_.str();
  const std::string listing = out_.str();
  ASSERT_EQ(run({"validate", kPred, kVal, "--csv", "v.csv"}), 0) << err_.str();
  // Asking for the table must leave the printed listing as it was, to the character.
  EXPECT_EQ(out_.str(), listing);
  expectTableMatchesListing(testing::ScratchDir::read("v.csv"), lines(listing), 21, 100);
  const PointSet samples = readPointSet(kPred), validation = readPointSet(kVal);
  // The sill is 12 + 71 = 83. The anisotropy members are left at their defaults, to match a run
  // without --azimuth and --factor.
  const KrigingConfig c{samples.x, samples.y, samples.z, ModelKind::Spherical, 83, 1.4, 12};
  const KrigingPoint first = OrdinaryKriging(c).estimatePoint(validation.x[0], validation.y[0]);
  const double firstVariance = std::stod(fields(lines(testing::ScratchDir::read("v.csv"))[1], ',')[6]);
  // The listing has no variance column, so the first row's variance is checked against a direct
  // estimate. The tolerance is relative, about nine digits, since the two ways of computing may
  // round differently.
  EXPECT_NEAR(firstVariance, first.variance, 1e-9 * first.variance);

  ASSERT_EQ(run({"crossvalidate", kPred, "--azimuth", "30", "--factor", "0.6"}), 0) << err_.str();
  const std::string cross = out_.str();
  ASSERT_EQ(run({"crossvalidate", kPred, "--azimuth", "30", "--factor", "0.6", "--csv", "c.csv"}), 0);
  EXPECT_EQ(out_.str(), cross);
  expectTableMatchesListing(testing::ScratchDir::read("c.csv"), lines(cross), 16, 259);
  KrigingConfig anisotropic = c;
  anisotropic.anisotropyScaling = 0.6;
  // The command takes an azimuth of 30, while the kriging code takes the opposite angle.
  anisotropic.anisotropyAngle = -30;
  const double variance = std::stod(fields(lines(testing::ScratchDir::read("c.csv"))[1], ',')[6]);
  // Sample 0 is estimated on its own from the others, as an independent check on the variance of
  // the full run.
  const double separate = leaveOneOutSeparatePoint(anisotropic, 0).variance;
  EXPECT_NEAR(variance, separate, 1e-9 * separate);
}

TEST_F(BatchExport, AStoppedRunWritesNoTable) {
  EXPECT_EQ(run({"validate", kPred, kVal, "--csv", "v.csv"}), 1);  // no model
  // The first run stopped for want of a model; this one has a model file, but its kind can't be
  // kriged with.
  saveModel(modelText("All", "12.0", "71.0", "1.4"));
  EXPECT_EQ(run({"crossvalidate", kPred, "--csv", "c.csv"}), 1);
  // Neither run leaves even an empty table behind.
  EXPECT_EQ(entries(), std::set<std::string>{"semivar_out.dat"});
}

}  // namespace
}  // namespace tarvolin
