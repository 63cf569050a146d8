// The prediction grid's geometry and its text file.
#include "estimate/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/errors.h"
#include "support/scratch_dir.h"

namespace tarvolin {
namespace {

GridTexts texts(std::string xmin, std::string xmax, std::string resx, std::string ymin = "0",
                std::string ymax = "10", std::string resy = "10") {
  return {std::move(xmin), std::move(xmax), std::move(ymin),
          std::move(ymax), std::move(resx), std::move(resy)};
}

TEST(GridGeometry, CountsRoundToTheNearestWholeNumber) {
  EXPECT_EQ(gridGeometry(texts("0", "100", "3")).ncols, 33);  // 33.3
  EXPECT_EQ(gridGeometry(texts("0", "100", "6")).ncols, 17);  // 16.7
  const GridGeometry g = gridGeometry(texts("0", "100", "6", "0", "30", "4"));
  EXPECT_EQ(g.nlins, 8);  // 7.5 rounds up
  EXPECT_DOUBLE_EQ(g.centreX(0), 3.0);
  EXPECT_DOUBLE_EQ(g.centreY(0), 28.0);  // row 0 is the northern row
}

TEST(GridGeometry, RefusesResolutionsAndSizesThatMakeNoGrid) {
  for (const char* res : {"0", "-1", "nan", "inf", "0.0"})
    EXPECT_THROW(gridGeometry(texts("0", "100", res)), SettingsError) << res;
  EXPECT_THROW(gridGeometry(texts("0", "1e12", "1e-3")), SettingsError);
  EXPECT_THROW(gridGeometry(texts("0", "abc", "1")), NumberError);
  try {
    gridGeometry(texts("0", "100", "1e-300"));
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "The grid of 9.999999999999999e+301 x 1 cells is too large");
  }
  EXPECT_EQ(countText(4e9), "4000000000");
  EXPECT_EQ(countText(-3), "-3");
}

TEST(GridFile, LayoutValuesMissingCellsAndTextsAsTyped) {
  // 7.5 is copied as typed; a missing value is -99.9999 after two blanks; a value wider than
  // ten characters widens its field and is still followed by one blank.
  const GridTexts t{"7.5", "9.5", "0", "2", "1", "1"};
  const GridGeometry g = gridGeometry(t);
  Grid grid{2, 2, {12.5, std::numeric_limits<double>::quiet_NaN(), 123456789.25, 3.0}};
  EXPECT_EQ(gridFileText(t, g, grid),
            "GRIDREG\nINFO\nGRIDDEF 2 2 7.5 2 1 1 -99.9999\nINFO_END\n"
            "   12.5000   -99.9999 \n"
            "123456789.2500     3.0000 \n"
            "END\n");
}

TEST(GridFile, CellsBeyondASmallerArrayAreMissing) {
  const GridTexts t{"0", "2", "0", "1", "1", "1"};
  const Grid grid{1, 1, {1.0}};
  EXPECT_EQ(gridFileText(t, gridGeometry(t), grid),
            "GRIDREG\nINFO\nGRIDDEF 2 1 0 1 1 1 -99.9999\nINFO_END\n    1.0000   -99.9999 \nEND\n");
}

// Written a band of rows at a time, the file is the whole grid's text, rows beyond the file's
// left out and those never given missing; until the commit the previous file stands alone.
TEST(GridFile, WrittenInBandsAsTheWholeTextAndKeptUntilCommitted) {
  const testing::ScratchDir dir;
  const GridTexts t{"0", "3", "0", "4", "1", "1"};
  const GridGeometry g = gridGeometry(t);  // 3 x 4 cells
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Grid whole{3, 3, {1, 2, 3, 4, none, 6, 7, 8, 9}};  // one row short of the file
  const Grid top{2, 3, {1, 2, 3, 4, none, 6}}, last{1, 3, {7, 8, 9}};
  dir.write("grid.grx", "previous");
  {
    GridFileWriter w("grid.grx", t, g);
    w.append(top);
    EXPECT_EQ(testing::ScratchDir::read("grid.grx"), "previous");
  }  // stopped: nothing else is left
  EXPECT_EQ(testing::ScratchDir::read("grid.grx"), "previous");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()),
            1);
  GridFileWriter w("grid.grx", t, g);
  w.append(top);
  w.append(last);
  w.commit();
  EXPECT_EQ(testing::ScratchDir::read("grid.grx"), gridFileText(t, g, whole));
  const Grid longer{5, 3, std::vector<double>(15, 1.5)};  // more rows than the file holds
  GridFileWriter more("more.grx", t, g);
  more.append(longer);
  more.commit();
  EXPECT_EQ(testing::ScratchDir::read("more.grx"), gridFileText(t, g, longer));
}

}  // namespace
}  // namespace tarvolin
