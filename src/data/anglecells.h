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

// The cell of t in cells 0 to last of width 1: 0 below 0 (and for a NaN), last from last up.
inline std::uint32_t gridIndex(double t, double last) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(t > 0 ? (t < last ? t : last) : 0.0));
}

// Sorted bounds, and how many of them lie below a value, found from buckets of equal width
// over them: a bucket tells how many bounds lie surely below the values it takes, and which
// few bounds are to be compared with them.
class BoundCount {
 public:
  BoundCount() = default;
  // Bounds (sorted, distinct), compared with values known to within `slack` at most, in
  // `count` buckets: the bucket of v is (v - low) scale (the first below it, the last above).
  BoundCount(std::vector<double> bounds, double low, double scale, std::size_t count, double slack);

  // The number of bounds below v (v > bound), v in bucket `bucket`; `on` is set when v lies
  // within `slack` of one.
  std::uint32_t below(std::uint32_t bucket, double v, double slack, bool& on) const {
    // Most buckets hold no bound to compare.
    const Bucket& b = buckets_[bucket];
    std::uint32_t n = b.first;
    if (b.last != b.first) [[unlikely]]
      for (std::uint32_t k = b.first; k < b.last; ++k) {
        n += v > bounds_[k] ? 1 : 0;
        on |= std::fabs(v - bounds_[k]) <= slack;
      }
    return n;
  }
  std::uint32_t bucketOf(double v) const { return gridIndex((v - low_) * scale_, last_); }
  // The number of bounds below v, and not above it.
  std::uint32_t countBelow(double v) const;
  std::uint32_t countUpTo(double v) const;

 private:
  std::vector<double> bounds_;
  double low_ = 0.0, scale_ = 0.0, last_ = 0.0;  // last_: the last bucket
  // The bounds [first, last) are to be compared with the values of a bucket; those before
  // lie below them.
  struct Bucket {
    std::uint32_t first = 0, last = 0;
  };
  std::vector<Bucket> buckets_ = {Bucket{}};
};

class AngleCells {
 public:
  // The windows `directed` of `windows`, each with lo <= hi, hi >= 0, over pair distances
  // from `lowest` to `highest` (the ends of every window); `squares` is the band of the
  // squared differences the cells sum in fixed point.
  // A pair's azimuth is known to within `azimuthSlack` or exactly.
  AngleCells(const std::vector<LagWindow>& windows, const std::vector<std::uint32_t>& directed, double lowest,
             double highest, SquareBand squares, double azimuthSlack);

  std::size_t cells() const { return zones_ * sectors_; }
  // The parts of all cells, whose sums are kept.
  std::size_t parts() const { return partStart_.back(); }
  std::size_t sectors() const { return sectors_; }
  // The cell of a zone and sector; the sector of an azimuth az (0 to 180), and its bucket among
  // the azimuth bounds (cellsOf finds those of many pairs at once, with their zones).
  std::size_t cellOf(std::size_t zone, std::size_t sector) const { return zone * sectors_ + sector; }
  std::uint32_t sectorOf(double az) const { return azimuthBucket(az) >> sectorShift_; }
  std::uint32_t azimuthBucket(double az) const { return azimuthBounds_.bucketOf(az); }
  // For n pairs at distances d and azimuths az, known to within the grid's slack: their zones
  // and sectors, their buckets among the bounds of distance and azimuth, and whether the
  // sector is in doubt (the azimuth within the slack of a sector's end, or not a number).
  void cellsOf(const double* d, const double* az, std::size_t n, std::uint32_t* zone, std::uint32_t* sector,
               std::uint32_t* distanceBucket, std::uint32_t* azimuthBucket, std::uint32_t* doubt) const;
  // The part of a pair at distance d and azimuth az in cell `cell` (of zone `zone` and sector
  // `sector`, and in buckets `distanceBucket` and `azimuthBucket` of the bounds), az known to
  // within `slack` (at most the grid's), and whether the pair is to be tested against the
  // crossing windows one by one (it is then in the cell's last part): so it is when its
  // azimuth lies within the slack of a bound, or on one, and with a slack its part is then to
  // be found again from the exact azimuth.
  std::size_t partOf(std::size_t zone, std::size_t sector, std::size_t cell, double d, double az,
                     double slack, std::uint32_t distanceBucket, std::uint32_t azimuthBucket,
                     bool& test) const {
    const Lookup& c = lookup_[cell];
    bool on = false;
    const std::uint32_t gd = distanceBounds_.below(distanceBucket, d, 0.0, on);
    const std::uint32_t ga = azimuthBounds_.below(azimuthBucket, az, slack, on);
    test = c.test != 0 || (on && c.crossed != 0);
    if (test) return c.last;
    const std::uint32_t id = rank_[c.distanceRanks + std::min(gd - zoneFirstBound_[zone], zoneBounds_[zone])];
    const std::uint32_t ia =
        rank_[c.azimuthRanks + std::min(ga - sectorFirstBound_[sector], sectorBounds_[sector])];
    return c.first + id * c.stride + ia;
  }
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
    if (lookup_[c].test != 0) return;
    const Split& s = split_[c];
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

  double lowest_ = 0.0;
  std::size_t zones_ = 1, sectors_ = 1;
  double zoneScale_ = 0.0, sectorScale_ = 0.0;  // cells per unit
  int zoneShift_ = 0, sectorShift_ = 0;         // buckets of the bounds of a zone and of a sector: 2^shift
  double slack_ = 0.0;                          // of the azimuths
  std::vector<double> zoneLow_, zoneHigh_, sectorLow_, sectorHigh_;
  // How a cell is split: nd distance bounds then na azimuth bounds from bounds_[bounds], in
  // increasing order; the part of the i-th distance and j-th azimuth interval is i (na + 1) + j.
  // A cell with crossing windows has one part more, last, for the pairs tested one by one.
  struct Split {
    std::uint32_t bounds = 0;
    std::uint16_t nd = 0, na = 0;
  };
  std::vector<Split> split_;
  std::vector<double> bounds_;
  // How the part of a pair is found: the bounds of every window, and for each cell its first
  // and last part, the number of its azimuth intervals (na + 1), whether its pairs are all
  // tested and whether windows cross it, and where its rank of each bound of its zone and
  // sector starts in rank_: the cell's interval of a distance that has gd bounds below it is
  // rank_[distanceRanks + gd - zoneFirstBound_[zone]].
  struct Lookup {
    std::uint32_t first = 0, last = 0;
    std::uint32_t distanceRanks = 0, azimuthRanks = 0;
    std::uint16_t stride = 1;
    std::uint8_t test = 0, crossed = 0;
  };
  BoundCount distanceBounds_, azimuthBounds_;
  std::vector<Lookup> lookup_;
  std::vector<std::uint8_t> rank_;
  // The first bound of every window within each zone and sector, and how many there are.
  std::vector<std::uint32_t> zoneFirstBound_, zoneBounds_, sectorFirstBound_, sectorBounds_;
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
