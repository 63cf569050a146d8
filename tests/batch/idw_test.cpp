// The idw command: the grid file with the main window's initial entries, and its options.
#include "estimate/idw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "batch/commands.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

// Runs the command in-process and returns its exit status. The standard output is dropped; err, if
// given, is overwritten on each call, so a text from an earlier run cannot satisfy a later check.
int batch(const std::vector<std::string>& args, std::string* err = nullptr) {
  std::ostringstream out, e;
  const int status = batch::runBatch(args, out, e);
  if (err) *err = e.str();
  return status;
}

TEST(IdwBatch, WritesTheGridFileWithTheEntriesInitialValues) {
  testing::ScratchDir dir;
  // distmax 120 makes the first Range slider, and so the radius, 10.
  const std::string path = dir.write("two.csv", "x,y,z\n0,0,5\n96,72,7\n");
  ASSERT_EQ(batch({"idw", path}), 0);
  PredictionSettings s;
  s.samplePath = path;
  // The samples' extent cut into 200 cells a side: 96 / 200 = 0.48 and 72 / 200 = 0.36.
  s.grid = {"0.00", "96.00", "0.00", "72.00", "0.48", "0.36"};
  s.radius = "10";
  const IdwRun run = computeIdw(s);
  const std::string file = testing::ScratchDir::read("grid_idw.grx");
  EXPECT_EQ(file, gridFileText(s.grid, run.geometry, run.grid));
  EXPECT_EQ(file.substr(0, 59), "GRIDREG\nINFO\nGRIDDEF 200 200 0.00 72.00 0.48 0.36 -99.9999\n");
  // Row 0 is the north row, so (199, 0) has its centre at (0.24, 0.18). The other sample is far
  // beyond the radius of 10, which leaves exactly 5.
  EXPECT_EQ(run.grid.at(199, 0), 5.0);             // 0.3 from the south-west sample
  EXPECT_TRUE(std::isnan(run.grid.at(100, 100)));  // 60 from both

  // The cell centres are x 24 and 72, y 18 and 54. From (24, 54) the samples are about 59.1 and
  // 74.2 away, so the west column takes 5 and, by symmetry, the east column 7.
  ASSERT_EQ(batch({"idw", path, "--npts", "1", "--resx", "48", "--resy=36", "--radius", "1e9"}), 0);
  EXPECT_EQ(testing::ScratchDir::read("grid_nears.grx"),
            "GRIDREG\nINFO\nGRIDDEF 2 2 0.00 72.00 48 36 -99.9999\nINFO_END\n"
            "    5.0000     7.0000 \n    5.0000     7.0000 \nEND\n");

  std::string err;
  EXPECT_EQ(batch({"idw", "nothing.csv"}, &err), 1);
  EXPECT_NE(err.find("Could not read csv file of samples"), std::string::npos) << err;
  EXPECT_EQ(batch({"idw", path, "--npts", "8.0"}, &err), 1);
  EXPECT_NE(err.find("'8.0' is not a whole number"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarvolin
