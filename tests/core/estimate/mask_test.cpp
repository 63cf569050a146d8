/*
 * Checks the point-in-polygon test of a mask, and the flags per grid node built from it, on one
 * shared shape with a hole and a second polygon.
 */
#include "estimate/mask.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace tarvolin {
namespace {

// A 10 x 10 square with a 2 x 2 hole, and a separate triangle.
Mask squareWithHole() {
  Mask m;
  m.polygons.push_back(
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}});
  m.polygons.push_back({{{20, 0}, {30, 0}, {20, 10}, {20, 0}}});
  return m;
}

TEST(Mask, HolesAreOutsideAndPolygonsAddUp) {
  const Mask m = squareWithHole();
  struct Case {
    double x, y;
    bool in;
  };
  for (const Case& c : {Case{1, 1, true}, Case{5, 5, false}, Case{3, 5, true}, Case{11, 5, false},
                        Case{21, 1, true}, Case{29, 9, false}, Case{-1, 5, false}, Case{15, 5, false}})
    EXPECT_EQ(m.contains(c.x, c.y), c.in) << c.x << " " << c.y;
}

TEST(Mask, NodesRowMajorNorthFirstAndNoneRefused) {
  const Mask m = squareWithHole();
  // Row y = 9 passes above the hole, giving 1 1 0; at y = 5 the node x = 5 falls in it, giving 1 0
  // 0.
  EXPECT_EQ(nodeMask(m, {1, 5, 12}, {9, 5}, "m.gpkg"), (NodeMask{1, 1, 0, 1, 0, 0}));
  EXPECT_THROW(nodeMask(m, {50, 60}, {50}, "m.gpkg"), SettingsError);
}

}  // namespace
}  // namespace tarvolin
