#pragma once
// The pair evaluation without a pair table: a uniform grid of cells over the samples, in
// memory linear in their number. An evaluation takes i in table order and, for each, visits
// only the cells that can hold a j inside the lag's distance window and direction, tests the
// j > i found there exactly as the pair table does (pairGeometry, LagWindow), and sums the
// qualifying pairs in ascending j, stopping at the query's maxPairs. Counts, mean distances and
// gammas are therefore the pair table's, bit for bit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/pairs.h"
#include "data/samples.h"

namespace tarvolin {

class PairGrid {
 public:
  // Indexes the samples with finite coordinates; a pair with a sample whose coordinate is NaN
  // or infinite has a NaN or infinite distance, which a finite window never accepts. Throws
  // SettingsError for more samples than a pair record can number.
  void build(const SampleTable& samples);

  std::size_t sampleCount() const { return n_; }
  // Bytes held by the index.
  std::size_t bytesUsed() const;

  // As PairTable::evaluate, with the differences taken from sample column `col`. `samples`
  // must hold the coordinates the grid was built from. A window with an infinite end falls
  // back to a plain walk over the pairs in table order.
  LagValue evaluate(const LagQuery& q, const SampleTable& samples, int col) const;

 private:
  struct Region;
  int columnOf(double x) const;
  int rowOf(double y) const;
  // Adds the pairs (i, j > i) the region's window accepts to `sums`, in ascending j. `hits`
  // and `bits` are scratch space; `bits` holds a bit per sample and is left all zero.
  void addPairsOf(std::uint32_t i, const Region& region, const SampleTable& samples, std::size_t col,
                  LagSums& sums, std::vector<std::uint32_t>& hits, std::vector<std::uint64_t>& bits) const;

  std::size_t n_ = 0;
  int cols_ = 0, rows_ = 0;
  double x0_ = 0.0, y0_ = 0.0;          // lower left corner of the cells
  double xScale_ = 0.0, yScale_ = 0.0;  // cells per unit of x and of y
  double xmin_ = 0.0, xmax_ = 0.0;      // extent of the indexed samples
  double ymin_ = 0.0, ymax_ = 0.0;
  std::vector<std::uint32_t> cellStart_;  // rows_ x cols_ + 1 offsets, cells row by row
  struct Point {
    double x, y;
    std::uint32_t index;  // position in the sample table
  };
  std::vector<Point> points_;              // cell by cell, ascending index within a cell
  std::vector<double> rowYmin_, rowYmax_;  // extent in y of the samples of each row
};

}  // namespace tarvolin
