// The batch tool's kriging commands, run in-process in a temporary working directory.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_fixture.h"
#include "batch/commands.h"
#include "estimate/settings.h"
#include "kriging/kriging.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
const std::string kExamples = TARVOLIN_EXAMPLES;
const std::string kPred = kExamples + "/jura_pred.csv";
const std::string kVal = kExamples + "/jura_val.csv";

// The model of the reference results, as a save writes it.
constexpr const char* kModelText =
    "Semivariogram Information\n\n\nExperimental Semivariogram\n  Type: Semivariogram\n  Number of Lags: 10\n"
    "  Distance Increment: 0.5\n  Distance Tolerance: 0.25\n  Angle Direction: 0.0\n  Angle Tolerance: 90.0\n"
    "  Angle Bandwidth: 5.0\n\nFitted Conceptual Semivariogram\n  Number of Structures: 1\n"
    "  Mathematical Model: Spherical\n  Nugget Effect: 12.0\n  Contribution: 71.0\n  Distance Range: 1.4";

std::string slurp(const std::string& path) { return testing::ScratchDir::read(path); }

// getline drops the newline, so a last line counts once whether or not it ends in one: "a\nb" and
// "a\nb\n" both give two lines. Empty lines in between are kept, which the fixed line numbers used
// below rely on.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

class BatchKriging : public testing::BatchRun {
 protected:
  // The stream is a temporary that closes at the end of the statement, so the whole model is on
  // disk before the next run reads it.
  void saveModel() { std::ofstream("semivar_out.dat") << kModelText; }
};

// Nodes x = 1, 2, 3 and y = 4, 2.5 are six of the independent reference points.
TEST_F(BatchKriging, KrigeWritesVariancesAndEstimatesAsGridFiles) {
  saveModel();
  // (4 - 1) / 1.0 gives three columns at x = 1, 2, 3 and (4 - 1) / 1.5 gives two rows at y = 4,
  // 2.5; the upper x bound and the lower y bound are not nodes.
  ASSERT_EQ(run({"krige", kPred, "--xmin", "1", "--xmax", "4", "--ymin", "1", "--ymax", "4", "--resx", "1.0",
                 "--resy", "1.5"}),
            0)
      << err_.str();
  // GRIDDEF holds columns, rows, the x of the first column, the y of the top row, both steps and
  // the no-data value. The steps keep the text of the options, hence 1.0 and not 1. Rows run from
  // the highest y downwards.
  EXPECT_EQ(slurp("grid_ok_est.grx"),
            "GRIDREG\nINFO\nGRIDDEF 3 2 1 4 1.0 1.5 -99.9999\nINFO_END\n"
            "   22.4344    13.4152    12.2064 \n"
            "   29.4981    27.1764    24.6592 \n"
            "END\n");
  // Despite its name, this file holds the kriging variance and not its square root. The first node
  // exceeds the sill of 12 + 71 = 83, which ordinary kriging allows far from the samples.
  EXPECT_EQ(slurp("grid_ok_std.grx"),
            "GRIDREG\nINFO\nGRIDDEF 3 2 1 4 1.0 1.5 -99.9999\nINFO_END\n"
            "   86.1826    46.5273    22.0394 \n"
            "   46.8758    27.1605    26.8145 \n"
            "END\n");
}

// Defaults are the main window's first entries; the extra ceil-counted column is not written.
TEST_F(BatchKriging, KrigeDefaultsFromTheSamples) {
  saveModel();
  ASSERT_EQ(run({"krige", kPred}), 0) << err_.str();
  // The expected header is built from the default texts, not from parsed numbers, so a change in
  // how a default is written shows up here too.
  const GridTexts t = gridTextsFromTable(readTable(kPred));
  const std::vector<std::string> est = lines(slurp("grid_ok_est.grx"));
  const GridGeometry g = gridGeometry(t);
  EXPECT_EQ(est[2], fmt::format("GRIDDEF {} {} {} {} {} {} -99.9999", g.ncols, g.nlins, t.xmin, t.ymax,
                                t.resx, t.resy));
  // Four header lines, one line for each grid row and the closing END make nlins + 5.
  ASSERT_EQ(est.size(), static_cast<std::size_t>(g.nlins) + 5);
  // A value takes ten characters and a space, so a row of three columns is 33 characters long.
  EXPECT_EQ(est[4].size(), static_cast<std::size_t>(g.ncols) * 11);
  EXPECT_EQ(est.back(), "END");
}

TEST_F(BatchKriging, MissingFilesStopWithTheProgramsMessages) {
  EXPECT_EQ(run({"krige", kPred}), 1);
  EXPECT_NE(err_.str().find("Semivariogram file semivar_out.dat not found. Define and Save semivariogram"),
            std::string::npos)
      << err_.str();
  EXPECT_FALSE(fs::exists("grid_ok_est.grx"));
  EXPECT_FALSE(fs::exists("grid_ok_std.grx"));
  // There is still no model file, so this message also shows that the samples are read before the
  // model is looked for.
  EXPECT_EQ(run({"krige", "nosuch.csv"}), 1);
  EXPECT_NE(err_.str().find("Could not read csv file of samples"), std::string::npos);
  EXPECT_EQ(run({"validate", kPred, "nosuch.csv"}), 1);
  EXPECT_NE(err_.str().find("Could not read csv file of validation samples"), std::string::npos);
  EXPECT_EQ(run({"validate", "nosuch.csv", kVal}), 1);
  EXPECT_NE(err_.str().find("Could not read csv valid file of samples"), std::string::npos);
  // Without a model the validation shows its first ten lines only.
  EXPECT_EQ(run({"validate", kPred, kVal}), 1);
  // These are the two file headings, which come out before the model is needed; the statistics and
  // the rows would follow them.
  EXPECT_EQ(lines(out_.str()).size(), 10u);
  EXPECT_NE(err_.str().find("Semivariogram file semivar_out.dat not found"), std::string::npos);
}

TEST_F(BatchKriging, AFailingSolverWritesNothing) {
  std::string model = kModelText;
  // 9 is the length of "Spherical". Only the model name changes, so the rest of the file still
  // reads as a normal saved model.
  model.replace(model.find("Spherical"), 9, "All");
  std::ofstream("semivar_out.dat") << model;
  EXPECT_EQ(run({"krige", kPred}), 1);
  EXPECT_NE(err_.str().find("'all'"), std::string::npos) << err_.str();
  EXPECT_FALSE(fs::exists("grid_ok_std.grx"));
}

TEST_F(BatchKriging, ValidateAndCrossvalidatePrintTheWindowText) {
  saveModel();
  ASSERT_EQ(run({"validate", kPred, kVal}), 0) << err_.str();
  const std::string v = out_.str();
  const std::vector<std::string> vl = lines(v);
  ASSERT_EQ(vl.size(), 10u + 11 + 100 + 2);
  EXPECT_EQ(vl[0], "Sample File: " + kPred);
  EXPECT_EQ(vl[2], "  Number of Estimation Samples:  259");
  EXPECT_EQ(vl[5], "Validation File: " + kVal);
  EXPECT_EQ(vl[7], "  Number of Validation Samples:  100");
  EXPECT_EQ(vl[11], "Error Statistics");
  EXPECT_EQ(vl[12].rfind("  Minimun: ", 0), 0u);
  EXPECT_EQ(vl[13].rfind("  Maximun: ", 0), 0u);
  EXPECT_EQ(vl[21].rfind("0000 2.67 3.56 18.60 ", 0), 0u) << vl[21];
  EXPECT_EQ(vl[120].rfind("0099 ", 0), 0u);
  EXPECT_EQ(vl.back().rfind("  Z and Zp Correlation: 0.", 0), 0u) << vl.back();
  // The text ends without a newline, which the line count alone could not tell.
  EXPECT_NE(v.back(), '\n');

  ASSERT_EQ(run({"crossvalidate", kPred, "--azimuth", "30", "--factor", "0.6"}), 0) << err_.str();
  const std::vector<std::string> cl = lines(out_.str());
  // With one file the heading is five lines, so the rows start at 5 + 11 = 16.
  ASSERT_EQ(cl.size(), 5u + 11 + 259 + 2);
  EXPECT_EQ(cl[2], "  Number of Samples:  259");
  // Sample 0 predicted from the 258 others with the entries' anisotropy (angle = -azimuth).
  const PointSet s = readPointSet(kPred);
  // 83 is the sill, nugget 12 plus contribution 71, and not the contribution that the model file
  // holds. Then come range, nugget, the factor 0.6 and the negated azimuth.
  KrigingConfig c{s.x, s.y, s.z, ModelKind::Spherical, 83, 1.4, 12, 0.6, -30};
  const double zp = leaveOneOutSeparate(c, 0);
  // The error is rounded from the unrounded difference, so it can differ by 0.01 from the
  // difference of the two printed values.
  EXPECT_EQ(cl[16], fmt::format("0000 {:.2f} {:.2f} {:5.2f} {:5.2f} {:5.2f}", s.x[0], s.y[0], s.z[0], zp,
                                s.z[0] - zp));
}

}  // namespace
}  // namespace tarvolin
