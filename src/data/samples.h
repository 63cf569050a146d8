#pragma once
// The sample table of the loaded file and its extent.
#include <array>
#include <cstddef>
#include <vector>

#include "platform/errors.h"
#include "platform/table.h"

namespace tarvolin {

// Seven reals addressed by position: x, y, z1, z2, continuous indicator, categorical indicator,
// z1 transformed (by the semivariogram's attribute transform).
using SampleRecord = std::array<double, 7>;
using SampleTable = std::vector<SampleRecord>;

enum SampleField : int {
  kX = 0,
  kY = 1,
  kZ1 = 2,
  kZ2 = 3,
  kIndicatorContinuous = 4,
  kIndicatorCategorical = 5,
  kTransformed = 6
};

// A table with rows whose column count is not 3 or 4.
struct ColumnCountError : Error {
  ColumnCountError();  // what(): "\nWrong number of columns of the input csv file"
};

// One record per row in file order; a 3-column table gets z2 = z1. Throws ColumnCountError
// when the table has rows and a column count other than 3 or 4 (a table without rows passes).
SampleTable makeSampleTable(const Table& table);

// The samples with finite x and y: how many, and their bounding box (all 0 when there are none).
struct FiniteExtent {
  std::size_t count = 0;
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
};
bool finitePoint(const SampleRecord& s);
FiniteExtent finiteExtent(const SampleTable& samples);

// Diagonal of the bounding box of columns 1 and 2 (values present only); NaN with no rows.
double computeDistmax(const Table& table);

}  // namespace tarvolin
