#pragma once
// The windows with a direction of the sweep over every pair (pairsweep.h), shared out over a
// grid of cells in (distance, azimuth): a pair is added once to the sums of its cell, and a
// window takes the sums of the cells it holds whole; only the windows whose bounds cross a
// pair's cell test that pair. The sums are exact, so a window's sums are the same whichever
// way its pairs reach it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/fixedsum.h"
#include "data/pairs.h"

namespace tarvolin {

class AngleCells {
 public:
  // The windows `directed` of `windows`, each with lo <= hi, hi >= 0, over pair distances
  // from `lowest` to `highest` (the ends of every window); `squares` is the band of the
  // squared differences the cells sum in fixed point.
  AngleCells(const std::vector<LagWindow>& windows, const std::vector<std::uint32_t>& directed, double lowest,
             double highest, SquareBand squares);

  std::size_t cells() const { return zones_ * sectors_; }
  std::size_t sectors() const { return sectors_; }
  // The cell of a pair at distance d (lowest to highest) and azimuth az (0 to 180).
  std::size_t zoneOf(double d) const { return index((d - lowest_) * zoneScale_, zones_); }
  std::size_t cellOf(std::size_t zone, double az) const {
    return zone * sectors_ + index(az * sectorScale_, sectors_);
  }
  // Whether some window holds the cell whole (its sums are read).
  bool used(std::size_t cell) const { return crossStart_[cell] & kUsed; }
  // The windows whose bounds cross the cell: crossing(k) for k from crossBegin to crossEnd.
  std::size_t crossBegin(std::size_t cell) const { return crossStart_[cell] >> 1; }
  std::size_t crossEnd(std::size_t cell) const { return crossStart_[cell + 1] >> 1; }
  std::uint32_t crossing(std::size_t k) const { return crossWindows_[k]; }
  void prefetch(std::size_t cell) const { __builtin_prefetch(&crossStart_[cell]); }
  void prefetchCrossing(std::size_t cell) const {
    __builtin_prefetch(crossWindows_.data() + crossBegin(cell));
  }
  // The fixed-point scale of the distances of a zone: it takes those from low to below high.
  struct ZoneScale {
    FixedScale f;
    double low = 0.0, high = 0.0;
  };
  const ZoneScale& zoneScale(std::size_t zone) const { return zoneScales_[zone]; }
  const SquareBand& squares() const { return squares_; }

  // The ranges of cells window w (an index into `windows`) holds whole: zones first to
  // last, each with sectors [s1, e1) and [s2, e2).
  struct Whole {
    std::size_t zoneFirst = 1, zoneLast = 0;
    std::size_t s1 = 0, e1 = 0, s2 = 0, e2 = 0;
  };
  const Whole& whole(std::size_t w) const { return whole_[w]; }

 private:
  static constexpr std::size_t kUsed = 1;
  static std::size_t index(double t, std::size_t n) {
    if (!(t > 0)) return 0;
    return t < static_cast<double>(n) ? static_cast<std::size_t>(t) : n - 1;
  }

  double lowest_ = 0.0;
  std::size_t zones_ = 1, sectors_ = 1;
  double zoneScale_ = 0.0, sectorScale_ = 0.0;  // cells per unit
  std::vector<std::size_t> crossStart_;         // 2 x offset + used, cells + 1
  std::vector<std::uint32_t> crossWindows_;
  std::vector<ZoneScale> zoneScales_;
  SquareBand squares_;
  std::vector<Whole> whole_;
};

// One thread's sums of the cells.
class CellSums {
 public:
  explicit CellSums(const AngleCells& grid) : grid_(grid), cells_(grid.cells()) {}

  // Adds a pair at distance d in zone `zone`, cell `cell`, with squared difference sq.
  void add(std::size_t zone, std::size_t cell, double d, double sq) {
    Cell& c = cells_[cell];
    ++c.count;
    const AngleCells::ZoneScale& z = grid_.zoneScale(zone);
    if (d >= z.low && d < z.high)
      c.dist.add(static_cast<std::uint64_t>(d * z.f.scale));
    else
      extra(cell).dist.add(d);
    if (grid_.squares().takes(sq))
      c.sq.add(grid_.squares().units(sq));
    else if (sq != 0)
      extra(cell).sq.add(sq);
  }
  void prefetch(std::size_t cell) const { __builtin_prefetch(&cells_[cell], 1); }
  void merge(const CellSums& o);
  // Adds the sums of the cells window w holds whole to s, into its exact sums.
  void addWhole(std::size_t w, Sums& s) const;

 private:
  struct Cell {
    std::uint64_t count = 0;
    Fixed dist;
    WideFixed sq;
  };
  struct Extra {
    ExactSum dist, sq;
  };
  Extra& extra(std::size_t cell) { return extras_[static_cast<std::uint32_t>(cell)]; }

  const AngleCells& grid_;
  std::vector<Cell> cells_;
  std::unordered_map<std::uint32_t, Extra> extras_;
};

}  // namespace tarvolin
