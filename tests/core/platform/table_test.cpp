#include "platform/table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/errors.h"

using namespace tarvolin;

TEST(TableReader, AcceptsCommonDialects) {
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

TEST(TableReader, BlankCellIsMissingAndLeftOutOfStatistics) {
  Table t = parseTable("x,y,z\n1,2,3\n4,5,\n7,8,9\n", "f.csv");
  EXPECT_EQ(t.rows, 3u);
  EXPECT_TRUE(std::isnan(t.columns[2][1]));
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
  EXPECT_EQ(parseTable("x,y,z\n", "f").rows, 0u);
}

TEST(ColumnStatistics, DefinitionsOnAWorkedCase) {
  const ColumnStats s = columnStats({1, 2, 3, 4});
  EXPECT_NEAR(s.stdev, 1.2909944, 1e-6);
  EXPECT_NEAR(s.stdev * s.stdev, 5.0 / 3.0, 1e-12);
  EXPECT_NEAR(s.skewness, 0.0, 1e-12);
  EXPECT_NEAR(s.kurtosis, -1.2, 1e-12);
  EXPECT_EQ(s.median, 2.5);
  EXPECT_EQ(quantile({1, 2, 3, 4}, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(quantile({1, 2, 3, 4}, 0.95), 3.85);
  const ColumnStats one = columnStats({5});
  EXPECT_TRUE(std::isnan(one.stdev));
  EXPECT_TRUE(std::isnan(columnStats({}).mean));
}
