// The map command: the 51 x 51 map as text, north row first.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "batch/commands.h"
#include "platform/numfmt.h"
#include "structure/varmap.h"
#include "support/scratch_dir.h"
#include "support/study_fixture.h"

namespace tarvolin {
namespace {

// Returns the standard output of a run that succeeded and the error text of one that failed, so
// one helper serves both the map and the refusals.
std::string runMap(const std::vector<std::string>& args, int* status = nullptr) {
  std::ostringstream out, err;
  const int st = batch::runBatch(args, out, err);
  if (status) *status = st;
  return st == 0 ? out.str() : err.str();
}

TEST(MapBatch, PrintsTheMapNorthRowFirst) {
  testing::ScratchDir dir;
  const std::string path = dir.write("s.csv", testing::anisotropicSamplesCsv());
  const std::string text = runMap({"map", path, "--range", "250", "--angle-tolerance", "22.5"});

  // The expected map comes from calling the library directly with the same range and angle
  // tolerance. The variogram is computed first, on the same study and controls that the map is
  // then taken from.
  Study study;
  loadStudy(study, path);
  VariogramControls c = initialVariogramControls(study.distmax, medianZ1(study));
  c.tolang.set(22.5);
  computeVariogram(study, c);
  const SemivarMap m = computeSemivarMap(study, c, 250).semivar;
  std::istringstream lines(text);
  std::string line;
  int r = 0;
  for (; std::getline(lines, line); ++r) {
    std::istringstream fields(line);
    std::string f;
    int col = 0;
    for (; fields >> f; ++col) {
      // Stops before a surplus field would index past the map's 51 columns; the count after the
      // loop catches a row that is too short.
      ASSERT_LT(col, 51);
      const double v = m.at(r, col);
      EXPECT_EQ(f, std::isnan(v) ? std::string("None") : shortest(v)) << r << " " << col;
    }
    EXPECT_EQ(col, 51);
    // Reading by fields skips runs of blanks, so single separators need a check of their own.
    EXPECT_EQ(line.find("  "), std::string::npos);
  }
  EXPECT_EQ(r, 51);
  // The map command leaves the lag file behind as well as printing the map.
  EXPECT_NE(testing::ScratchDir::read("pts_varexp.dat").find("Lag No."), std::string::npos);

  // The Range slider (step 0.1) takes 250.04 as 250.0.
  EXPECT_EQ(runMap({"map", path, "--range", "250.04", "--angle-tolerance", "22.5"}), text);
  int status = 0;
  EXPECT_NE(runMap({"map", path, "--range", "0"}, &status).find("The Range must be greater than 0"),
            std::string::npos);
  EXPECT_EQ(status, 1);
  // Leaving out --range altogether gives the usage text, not the message about its value, with the
  // same exit status.
  EXPECT_NE(runMap({"map", path}, &status).find("usage"), std::string::npos);
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace tarvolin
