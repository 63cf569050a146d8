#pragma once
// The windows with a direction of the sweep over every pair (pairsweep.h), shared out over a
// grid of cells in (distance, azimuth): a pair is added once to the sums of its cell, and a
// window takes the sums of the cells it holds whole. A cell that the bounds of some windows
// cross is split by those bounds into parts that each window holds whole or misses: a pair is
// added to the sums of its part, and a crossing window takes the parts it holds. Only a pair
// exactly on one of the bounds is tested against the crossing windows one by one (a cell cut
// into too many parts has all its pairs tested so). The sums are exact, so a window's sums are
// the same whichever way its pairs reach it.
#include <cmath>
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
  // The parts of all cells, whose sums are kept.
  std::size_t parts() const { return partStart_.back(); }
  std::size_t sectors() const { return sectors_; }
  // The cell of a pair at distance d (lowest to highest) and azimuth az (0 to 180).
  std::size_t zoneOf(double d) const { return index((d - lowest_) * zoneScale_, zones_); }
  std::size_t cellOf(std::size_t zone, double az) const { return zone * sectors_ + sectorOf(az); }
  std::size_t sectorOf(double az) const { return index(az * sectorScale_, sectors_); }
  // The part of a pair at distance d and azimuth az in the cell, az known to within `slack`;
  // whether it is to be tested against the crossing windows one by one (it is then in the
  // cell's last part), or its azimuth lies within the slack of a bound.
  std::size_t partOf(std::size_t cell, double d, double az, double slack, bool& test) const {
    const Split& s = split_[cell];
    test = s.test != 0;
    if (s.nd + s.na == 0) return test ? partStart_[cell + 1] - 1 : partStart_[cell];
    const double* b = bounds_.data() + s.bounds;
    unsigned id = 0, ia = 0;
    bool on = false;
    for (unsigned k = 0; k < s.nd; ++k) {
      id += d > b[k] ? 1 : 0;
      on |= d == b[k];
    }
    b += s.nd;
    for (unsigned k = 0; k < s.na; ++k) {
      ia += az > b[k] ? 1 : 0;
      on |= std::fabs(az - b[k]) <= slack;
    }
    test = on;
    return on ? partStart_[cell + 1] - 1 : partStart_[cell] + id * (s.na + 1u) + ia;
  }
  void prefetchSplit(std::size_t cell) const { __builtin_prefetch(&split_[cell]); }
  // The windows whose bounds cross the cell: crossing(k) for k from crossBegin to crossEnd.
  std::size_t crossBegin(std::size_t cell) const { return crossStart_[cell] >> 1; }
  std::size_t crossEnd(std::size_t cell) const { return crossStart_[cell + 1] >> 1; }
  std::uint32_t crossing(std::size_t k) const { return crossWindows_[k]; }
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
  // The parts of cell c, and the cells window w crosses.
  std::size_t partBegin(std::size_t c) const { return partStart_[c]; }
  std::size_t partEnd(std::size_t c) const { return partStart_[c + 1]; }
  const std::vector<std::uint32_t>& crossed(std::size_t w) const { return crossed_[w]; }
  // Calls f(part) for each part of cell c that window w (crossing it) holds whole.
  template <class F>
  void partsHeld(const LagWindow& w, std::size_t c, F f) const {
    const Split& s = split_[c];
    if (s.test != 0) return;
    const double* b = bounds_.data() + s.bounds;
    const std::size_t z = c / sectors_, t = c % sectors_;
    for (unsigned i = 0; i <= s.nd; ++i) {
      const double lo = i == 0 ? zoneLow_[z] : b[i - 1], hi = i == s.nd ? zoneHigh_[z] : b[i];
      if (!(w.lo <= lo && hi <= w.hi)) continue;
      for (unsigned j = 0; j <= s.na; ++j) {
        const double a = j == 0 ? sectorLow_[t] : b[s.nd + j - 1];
        const double e = j == s.na ? sectorHigh_[t] : b[s.nd + j];
        if ((w.a1 <= a && e <= w.a2) || (w.b1 <= a && e <= w.b2)) f(partStart_[c] + i * (s.na + 1u) + j);
      }
    }
  }

 private:
  static constexpr std::size_t kUsed = 1;
  static std::size_t index(double t, std::size_t n) {
    if (!(t > 0)) return 0;
    return t < static_cast<double>(n) ? static_cast<std::size_t>(t) : n - 1;
  }

  double lowest_ = 0.0;
  std::size_t zones_ = 1, sectors_ = 1;
  double zoneScale_ = 0.0, sectorScale_ = 0.0;  // cells per unit
  std::vector<double> zoneLow_, zoneHigh_, sectorLow_, sectorHigh_;
  // How a cell is split: nd distance bounds then na azimuth bounds from bounds_[bounds], in
  // increasing order; the part of the i-th distance and j-th azimuth interval is i (na + 1) + j.
  // A cell with crossing windows has one part more, last, for the pairs tested one by one.
  struct Split {
    std::uint32_t bounds = 0;
    std::uint16_t nd = 0, na = 0;
    std::uint32_t test = 0;  // every pair of the cell is tested
  };
  std::vector<Split> split_;
  std::vector<double> bounds_;
  std::vector<std::size_t> partStart_;  // cells + 1
  std::vector<std::vector<std::uint32_t>> crossed_;
  std::vector<std::size_t> crossStart_;  // 2 x offset + used, cells + 1
  std::vector<std::uint32_t> crossWindows_;
  std::vector<ZoneScale> zoneScales_;
  SquareBand squares_;
  std::vector<Whole> whole_;
};

// One thread's sums of the cells.
class CellSums {
 public:
  explicit CellSums(const AngleCells& grid) : grid_(grid), cells_(grid.parts()) {}

  // Adds a pair at distance d in zone `zone`, part `cell`, with squared difference sq.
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
  // Adds the sums of the cells window w holds whole, and of the parts it holds of the cells it
  // crosses, to s, into its exact sums.
  void addWhole(std::size_t w, const LagWindow& window, Sums& s) const;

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
  void takePart(std::size_t part, Sums& s, Fixed& dist, WideFixed& sq) const;

  const AngleCells& grid_;
  std::vector<Cell> cells_;
  std::unordered_map<std::uint32_t, Extra> extras_;
};

}  // namespace tarvolin
