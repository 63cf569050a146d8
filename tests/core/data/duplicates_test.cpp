/*
 * Checks how samples at one place are found and then resolved. Coordinates give a coincidence
 * distance, the distance gives groups of row indices, and a table is reduced by those groups
 * according to the chosen mode. Groups are ordered by their first row, and the rows within them
 * ascend; the messages and the kept rows depend on that order. The distance must equal the
 * kriging's, so that both agree on which samples coincide.
 */
#include "data/duplicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kriging/system.h"
#include "platform/errors.h"
#include "support/case_names.h"

namespace tarvolin {
namespace {

using Groups = std::vector<std::vector<std::size_t>>;

// x and y are parallel, one entry per sample, and groups holds indices into them. A sample that
// shares its place with no other is in no group.
struct GroupCase {
  const char* what;
  std::vector<double> x, y;
  Groups groups;
};

class DuplicateGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(DuplicateGroups, AreFoundInFileOrder) {
  const GroupCase& c = GetParam();
  EXPECT_EQ(duplicateGroups(c.x, c.y, duplicateDistance(c.x, c.y)), c.groups);
}

const double kNan = std::nan("");

// In the close cases the diagonal is about 141.4, which gives a distance of about 1.4e-10: 1e-11
// lies below it and 1e-9 above. With all samples at one place the diagonal is 0, and they must
// still form a group.
INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateGroups,
    ::testing::Values(
        GroupCase{"none", {0, 1, 2}, {0, 1, 2}, {}},
        GroupCase{"two groups ordered by first", {5, 0, 5, 0, 3}, {5, 0, 5, 0, 3}, {{0, 2}, {1, 3}}},
        GroupCase{"three at one place", {1, 1, 2, 1}, {1, 1, 2, 1}, {{0, 1, 3}}},
        // Within 1e-12 of the diagonal (about 141) is one place; 1e-9 apart is not.
        GroupCase{"within the coincidence distance", {0, 100, 100 + 1e-11}, {0, 100, 100}, {{1, 2}}},
        GroupCase{"beyond it", {0, 100, 100 + 1e-9}, {0, 100, 100}, {}},
        GroupCase{"blank coordinates are in none", {kNan, 1, kNan, 1}, {0, 2, 0, 2}, {{1, 3}}},
        GroupCase{"all at one place", {3, 3}, {4, 4}, {{0, 1}}}),
    testing::NamedByWhat());

// The distance is the kriging's own.
TEST(DuplicateDistance, IsTheKrigingsCoincidenceDistance) {
  // The extents 300 and 400 give a diagonal of 500, and the third point lies inside them. The
  // second check covers an extent of zero.
  const std::vector<double> x = {0, 300, 10}, y = {0, 400, 7};
  EXPECT_EQ(duplicateDistance(x, y), kriging_detail::coincidenceDistance(x, y));
  EXPECT_EQ(duplicateDistance({2, 2}, {1, 1}), kriging_detail::coincidenceDistance({2, 2}, {1, 1}));
}

Table table() {
  Table t;
  t.header = {"x", "y", "z1", "z2"};
  t.columns = {{0, 10, 0, 5, 10}, {0, 0, 0, 5, 0}, {1, 2, 3, 4, kNan}, {10, kNan, 30, 40, kNan}};
  t.lines = {2, 3, 4, 5, 6};
  t.rows = 5;
  return t;
}

TEST(ResolveDuplicates, KeepsMergesThinsOrRefuses) {
  const Table t = table();
  const Groups g = duplicateGroups(t.columns[0], t.columns[1], duplicateDistance(t.columns[0], t.columns[1]));
  ASSERT_EQ(g, (Groups{{0, 2}, {1, 4}}));
  EXPECT_EQ(
      duplicatesText(g, t, "lines", Duplicates::First),
      "Duplicates: 2 locations hold more than one sample (first at lines 2 and 4); each location keeps its "
      "first sample in file order");

  // resolveDuplicates changes the table it is given, so each mode works on its own copy of t.
  Table keep = t;
  resolveDuplicates(keep, g, "lines", Duplicates::Keep);
  EXPECT_EQ(keep.rows, 5u);

  Table first = t;
  resolveDuplicates(first, g, "lines", Duplicates::First);
  EXPECT_EQ(first.rows, 3u);
  // Rows 2 and 4 are dropped, and lines shrinks together with the columns, so later messages still
  // point to the right place in the file.
  EXPECT_EQ(first.lines, (std::vector<std::size_t>{2, 3, 5}));
  EXPECT_EQ(first.columns[2], (std::vector<double>{1, 2, 4}));

  // The mean of the values present; none present stays blank.
  Table mean = t;
  // In z1 the first group gives (1 + 3) / 2 = 2, and the second has 2 and a blank, so it stays 2.
  // In z2 the groups give (10 + 30) / 2 = 20 and a blank.
  resolveDuplicates(mean, g, "lines", Duplicates::Mean);
  EXPECT_EQ(mean.columns[0], (std::vector<double>{0, 10, 5}));
  EXPECT_EQ(mean.columns[2], (std::vector<double>{2, 2, 4}));
  EXPECT_EQ(mean.columns[3][0], 20);
  EXPECT_TRUE(std::isnan(mean.columns[3][1]));

  Table refuse = t;
  try {
    // The word for the rows is the caller's: features for a layer, lines for a table.
    resolveDuplicates(refuse, g, "features", Duplicates::Refuse);
    FAIL();
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("(first at features 2 and 4)"), std::string::npos) << e.what();
  }
}

TEST(DuplicatesName, ReadsTheFourWords) {
  for (Duplicates d : {Duplicates::Keep, Duplicates::Mean, Duplicates::First, Duplicates::Refuse})
    EXPECT_EQ(duplicatesFromName(duplicatesName(d)), d);
  // The words are matched with their case, so a capital letter is refused.
  EXPECT_THROW(duplicatesFromName("Mean"), SettingsError);
}

}  // namespace
}  // namespace tarvolin
