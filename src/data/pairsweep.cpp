#include "data/pairsweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "data/exactsum.h"

namespace tarvolin {
namespace {

constexpr std::size_t kItemPoints = 64;  // samples of a cell per unit of work
constexpr std::size_t kBlock = 512;      // distances computed at a time
constexpr unsigned kMaxThreads = 16;
// Cell bounds are found in floating point; the stencil reaches this much further.
constexpr double kRelative = 1e-9;
constexpr double kTiny = 1e-300;
// Binades a fixed-point sum spans: distances within a window or region, squared differences
// in the top ones below the largest possible.
constexpr int kDistanceBinades = 10;
constexpr int kSquareBinades = 10;
// Azimuth sectors over [0, 180] for the windows with a direction, and how far a window's
// listing reaches past its bounds (a pair's sector is found in floating point).
constexpr std::size_t kSectors = 36;
constexpr double kSectorWidth = 5.0;
constexpr double kSectorSlack = 1e-6;

// A sum of terms that are whole multiples of 2^-shift, counted in those units: exact, and far
// cheaper per term than ExactSum.
struct Fixed {
  std::uint64_t lo = 0, hi = 0;
  void add(std::uint64_t units) {
    lo += units;
    hi += lo < units ? 1 : 0;
  }
  void merge(const Fixed& o) {
    add(o.lo);
    hi += o.hi;
  }
  // Adds the sum to s, in 32-bit pieces that are each exactly a real.
  void into(ExactSum& s, int shift) const {
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t word = k < 2 ? lo : hi;
      const auto piece = static_cast<double>((word >> (32 * (k % 2))) & 0xffffffffu);
      if (piece != 0) s.add(std::ldexp(piece, 32 * k - shift));
    }
  }
};

// The 2^shift that makes every real in [a, b] a whole number below 2^63, for a fixed-point
// sum; 0 when the interval spans too many binades (or reaches 0 or infinity).
struct FixedScale {
  int shift = 0;
  double scale = 0.0;  // 2^shift, or 0: none
  static FixedScale of(double a, double b, int binades) {
    FixedScale f;
    if (!(a > 0) || !std::isfinite(b) || !std::isfinite(a)) return f;
    const int ea = std::ilogb(a), eb = std::ilogb(b);
    if (eb - ea > binades || ea < -960 || eb > 900) return f;
    f.shift = 52 - ea;
    f.scale = std::ldexp(1.0, f.shift);
    return f;
  }
};

// The sums of one window or distance region: the count, and the distances and squared
// differences, each split between a fixed-point part (for the terms its scale takes) and an
// exact sum of the others.
struct Sums {
  long count = 0;
  Fixed distFixed, sqFixed;
  ExactSum dist, sq;
  void merge(const Sums& o) {
    count += o.count;
    distFixed.merge(o.distFixed);
    sqFixed.merge(o.sqFixed);
    dist.merge(o.dist);
    sq.merge(o.sq);
  }
  // The whole sums as exact sums.
  void fold(int distShift, bool distFixedUsed, int sqShift, bool sqFixedUsed) {
    if (distFixedUsed) distFixed.into(dist, distShift);
    if (sqFixedUsed) sqFixed.into(sq, sqShift);
    distFixed = {};
    sqFixed = {};
  }
};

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
    // The windows with a direction over each region and azimuth sector, which test each
    // pair's azimuth (the others take the sums of the regions they cover). A window is listed
    // in the sectors its azimuth bounds reach, widened by kSectorSlack.
    std::vector<std::vector<std::uint8_t>> sectorsOf(windows_.size());
    for (std::size_t k = 0; k < windows_.size(); ++k) {
      if (omni_[k] != 0 || cover_[k].first > cover_[k].second) continue;
      const LagWindow& w = windows_[k];
      for (std::size_t t = 0; t < kSectors; ++t) {
        const double lo = static_cast<double>(t) * kSectorWidth - kSectorSlack;
        const double hi = static_cast<double>(t + 1) * kSectorWidth + kSectorSlack;
        if ((w.a1 <= hi && w.a2 >= lo) || (w.b1 <= hi && w.b2 >= lo))
          sectorsOf[k].push_back(static_cast<std::uint8_t>(t));
      }
    }
    sectorStart_.assign(regions() * kSectors + 1, 0);
    for (std::size_t k = 0; k < windows_.size(); ++k)
      for (std::size_t r = cover_[k].first; r <= cover_[k].second && !sectorsOf[k].empty(); ++r)
        for (std::uint8_t t : sectorsOf[k]) ++sectorStart_[r * kSectors + t + 1];
    for (std::size_t i = 0; i + 1 < sectorStart_.size(); ++i) sectorStart_[i + 1] += sectorStart_[i];
    sectorWindows_.resize(sectorStart_.back());
    std::vector<std::size_t> fill(sectorStart_.begin(), sectorStart_.end() - 1);
    for (std::size_t k = 0; k < windows_.size(); ++k)
      for (std::size_t r = cover_[k].first; r <= cover_[k].second && !sectorsOf[k].empty(); ++r)
        for (std::uint8_t t : sectorsOf[k])
          sectorWindows_[fill[r * kSectors + t]++] = static_cast<std::uint32_t>(k);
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
    if (!(span > 0) || !std::isfinite(scale_) || !std::isfinite(span)) {
      buckets_ = 0;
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

  // The region of distance d; -1 when no window can take it (NaN included).
  long regionOf(double d) const {
    if (!(d >= lowest_ && d <= highest_)) return -1;
    std::size_t c = 0;
    if (buckets_ > 0) {
      const std::uint32_t b = below_[bucketOf(d)];
      c = b >> 1;
      if ((b & 1) == 0) return static_cast<long>(2 * c);  // no end in the bucket: between two
      while (ends_[c] < d) ++c;
    } else {
      c = static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), d) - ends_.begin());
    }
    return static_cast<long>(2 * c + (ends_[c] == d ? 1 : 0));
  }

  // Whether a window with a direction covers region r.
  bool anyDirectedIn(long r) const {
    const auto at = static_cast<std::size_t>(r) * kSectors;
    return sectorStart_[at] != sectorStart_[at + kSectors];
  }
  // The windows with a direction over region r that may take azimuth az (0 to 180).
  std::size_t sectorBegin(long r, double az) const { return sectorStart_[sectorOf(r, az)]; }
  std::size_t sectorEnd(long r, double az) const { return sectorStart_[sectorOf(r, az) + 1]; }
  std::uint32_t windowAt(std::size_t k) const { return sectorWindows_[k]; }
  bool takes(std::uint32_t w, double az) const { return windows_[w].acceptsAzimuth(az); }
  const FixedScale& regionScale(long r) const { return regionScale_[static_cast<std::size_t>(r)]; }
  const FixedScale& windowScale(std::size_t k) const { return windowScale_[k]; }

  // Window k's sums, whole, from the sums of the regions (folded by the caller).
  Sums fromRegions(std::size_t k, const std::vector<Sums>& regionSums) const {
    Sums s;
    for (std::size_t r = cover_[k].first; r <= cover_[k].second; ++r) s.merge(regionSums[r]);
    return s;
  }

 private:
  std::size_t bucketOf(double d) const {
    const double s = (d - lowest_) * scale_;
    if (!(s > 0)) return 0;
    return s < static_cast<double>(buckets_) ? static_cast<std::size_t>(s) : buckets_ - 1;
  }

  std::vector<LagWindow> windows_;
  std::vector<double> ends_;
  std::vector<std::pair<std::size_t, std::size_t>> cover_;  // regions of each window (empty: first > second)
  std::vector<char> omni_;                                  // the window takes every azimuth
  bool anyOmni_ = false, anyDirected_ = false;
  double lowest_ = 0.0, highest_ = 0.0;
  std::size_t sectorOf(long r, double az) const {
    const double t = az / kSectorWidth;
    const std::size_t sector = t > 0 ? std::min(static_cast<std::size_t>(t), kSectors - 1) : 0;
    return static_cast<std::size_t>(r) * kSectors + sector;
  }

  std::vector<std::size_t> sectorStart_;  // regions x kSectors + 1 offsets
  std::vector<std::uint32_t> sectorWindows_;
  std::vector<FixedScale> regionScale_, windowScale_;
  std::size_t buckets_ = 0;
  double scale_ = 0.0;
  std::vector<std::uint32_t> below_;
};

// The samples with finite coordinates in cells of a uniform grid, cell by cell.
struct Cells {
  int cols = 1, rows = 1;
  std::vector<std::uint32_t> start;  // cols x rows + 1 offsets, row by row
  std::vector<double> x, y, v;
  std::vector<std::pair<int, int>> stencil;  // (column, row) steps to the later cells in reach

  Cells(const SampleTable& samples, std::size_t col, double reach) {
    const FiniteExtent extent = finiteExtent(samples);
    const std::size_t m = extent.count;
    const double xmin = extent.xmin, xmax = extent.xmax, ymin = extent.ymin, ymax = extent.ymax;
    const double w = xmax - xmin, h = ymax - ymin;
    const double dm = static_cast<double>(std::max<std::size_t>(m, 1));
    // A sixth of the reach, but no more than some four cells per sample.
    double c = std::max(reach / 6, std::max(w, h) / (4 * dm));
    if (w > 0 && h > 0) c = std::max(c, std::sqrt(w * h / (4 * dm)));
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
    const double limit =
        reach + kRelative * (std::fabs(reach) + std::fabs(xmin) + std::fabs(ymin) + w + h) + kTiny;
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
  Sweeper(const Cells& cells, const Windows& windows, FixedScale squares)
      : cells_(cells), windows_(windows), squares_(squares), dist_(kBlock) {
    if (windows.anyOmni()) regionSums_.resize(windows.regions());
    if (windows.anyDirected()) windowSums_.resize(windows.count());
    // Squares from the bottom of the band up are whole multiples of its unit.
    sqLow_ =
        squares.scale > 0 ? std::ldexp(1.0, 52 - squares.shift) : std::numeric_limits<double>::infinity();
    sqHigh_ = squares.scale > 0 ? std::ldexp(1.0, 63 - squares.shift) : 0.0;
  }

  void pairs(std::size_t p, std::size_t from, std::size_t to) {
    const double xi = cells_.x[p], yi = cells_.y[p], vi = cells_.v[p];
    const double* xs = cells_.x.data();
    const double* ys = cells_.y.data();
    const double* vs = cells_.v.data();
    double* dist = dist_.data();
    const bool omni = windows_.anyOmni(), directed = windows_.anyDirected();
    for (std::size_t b = from; b < to; b += kBlock) {
      const std::size_t len = std::min(kBlock, to - b);
      for (std::size_t k = 0; k < len; ++k) {
        const double dx = xs[b + k] - xi, dy = ys[b + k] - yi;
        dist[k] = std::sqrt(dx * dx + dy * dy);
      }
      for (std::size_t k = 0; k < len; ++k) {
        const double d = dist[k];
        const long r = windows_.regionOf(d);
        if (r < 0) continue;
        const double diff = vs[b + k] - vi;
        const double sq = diff * diff;
        if (omni) add(regionSums_[static_cast<std::size_t>(r)], windows_.regionScale(r), d, sq);
        if (!directed || !windows_.anyDirectedIn(r)) continue;
        const double xj = xs[b + k], yj = ys[b + k];
        const bool forward = xj > xi || (xj == xi && yj > yi);
        const double az = forward ? pairAzimuth(xi, yi, xj, yj) : pairAzimuth(xj, yj, xi, yi);
        const std::size_t last = windows_.sectorEnd(r, az);
        for (std::size_t e = windows_.sectorBegin(r, az); e < last; ++e) {
          const std::uint32_t w = windows_.windowAt(e);
          if (windows_.takes(w, az)) add(windowSums_[w], windows_.windowScale(w), d, sq);
        }
      }
    }
  }

  // Adds the other's sums (the same windows and regions).
  void merge(const Sweeper& o) {
    for (std::size_t k = 0; k < regionSums_.size(); ++k) regionSums_[k].merge(o.regionSums_[k]);
    for (std::size_t k = 0; k < windowSums_.size(); ++k) windowSums_[k].merge(o.windowSums_[k]);
  }

  // Window k's whole sums; after fold.
  Sums window(std::size_t k) const {
    return windows_.omni(k) ? windows_.fromRegions(k, regionSums_) : windowSums_[k];
  }

  // Every sum as an exact sum.
  void fold() {
    for (std::size_t r = 0; r < regionSums_.size(); ++r) {
      const FixedScale& f = windows_.regionScale(static_cast<long>(r));
      regionSums_[r].fold(f.shift, f.scale > 0, squares_.shift, squares_.scale > 0);
    }
    for (std::size_t k = 0; k < windowSums_.size(); ++k) {
      const FixedScale& f = windows_.windowScale(k);
      windowSums_[k].fold(f.shift, f.scale > 0, squares_.shift, squares_.scale > 0);
    }
  }

 private:
  void add(Sums& s, const FixedScale& f, double d, double sq) {
    ++s.count;
    if (f.scale > 0)
      s.distFixed.add(static_cast<std::uint64_t>(d * f.scale));
    else
      s.dist.add(d);
    if (sq >= sqLow_ && sq < sqHigh_)
      s.sqFixed.add(static_cast<std::uint64_t>(sq * squares_.scale));
    else
      s.sq.add(sq);
  }

  const Cells& cells_;
  const Windows& windows_;
  FixedScale squares_;
  double sqLow_, sqHigh_;
  std::vector<double> dist_;
  std::vector<Sums> regionSums_, windowSums_;
};

struct Item {
  std::uint32_t cell;
  std::uint32_t from, to;  // samples of the cell
};

}  // namespace

std::vector<LagValue> evaluateEveryPair(const SampleTable& samples, const std::vector<LagQuery>& queries,
                                        int col, const ProgressFn& progress, unsigned threads) {
  const Windows windows(queries);
  std::vector<LagValue> out(queries.size());
  if (windows.empty() || samples.size() < 2) return out;
  const Cells cells(samples, static_cast<std::size_t>(col), std::max(windows.farthest(), 0.0));

  std::vector<Item> items;
  const std::size_t ncells = cells.start.size() - 1;
  for (std::size_t c = 0; c < ncells; ++c)
    for (std::uint32_t p = cells.start[c]; p < cells.start[c + 1]; p += kItemPoints)
      items.push_back(
          {static_cast<std::uint32_t>(c), p,
           static_cast<std::uint32_t>(std::min<std::size_t>(p + kItemPoints, cells.start[c + 1]))});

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
  const FixedScale squares =
      vmin < vmax && std::isfinite(sqMax) && sqMax > 0
          ? FixedScale::of(std::ldexp(1.0, std::ilogb(sqMax) - kSquareBinades), sqMax, kSquareBinades)
          : FixedScale{};
  std::vector<Sweeper> sweepers;
  sweepers.reserve(workers);
  for (unsigned t = 0; t < workers; ++t) sweepers.emplace_back(cells, windows, squares);

  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  auto work = [&](Sweeper& s, bool reports) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= items.size()) return;
      const Item& it = items[k];
      const int cx = static_cast<int>(it.cell % static_cast<std::size_t>(cells.cols));
      const int cy = static_cast<int>(it.cell / static_cast<std::size_t>(cells.cols));
      const std::uint32_t cellEnd = cells.start[it.cell + 1];
      for (std::uint32_t p = it.from; p < it.to; ++p) {
        s.pairs(p, p + 1, cellEnd);
        for (const auto& [dx, dy] : cells.stencil) {
          const int nx = cx + dx, ny = cy + dy;
          if (nx < 0 || nx >= cells.cols || ny >= cells.rows) continue;
          const std::size_t other = static_cast<std::size_t>(ny) * static_cast<std::size_t>(cells.cols) +
                                    static_cast<std::size_t>(nx);
          s.pairs(p, cells.start[other], cells.start[other + 1]);
        }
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
