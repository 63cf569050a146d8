/*
 * Parses small CSV texts with parseTable and checks the columns it returns or the exact message it
 * throws, then checks the statistics taken over such columns. Values are stored by column, so
 * columns[2][1] is the third field of the second data row. Messages count lines and columns from 1
 * and include the header and blank lines. A missing cell travels as NaN from the parser into the
 * statistics, which skip it.
 */
#include "platform/table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/errors.h"
#include "platform/numfmt.h"
#include "support/case_names.h"

using namespace tarvolin;

TEST(TableReader, AcceptsCommonDialects) {
  // The second text has a byte order mark and trailing blank lines; the third has a comma inside a
  // quoted name, spaces around numbers and no final line end.
  const char* texts[] = {
      "x,y,z\n1,2,3\n4,5,6\n",
      "\xEF\xBB\xBFx,y,z\r\n1,2,3\r\n4,5,6\r\n\r\n\n",
      "\"x\",\"y, north\",z\n \"1\" , 2 ,3\n4,5,6",
  };
  for (const char* text : texts) {
    Table t = parseTable(text, "f.csv");
    ASSERT_EQ(t.cols(), 3u) << text;
    ASSERT_EQ(t.rows, 2u);
    EXPECT_EQ(t.columns[0][0], 1.0);
    EXPECT_EQ(t.columns[2][1], 6.0);
  }
  EXPECT_EQ(parseTable("\"x\",\"y, north\",z\n1,2,3\n", "f").header[1], "y, north");
}

TEST(TableReader, CrLineEndsOfOldFilesReadAsLines) {
  for (const char* text :
       {"x,y,z\r1,2,3\r4,5,6\r", "x,y,z\r1,2,3\r\r4,5,6", "x,\"y\ry\",z\r1,2,3\r4,5,6\r"}) {
    const Table t = parseTable(text, "old.csv");
    ASSERT_EQ(t.rows, 2u) << text;
    EXPECT_EQ(t.columns[0][1], 4.0);
    EXPECT_EQ(t.columns[2][1], 6.0);
  }
  EXPECT_EQ(parseTable("x,\"y\ry\",z\r1,2,3\r\n\r4,5,6\r", "f").lines, (std::vector<std::size_t>{3, 5}));
  try {
    parseTable("x,y,z\r1,2,3\r4,5,x\r", "old.csv");
    FAIL();
  } catch (const NumberError& e) {
    EXPECT_STREQ(e.what(), "old.csv: line 3, column 3: 'x' is not a number");
  }
}

struct CellCase {
  const char* what;
  const char* cell;
  const char* message;  // nullptr: read as written
};

class TableCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(TableCells, NonFiniteAndHugeValuesAreRefusedNamingFileLineAndColumn) {
  const CellCase& c = GetParam();
  const std::string text = std::string("x,y,z\n1,2,3\n4,") + c.cell + ",6\n";
  if (!c.message) {
    double v = 0;
    // The expected value comes from parseReal, so 1e-400 must give the same number in a table as
    // on its own.
    ASSERT_TRUE(parseReal(c.cell, v));
    EXPECT_EQ(parseTable(text, "s.csv").columns[1][1], v);
    return;
  }
  try {
    parseTable(text, "s.csv");
    FAIL() << c.cell;
  } catch (const NumberError& e) {
    EXPECT_EQ(e.what(), "s.csv: line 3, column 2: '" + std::string(c.cell) + "' " + c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableCells,
    ::testing::Values(CellCase{"inf", "inf", "is not a finite number"},
                      CellCase{"minus infinity", "-Infinity", "is not a finite number"},
                      CellCase{"nan", "nan", "is not a finite number"},
                      CellCase{"1e308", "1e308", "is too large: values must lie between -1e150 and 1e150"},
                      CellCase{"overflow", "1e999", "is not a finite number"},
                      CellCase{"just beyond", "-1.0000000000000001e150",
                               "is too large: values must lie between -1e150 and 1e150"},
                      CellCase{"the largest", "1e150", nullptr}, CellCase{"the smallest", "-1e150", nullptr},
                      CellCase{"underflow", "1e-400", nullptr}),
    tarvolin::testing::NamedByWhat());

TEST(TableReader, BlankCellIsMissingAndLeftOutOfStatistics) {
  Table t = parseTable("x,y,z\n1,2,3\n4,5,\n7,8,9\n", "f.csv");
  EXPECT_EQ(t.rows, 3u);
  EXPECT_TRUE(std::isnan(t.columns[2][1]));
  // (3 + 9) / 2 = 6; a blank counted as 0 would give 4, and a minimum of 0.
  EXPECT_EQ(columnMean(t.columns[2]), 6.0);
  EXPECT_EQ(columnMin(t.columns[2]), 3.0);
  EXPECT_EQ(columnStats(t.columns[2]).count, 2u);
}

TEST(TableReader, ErrorsNameFileLineAndColumn) {
  try {
    parseTable("x,y,z\n1,2,3\n\n4,5,abc\n", "samples.csv");
    FAIL();
  } catch (const NumberError& e) {
    EXPECT_STREQ(e.what(), "samples.csv: line 4, column 3: 'abc' is not a number");
  }
  EXPECT_THROW(parseTable("x,y,z\n1,2\n", "f"), FileError);
  EXPECT_THROW(parseTable("", "f"), FileError);
  EXPECT_THROW(readTable("/nonexistent/dir/file.csv"), FileError);
  // An endless device: the read has to stop by itself with an error.
  EXPECT_THROW(readTable("/dev/zero"), FileError);
  EXPECT_EQ(parseTable("x,y,z\n", "f").rows, 0u);
}

TEST(ColumnStatistics, DefinitionsOnAWorkedCase) {
  const ColumnStats s = columnStats({1, 2, 3, 4});
  // The squared deviations from 2.5 sum to 5 and are divided by n - 1 = 3.
  EXPECT_NEAR(s.stdev, 1.2909944, 1e-6);
  EXPECT_NEAR(s.stdev * s.stdev, 5.0 / 3.0, 1e-12);
  EXPECT_NEAR(s.skewness, 0.0, 1e-12);
  // Excess kurtosis with the small-sample correction: the plain moments give 2.5625 / 1.5625 - 3 =
  // -1.36, and 3 / 2 * (5 * -1.36 + 6) = -1.2.
  EXPECT_NEAR(s.kurtosis, -1.2, 1e-12);
  EXPECT_EQ(s.median, 2.5);
  // Interpolated at position q * (n - 1): 0.25 * 3 = 0.75 lies three quarters of the way from 1 to
  // 2.
  EXPECT_EQ(quantile({1, 2, 3, 4}, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(quantile({1, 2, 3, 4}, 0.95), 3.85);
  const ColumnStats one = columnStats({5});
  EXPECT_TRUE(std::isnan(one.stdev));
  EXPECT_TRUE(std::isnan(columnStats({}).mean));
}
