#include "data/pairsweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "data/anglecells.h"
#include "data/exactsum.h"
#include "data/fixedsum.h"

namespace tarvolin {
namespace {

constexpr std::size_t kItemPoints = 64;  // samples of a cell per unit of work
// Cells across the reach, and samples of a cell on average at least: for the sweep cell by
// cell, and for the sweep a step at a time.
constexpr double kAcross = 6;
constexpr double kLeast = 0.25;
constexpr double kAcrossByStep = 32;
constexpr double kLeastByStep = 48;
constexpr std::size_t kMinItems = 256;  // units of work to share between the threads, at least
constexpr std::size_t kBlock = 512;     // distances computed at a time
constexpr unsigned kMaxThreads = 16;
// Cell bounds are found in floating point; the stencil reaches this much further.
constexpr double kRelative = 1e-9;
constexpr double kTiny = 1e-300;
// Binades a fixed-point sum of distances spans, within a window or region.
constexpr int kDistanceBinades = 10;

// The azimuth of a pair whose second sample lies (dx, dy) from the first, dx >= 0 (as
// pairAzimuth gives it), within kAzimuthSlack degrees, found without atan2: by the series of the
// arctangent, after reducing its argument to at most tan(pi / 8) in size, whose first
// neglected term is below 2e-8 radians (1.2e-6 degrees); the rounding adds far less. Not a
// number when dx and dy are both 0.
constexpr double kAzimuthSlack = 1e-5;
inline double nearAzimuth(double dx, double dy) {
  constexpr double kPi = 3.14159265358979323846;
  const double ay = std::fabs(dy);
  const bool steep = dx > ay;
  const double t = steep ? ay / dx : dx / ay;  // 0 to 1
  const bool high = t > 0.41421356237309503;
  const double u = high ? (t - 1) / (t + 1) : t;
  const double u2 = u * u;
  double p = -1.0 / 15;
  p = p * u2 + 1.0 / 13;
  p = p * u2 - 1.0 / 11;
  p = p * u2 + 1.0 / 9;
  p = p * u2 - 1.0 / 7;
  p = p * u2 + 1.0 / 5;
  p = p * u2 - 1.0 / 3;
  p = p * u2 + 1;
  const double a = (high ? kPi / 4 : 0.0) + u * p;  // atan(t)
  const double fromY = steep ? kPi / 2 - a : a;     // from the y axis, for dy >= 0
  return (dy >= 0 ? fromY : kPi - fromY) * (180 / kPi);
}

// Whether the window's azimuth bounds take every azimuth a pair can have: pairAzimuth gives
// [0, 180] exactly (pi as a real times 180/pi as a real rounds to 180).
bool takesEveryAzimuth(const LagWindow& w) {
  const double first = 0.0, last = 180.0;
  return (w.a1 <= first && w.a2 >= last) || (w.b1 <= first && w.b2 >= last) ||
         (w.a1 <= first && w.a2 >= w.b1 && w.b2 >= last) || (w.b1 <= first && w.b2 >= w.a1 && w.a2 >= last);
}

// The windows and the distance regions cut by their ends: with the ends sorted, region 2k + 1
// is the end k itself and region 2k the distances strictly between ends k - 1 and k. A window
// from end p to end q covers regions 2p + 1 to 2q + 1.
class Windows {
 public:
  explicit Windows(const std::vector<LagQuery>& queries) {
    for (const LagQuery& q : queries) {
      windows_.emplace_back(q);
      const LagWindow& w = windows_.back();
      if (w.lo <= w.hi && w.hi >= 0) {
        ends_.push_back(w.lo);
        ends_.push_back(w.hi);
      }
    }
    std::sort(ends_.begin(), ends_.end());
    ends_.erase(std::unique(ends_.begin(), ends_.end()), ends_.end());
    cover_.assign(windows_.size(), {1, 0});
    omni_.assign(windows_.size(), 0);
    for (std::size_t k = 0; k < windows_.size(); ++k) {
      const LagWindow& w = windows_[k];
      if (!(w.lo <= w.hi && w.hi >= 0)) continue;
      const auto p =
          static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), w.lo) - ends_.begin());
      const auto q =
          static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), w.hi) - ends_.begin());
      cover_[k] = {2 * p + 1, 2 * q + 1};
      omni_[k] = takesEveryAzimuth(w) ? 1 : 0;
      (omni_[k] != 0 ? anyOmni_ : anyDirected_) = true;
    }
    if (ends_.empty()) return;
    lowest_ = ends_.front();
    highest_ = ends_.back();
    // The windows with a direction, and the regions they cover.
    directedIn_.assign(regions(), 0);
    for (std::size_t k = 0; k < windows_.size(); ++k) {
      if (omni_[k] != 0 || cover_[k].first > cover_[k].second) continue;
      directed_.push_back(static_cast<std::uint32_t>(k));
      for (std::size_t r = cover_[k].first; r <= cover_[k].second; ++r) directedIn_[r] = 1;
    }
    directedEverywhere_ =
        std::all_of(directedIn_.begin() + 1, directedIn_.end() - 1, [](char c) { return c != 0; });
    // The fixed-point scales of the distances in each region and window.
    regionScale_.assign(regions(), {});
    for (std::size_t c = 0; c < ends_.size(); ++c) {
      regionScale_[2 * c + 1] = FixedScale::of(ends_[c], ends_[c], kDistanceBinades);
      if (c > 0) regionScale_[2 * c] = FixedScale::of(ends_[c - 1], ends_[c], kDistanceBinades);
    }
    windowScale_.assign(windows_.size(), {});
    for (std::size_t k = 0; k < windows_.size(); ++k)
      if (cover_[k].first <= cover_[k].second)
        windowScale_[k] = FixedScale::of(windows_[k].lo, windows_[k].hi, kDistanceBinades);
    // Buckets of equal width over the ends: a distance's bucket tells how many ends lie
    // surely below it, and whether an end lies in the bucket at all.
    const double span = highest_ - lowest_;
    buckets_ = std::max<std::size_t>(std::min<std::size_t>(64 * ends_.size(), 1 << 16), 4 * ends_.size()) + 1;
    scale_ = static_cast<double>(buckets_) / span;
    lastBucket_ = static_cast<double>(buckets_ - 1);
    if (!(span > 0) || !std::isfinite(scale_) || !std::isfinite(span)) {
      buckets_ = 0;
      lastBucket_ = 0.0;
      return;
    }
    below_.assign(buckets_, 0);
    std::size_t e = 0;
    for (std::size_t t = 0; t < buckets_; ++t) {
      while (e < ends_.size() && bucketOf(ends_[e]) < t) ++e;
      const bool holdsEnd = e < ends_.size() && bucketOf(ends_[e]) == t;
      below_[t] = static_cast<std::uint32_t>(2 * e + (holdsEnd ? 1 : 0));
    }
  }

  std::size_t regions() const { return 2 * ends_.size() + 1; }
  std::size_t count() const { return windows_.size(); }
  bool empty() const { return ends_.empty(); }
  double farthest() const { return highest_; }
  bool anyOmni() const { return anyOmni_; }
  bool anyDirected() const { return anyDirected_; }
  bool omni(std::size_t k) const { return omni_[k] != 0; }

  // The bucket of distance d, for regionIn: written so that a loop over many runs in vector
  // lanes.
  std::uint32_t bucketOf(double d) const { return gridIndex((d - lowest_) * scale_, lastBucket_); }
  // The region of a distance d from the lowest end to the highest, of bucket `bucket`.
  std::uint32_t regionIn(std::uint32_t bucket, double d) const {
    std::size_t c = 0;
    if (buckets_ > 0) {
      const std::uint32_t b = below_[bucket];
      c = b >> 1;
      if ((b & 1) == 0) return static_cast<std::uint32_t>(2 * c);  // no end in the bucket: between two
      while (ends_[c] < d) ++c;
    } else {
      c = static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), d) - ends_.begin());
    }
    return static_cast<std::uint32_t>(2 * c + (ends_[c] == d ? 1 : 0));
  }

  // Whether every distance from the lowest end to the highest is in a window with a direction.
  bool directedEverywhere() const { return directedEverywhere_; }
  // Whether a window with a direction covers region r.
  bool anyDirectedIn(std::size_t r) const { return directedIn_[r] != 0; }
  // The windows with a direction, and every window.
  const std::vector<std::uint32_t>& directed() const { return directed_; }
  const std::vector<LagWindow>& all() const { return windows_; }
  bool takes(std::uint32_t w, double d, double az) const { return windows_[w].accepts(d, az); }
  double lowest() const { return lowest_; }
  const FixedScale& regionScale(std::size_t r) const { return regionScale_[r]; }
  const FixedScale& windowScale(std::size_t k) const { return windowScale_[k]; }

  // Window k's sums, whole, from the sums of the regions (folded by the caller).
  Sums fromRegions(std::size_t k, const std::vector<Sums>& regionSums) const {
    Sums s;
    for (std::size_t r = cover_[k].first; r <= cover_[k].second; ++r) s.merge(regionSums[r]);
    return s;
  }

 private:
  std::vector<LagWindow> windows_;
  std::vector<double> ends_;
  std::vector<std::pair<std::size_t, std::size_t>> cover_;  // regions of each window (empty: first > second)
  std::vector<char> omni_;                                  // the window takes every azimuth
  bool anyOmni_ = false, anyDirected_ = false, directedEverywhere_ = false;
  double lowest_ = 0.0, highest_ = 0.0;
  std::vector<std::uint32_t> directed_;
  std::vector<char> directedIn_;  // per region
  std::vector<FixedScale> regionScale_, windowScale_;
  std::size_t buckets_ = 0;
  double scale_ = 0.0, lastBucket_ = 0.0;
  std::vector<std::uint32_t> below_;
};

// The samples with finite coordinates in cells of a uniform grid, cell by cell.
struct Cells {
  int cols = 1, rows = 1;
  std::vector<std::uint32_t> start;  // cols x rows + 1 offsets, row by row
  std::vector<double> x, y, v;
  std::vector<std::pair<int, int>> stencil;  // (column, row) steps to the later cells in reach
  // The width of a cell, and how far a sample may lie outside its cell by the rounding of the
  // cell positions (with a wide margin); size 0 when the cells have no width.
  double size = 0.0, outside = 0.0;

  // Cells of about reach / across wide, holding some `least` samples each on average or more.
  Cells(const SampleTable& samples, std::size_t col, double reach, double across, double least) {
    const FiniteExtent extent = finiteExtent(samples);
    const std::size_t m = extent.count;
    const double xmin = extent.xmin, xmax = extent.xmax, ymin = extent.ymin, ymax = extent.ymax;
    const double w = xmax - xmin, h = ymax - ymin;
    const double dm = static_cast<double>(std::max<std::size_t>(m, 1));
    // A share of the reach, but no more than some four cells per sample.
    double c = std::max(reach / across, std::max(w, h) / (4 * dm));
    if (w > 0 && h > 0) c = std::max(c, std::sqrt(w * h * least / dm));
    if (c > 0 && std::isfinite(c) && std::isfinite(w) && std::isfinite(h)) {
      cols = static_cast<int>(std::min(std::floor(w / c) + 1, 4 * dm + 1));
      rows = static_cast<int>(std::min(std::floor(h / c) + 1, 4 * dm + 1));
    }
    auto cellOf = [&](double px, double py) {
      auto index = [](double t, int n) {
        if (!(t > 0)) return 0;
        return t < n ? static_cast<int>(t) : n - 1;
      };
      const int cx = cols > 1 ? index((px - xmin) / c, cols) : 0;
      const int cy = rows > 1 ? index((py - ymin) / c, rows) : 0;
      return static_cast<std::size_t>(cy) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(cx);
    };
    const std::size_t cells = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    start.assign(cells + 1, 0);
    for (const SampleRecord& s : samples)
      if (finitePoint(s)) ++start[cellOf(s[kX], s[kY]) + 1];
    for (std::size_t k = 0; k < cells; ++k) start[k + 1] += start[k];
    x.resize(m);
    y.resize(m);
    v.resize(m);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (const SampleRecord& s : samples) {
      if (!finitePoint(s)) continue;
      const std::uint32_t at = fill[cellOf(s[kX], s[kY])]++;
      x[at] = s[kX];
      y[at] = s[kY];
      v[at] = s[col];
    }
    // Two samples in cells i and j steps apart lie at least (max(i - 1, 0) c) apart along that
    // axis, up to the rounding of the cell positions.
    outside = kRelative * (std::fabs(reach) + std::fabs(xmin) + std::fabs(ymin) + w + h) + kTiny;
    const double limit = reach + outside;
    if (c > 0 && std::isfinite(c) && std::isfinite(outside)) size = c;
    for (int dy = 0; dy < rows; ++dy)
      for (int dx = -(cols - 1); dx < cols; ++dx) {
        if (dy == 0 && dx <= 0) continue;
        const double gx = std::max(std::abs(dx) - 1, 0), gy = std::max(dy - 1, 0);
        const double gap = c * std::sqrt(gx * gx + gy * gy);
        if (gap <= limit || gx + gy == 0) stencil.emplace_back(dx, dy);
      }
  }
};

// One thread's share: the pairs of sample p (of cell `cell`) with the samples [from, to).
class Sweeper {
 public:
  Sweeper(const Cells& cells, const Windows& windows, SquareBand squares, const AngleCells* grid)
      : cells_(cells),
        windows_(windows),
        grid_(grid),
        squares_(squares),
        dist_(kBlock),
        near_(kBlock),
        keep_(kBlock),
        located_(kBlock),
        index_(7 * kBlock) {
    if (windows.anyOmni()) {
      regionSums_.resize(windows.regions());
      regionHot_.resize(windows.regions());
    }
    if (windows.anyDirected()) {
      windowSums_.resize(windows.count());
      windowHot_.resize(windows.count());
      cellSums_ = std::make_unique<CellSums>(*grid);
    }
  }

  void pairs(std::size_t p, std::size_t from, std::size_t to) {
    const double xi = cells_.x[p], yi = cells_.y[p], vi = cells_.v[p];
    const double* xs = cells_.x.data();
    const double* ys = cells_.y.data();
    const double* vs = cells_.v.data();
    double* dist = dist_.data();
    double* near = near_.data();
    std::uint32_t* keep = keep_.data();
    Located* at = located_.data();
    std::uint32_t* zones = index_.data();
    std::uint32_t* sectors = zones + kBlock;
    std::uint32_t* distanceBuckets = sectors + kBlock;
    std::uint32_t* azimuthBuckets = distanceBuckets + kBlock;
    std::uint32_t* doubts = azimuthBuckets + kBlock;
    std::uint32_t* regionBuckets = doubts + kBlock;
    std::uint32_t* region = regionBuckets + kBlock;
    const bool omni = windows_.anyOmni(), directed = windows_.anyDirected();
    for (std::size_t b = from; b < to; b += kBlock) {
      const std::size_t len = std::min(kBlock, to - b);
      for (std::size_t k = 0; k < len; ++k) {
        const double dx = xs[b + k] - xi, dy = ys[b + k] - yi;
        dist[k] = std::sqrt(dx * dx + dy * dy);
      }
      if (directed) {
        for (std::size_t k = 0; k < len; ++k) {
          const double dx = xs[b + k] - xi, dy = ys[b + k] - yi;
          const bool forward = dx > 0 || (dx == 0 && dy > 0);
          near[k] = nearAzimuth(forward ? dx : -dx, forward ? dy : -dy);
        }
        grid_->cellsOf(dist, near, len, zones, sectors, distanceBuckets, azimuthBuckets, doubts);
      }
      // The pairs within reach of a window, listed first without a branch for each.
      const double lowest = windows_.lowest(), highest = windows_.farthest();
      std::size_t kept = 0;
      for (std::size_t k = 0; k < len; ++k) {
        keep[kept] = static_cast<std::uint32_t>(k);
        kept += dist[k] >= lowest && dist[k] <= highest ? 1 : 0;
      }
      // Their regions of distance, and the sums of the regions: each found for all the
      // block's pairs before the next, so that the lookups of one pair do not wait on the
      // adding of the one before. So too the part of each pair for the windows with a
      // direction, and the pairs added to their parts after.
      const bool regions = omni || !windows_.directedEverywhere();
      if (regions) {
        for (std::size_t k = 0; k < len; ++k) regionBuckets[k] = windows_.bucketOf(dist[k]);
        for (std::size_t i = 0; i < kept; ++i)
          region[i] = windows_.regionIn(regionBuckets[keep[i]], dist[keep[i]]);
      }
      if (omni)
        for (std::size_t i = 0; i < kept; ++i) {
          const std::uint32_t k = keep[i];
          const double diff = vs[b + k] - vi;
          add(regionHot_[region[i]], regionSums_[region[i]], windows_.regionScale(region[i]), dist[k],
              diff * diff);
        }
      if (!directed) continue;
      std::size_t found = 0;
      for (std::size_t i = 0; i < kept; ++i) {
        if (regions && !windows_.anyDirectedIn(region[i])) continue;
        const std::uint32_t k = keep[i];
        const double d = dist[k];
        // The azimuth from the first sample in (x, y) order to the other: the near one
        // where it shows the cell, else the exact one.
        auto exactAzimuth = [&] {
          const double xj = xs[b + k], yj = ys[b + k];
          const bool forward = xj > xi || (xj == xi && yj > yi);
          return pairAzimuth(0.0, 0.0, forward ? xj - xi : xi - xj, forward ? yj - yi : yi - yj);
        };
        double az = near[k];
        bool exact = false;
        const std::uint32_t zone = zones[k];
        std::uint32_t sector = sectors[k], azimuthBucket = azimuthBuckets[k];
        if (doubts[k] != 0) {
          az = exactAzimuth();
          exact = true;
          sector = grid_->sectorOf(az);
          azimuthBucket = grid_->azimuthBucket(az);
        }
        const std::size_t cell = grid_->cellOf(zone, sector);
        bool test = false;
        std::size_t part = grid_->partOf(zone, sector, cell, d, az, exact ? 0.0 : kAzimuthSlack,
                                         distanceBuckets[k], azimuthBucket, test);
        if (test) {
          // Near an azimuth bound (or on a bound), or tested one by one: the exact azimuth.
          if (!exact) {
            az = exactAzimuth();
            part = grid_->partOf(zone, sector, cell, d, az, 0.0, distanceBuckets[k], grid_->azimuthBucket(az),
                                 test);
          }
          if (test) {
            const double diff = vs[b + k] - vi;
            testOneByOne(cell, d, az, diff * diff);
          }
        }
        at[found] = {k, zone, static_cast<std::uint32_t>(part)};
        ++found;
      }
      for (std::size_t i = 0; i < found; ++i) {
        const Located& l = at[i];
        const double diff = vs[b + l.k] - vi;
        cellSums_->add(l.zone, l.part, dist[l.k], diff * diff);
      }
    }
  }

  // Adds the other's sums (the same windows and regions).
  void merge(const Sweeper& o) {
    for (std::size_t k = 0; k < regionSums_.size(); ++k) {
      regionSums_[k].merge(o.regionSums_[k]);
      regionHot_[k].merge(o.regionHot_[k]);
    }
    for (std::size_t k = 0; k < windowSums_.size(); ++k) {
      windowSums_[k].merge(o.windowSums_[k]);
      windowHot_[k].merge(o.windowHot_[k]);
    }
    if (cellSums_) cellSums_->merge(*o.cellSums_);
  }

  // Window k's whole sums; after fold.
  Sums window(std::size_t k) const {
    if (windows_.omni(k)) return windows_.fromRegions(k, regionSums_);
    Sums s = windowSums_[k];
    if (cellSums_) cellSums_->addWhole(k, windows_.all()[k], s);
    return s;
  }

  // Every sum as an exact sum.
  void fold() {
    for (std::size_t r = 0; r < regionSums_.size(); ++r) regionHot_[r].into(regionSums_[r], squares_);
    for (std::size_t k = 0; k < windowSums_.size(); ++k) windowHot_[k].into(windowSums_[k], squares_);
    for (std::size_t r = 0; r < regionSums_.size(); ++r) {
      const FixedScale& f = windows_.regionScale(r);
      regionSums_[r].fold(f.shift, f.scale > 0, 0, false);
    }
    for (std::size_t k = 0; k < windowSums_.size(); ++k) {
      const FixedScale& f = windows_.windowScale(k);
      windowSums_[k].fold(f.shift, f.scale > 0, 0, false);
    }
  }

 private:
  // The sums a pair touches: the count and the fixed-point parts, kept apart from the exact
  // sums of the rare terms, so that they stay in the cache.
  struct Hot {
    long count = 0;
    Fixed dist;
    WideFixed sq;
    void merge(const Hot& o) {
      count += o.count;
      dist.merge(o.dist);
      sq.merge(o.sq);
    }
    void into(Sums& s, const SquareBand& band) {
      s.count += count;
      s.distFixed.merge(dist);
      if (band.above > 0) sq.into(s.sq, band.shift);
      *this = {};
    }
  };

  void add(Hot& h, Sums& s, const FixedScale& f, double d, double sq) {
    ++h.count;
    if (f.scale > 0)
      h.dist.add(static_cast<std::uint64_t>(d * f.scale));
    else
      s.dist.add(d);
    if (squares_.takes(sq))
      h.sq.add(squares_.units(sq));
    else if (sq != 0)
      s.sq.add(sq);
  }

  // Adds a pair of the cell to each crossing window that takes it.
  void testOneByOne(std::size_t cell, double d, double az, double sq) {
    const std::size_t last = grid_->crossEnd(cell);
    for (std::size_t e = grid_->crossBegin(cell); e < last; ++e) {
      const std::uint32_t w = grid_->crossing(e);
      if (windows_.takes(w, d, az)) add(windowHot_[w], windowSums_[w], windows_.windowScale(w), d, sq);
    }
  }

  const Cells& cells_;
  const Windows& windows_;
  const AngleCells* grid_;
  SquareBand squares_;
  std::vector<double> dist_, near_;
  std::vector<std::uint32_t> keep_;
  // A pair of the block (its index k), and its zone and part of the (distance, azimuth) grid.
  struct Located {
    std::uint32_t k, zone, part;
  };
  std::vector<Located> located_;
  // The zone, sector, buckets of the bounds and doubt of the sector of each pair of the block
  // (AngleCells::cellsOf), its bucket and region of distance (Windows::regionIn): kBlock of
  // each.
  std::vector<std::uint32_t> index_;
  std::vector<Sums> regionSums_, windowSums_;
  std::vector<Hot> regionHot_, windowHot_;
  std::unique_ptr<CellSums> cellSums_;
};

// Whether a window with a direction may take a pair of samples in cells (dx, dy) apart: the
// separations of such pairs lie in a box, whose distances and azimuths (with a margin) meet
// those of a window.
bool stepMeetsAWindow(const Windows& windows, const Cells& cells, int dx, int dy) {
  const double c = cells.size, e = cells.outside;
  if (!(c > 0)) return true;
  const double x0 = (dx - 1) * c - e, x1 = (dx + 1) * c + e, y0 = (dy - 1) * c - e, y1 = (dy + 1) * c + e;
  const bool aroundOrigin = x0 <= 0 && x1 >= 0 && y0 <= 0 && y1 >= 0;
  const double nx = x0 > 0 ? x0 : x1 < 0 ? -x1 : 0.0, ny = y0 > 0 ? y0 : y1 < 0 ? -y1 : 0.0;
  const double nearest = std::hypot(nx, ny) * (1 - kRelative);
  const double farthest =
      std::hypot(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(y0), std::fabs(y1))) *
      (1 + kRelative);
  // The azimuths (x from the y axis, folded into 0 to 180) of the box: the corners' angles about
  // the angle of its middle span them, the box lying on one side of the origin.
  constexpr double kDegrees = 180.0 / 3.14159265358979323846, kMargin = 1e-6;
  double lo = 0.0, hi = 180.0;
  if (!aroundOrigin) {
    const double middle = std::atan2((x0 + x1) / 2, (y0 + y1) / 2) * kDegrees;
    double least = 0.0, most = 0.0;
    for (const double x : {x0, x1})
      for (const double y : {y0, y1}) {
        double turn = std::atan2(x, y) * kDegrees - middle;
        if (turn > 180) turn -= 360;
        if (turn <= -180) turn += 360;
        least = std::min(least, turn);
        most = std::max(most, turn);
      }
    lo = middle + least - kMargin;
    hi = middle + most + kMargin;
    const double turns = std::floor(lo / 180);
    lo -= 180 * turns;
    hi -= 180 * turns;
  }
  auto meetsAzimuths = [&](double a, double b) {
    if (aroundOrigin) return true;
    if (a <= std::min(hi, 180.0) && b >= lo) return true;
    return hi > 180 && a <= hi - 180 && b >= 0;
  };
  for (const std::uint32_t k : windows.directed()) {
    const LagWindow& w = windows.all()[k];
    if (w.lo <= farthest && w.hi >= nearest && (meetsAzimuths(w.a1, w.a2) || meetsAzimuths(w.b1, w.b2)))
      return true;
  }
  return false;
}

// A unit of work: the samples [from, to) of a cell paired with the later ones in its reach;
// or, taken a step at a time, step `cell` of the stencil over the cell rows [from, to).
struct Item {
  std::uint32_t cell;
  std::uint32_t from, to;
};

// The pairs of an item's samples with the later samples of their cell and of the cells of the
// stencil, cell by cell of the stencil, so that the pairs met one after the other lie close in
// distance and azimuth.
void sweepCell(const Cells& cells, const Item& it, Sweeper& s) {
  const int cx = static_cast<int>(it.cell % static_cast<std::size_t>(cells.cols));
  const int cy = static_cast<int>(it.cell / static_cast<std::size_t>(cells.cols));
  const std::uint32_t cellEnd = cells.start[it.cell + 1];
  for (std::uint32_t p = it.from; p < it.to; ++p) s.pairs(p, p + 1, cellEnd);
  for (const auto& [dx, dy] : cells.stencil) {
    const int nx = cx + dx, ny = cy + dy;
    if (nx < 0 || nx >= cells.cols || ny >= cells.rows) continue;
    const std::size_t other =
        static_cast<std::size_t>(ny) * static_cast<std::size_t>(cells.cols) + static_cast<std::size_t>(nx);
    const std::uint32_t from = cells.start[other], to = cells.start[other + 1];
    if (from == to) continue;
    for (std::uint32_t p = it.from; p < it.to; ++p) s.pairs(p, from, to);
  }
}

// The pairs of one step of the stencil over the cell rows of the item: each sample of a cell
// with the samples of the cell that step away (or with the later samples of its own cell).
void sweepStep(const Cells& cells, const Item& it, Sweeper& s) {
  const bool own = it.cell == cells.stencil.size();
  const auto [dx, dy] = own ? std::pair{0, 0} : cells.stencil[it.cell];
  const auto cols = static_cast<std::size_t>(cells.cols);
  for (int cy = static_cast<int>(it.from); cy < static_cast<int>(it.to); ++cy) {
    const int ny = cy + dy;
    if (ny >= cells.rows) break;
    for (int cx = std::max(0, -dx); cx < std::min(cells.cols, cells.cols - dx); ++cx) {
      const std::size_t cell = static_cast<std::size_t>(cy) * cols + static_cast<std::size_t>(cx);
      const std::size_t other = static_cast<std::size_t>(ny) * cols + static_cast<std::size_t>(cx + dx);
      const std::uint32_t from = cells.start[other], to = cells.start[other + 1];
      for (std::uint32_t p = cells.start[cell]; p < cells.start[cell + 1]; ++p)
        s.pairs(p, own ? p + 1 : from, to);
    }
  }
}

}  // namespace

std::vector<LagValue> evaluateEveryPair(const SampleTable& samples, const std::vector<LagQuery>& queries,
                                        int col, const ProgressFn& progress, unsigned threads) {
  const Windows windows(queries);
  std::vector<LagValue> out(queries.size());
  if (windows.empty() || samples.size() < 2) return out;
  // With windows that have a direction, the pairs go to the many parts of the (distance,
  // azimuth) grid: the sweep then takes one step of the stencil at a time over every cell, so
  // that the pairs met one after the other fall in a few parts that stay in the cache, with
  // cells small enough that a step's pairs span a narrow band of distances and azimuths.
  const bool byStep = windows.anyDirected();
  const Cells cells(samples, static_cast<std::size_t>(col), std::max(windows.farthest(), 0.0),
                    byStep ? kAcrossByStep : kAcross, byStep ? kLeastByStep : kLeast);

  std::vector<Item> items;
  const std::size_t ncells = cells.start.size() - 1;
  if (byStep) {
    // Steps of the stencil (the last one, index stencil.size(), pairs the samples of a cell
    // among themselves) over bands of cell rows, so that there are enough items to share.
    const std::size_t steps = cells.stencil.size() + 1;
    const auto rows = static_cast<std::size_t>(cells.rows);
    const std::size_t bands = std::min(rows, std::max<std::size_t>(1, (kMinItems + steps - 1) / steps));
    for (std::size_t k = 0; k < steps; ++k) {
      // A step whose pairs no window can take is left out.
      if (k < cells.stencil.size() && !windows.anyOmni() &&
          !stepMeetsAWindow(windows, cells, cells.stencil[k].first, cells.stencil[k].second))
        continue;
      for (std::size_t b = 0; b < bands; ++b)
        items.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(b * rows / bands),
                         static_cast<std::uint32_t>((b + 1) * rows / bands)});
    }
  } else {
    for (std::size_t c = 0; c < ncells; ++c)
      for (std::uint32_t p = cells.start[c]; p < cells.start[c + 1]; p += kItemPoints)
        items.push_back(
            {static_cast<std::uint32_t>(c), p,
             static_cast<std::uint32_t>(std::min<std::size_t>(p + kItemPoints, cells.start[c + 1]))});
  }

  unsigned workers = threads > 0 ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(items.size(), 1)));
  // The band of the largest squared differences, summed in fixed point.
  double vmin = std::numeric_limits<double>::infinity(), vmax = -vmin;
  for (double v : cells.v)
    if (std::isfinite(v)) {
      vmin = std::min(vmin, v);
      vmax = std::max(vmax, v);
    }
  const double sqMax = (vmax - vmin) * (vmax - vmin);
  const SquareBand squares = SquareBand::of(sqMax);
  std::unique_ptr<AngleCells> grid;
  if (windows.anyDirected())
    grid = std::make_unique<AngleCells>(windows.all(), windows.directed(), windows.lowest(),
                                        windows.farthest(), squares, kAzimuthSlack);
  std::vector<Sweeper> sweepers;
  sweepers.reserve(workers);
  for (unsigned t = 0; t < workers; ++t) sweepers.emplace_back(cells, windows, squares, grid.get());

  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  auto work = [&](Sweeper& s, bool reports) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= items.size()) return;
      const Item& it = items[k];
      if (byStep) {
        sweepStep(cells, it, s);
      } else {
        sweepCell(cells, it, s);
      }
      const std::size_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reports && progress)
        progress(static_cast<long long>(finished), static_cast<long long>(items.size()));
    }
  };

  std::vector<std::thread> pool;
  std::vector<std::exception_ptr> failures(workers);
  for (unsigned t = 1; t < workers; ++t) {
    try {
      pool.emplace_back([&, t] {
        try {
          work(sweepers[t], false);
        } catch (...) {
          failures[t] = std::current_exception();
          stop = true;
        }
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  try {
    work(sweepers[0], true);
  } catch (...) {
    failures[0] = std::current_exception();
    stop = true;
  }
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
  // The last items may have been another thread's.
  if (progress) progress(static_cast<long long>(items.size()), static_cast<long long>(items.size()));

  for (unsigned t = 1; t < workers; ++t) sweepers[0].merge(sweepers[t]);
  sweepers[0].fold();
  for (std::size_t k = 0; k < queries.size(); ++k) {
    const Sums s = sweepers[0].window(k);
    out[k] = lagValue(s.count, s.dist.value(), s.sq.value());
  }
  return out;
}

}  // namespace tarvolin
