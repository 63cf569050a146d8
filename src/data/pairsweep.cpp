#include "data/pairsweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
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
constexpr double kAngleSlack = 1e-7;  // degrees

struct Sums {
  long count = 0;
  ExactSum dist, sq;
  void add(double d, double s) {
    ++count;
    dist.add(d);
    sq.add(s);
  }
  void merge(const Sums& o) {
    count += o.count;
    dist.merge(o.dist);
    sq.merge(o.sq);
  }
};

// Whether the window's azimuth bounds take every azimuth a pair can have (folded into [0, 180]
// up to its rounding).
bool takesEveryAzimuth(const LagWindow& w) {
  const double first = -kAngleSlack, last = 180 + kAngleSlack;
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
    everyAzimuth_ = true;
    cover_.assign(windows_.size(), {1, 0});
    omni_.assign(windows_.size(), 0);
    for (std::size_t k = 0; k < windows_.size(); ++k) {
      const LagWindow& w = windows_[k];
      if (!(w.lo <= w.hi && w.hi >= 0)) continue;
      const auto p = static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), w.lo) - ends_.begin());
      const auto q = static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), w.hi) - ends_.begin());
      cover_[k] = {2 * p + 1, 2 * q + 1};
      omni_[k] = takesEveryAzimuth(w) ? 1 : 0;
      everyAzimuth_ = everyAzimuth_ && omni_[k] != 0;
    }
    if (ends_.empty()) return;
    lowest_ = ends_.front();
    highest_ = ends_.back();
    // The windows over each region, for the sweep that tests directions.
    regionStart_.assign(regions() + 1, 0);
    for (std::size_t k = 0; k < windows_.size(); ++k)
      for (std::size_t r = cover_[k].first; r <= cover_[k].second; ++r) ++regionStart_[r + 1];
    for (std::size_t r = 0; r < regions(); ++r) regionStart_[r + 1] += regionStart_[r];
    regionWindows_.resize(regionStart_.back());
    std::vector<std::size_t> fill(regionStart_.begin(), regionStart_.end() - 1);
    for (std::size_t k = 0; k < windows_.size(); ++k)
      for (std::size_t r = cover_[k].first; r <= cover_[k].second; ++r)
        regionWindows_[fill[r]++] = static_cast<std::uint32_t>(k);
    // Buckets of equal width over the ends: a distance's bucket tells how many ends lie
    // surely below it.
    const double span = highest_ - lowest_;
    buckets_ = 4 * ends_.size() + 1;
    scale_ = static_cast<double>(buckets_) / span;
    if (!(span > 0) || !std::isfinite(scale_) || !std::isfinite(span)) {
      buckets_ = 0;
      return;
    }
    below_.assign(buckets_, 0);
    std::size_t e = 0;
    for (std::size_t t = 0; t < buckets_; ++t) {
      while (e < ends_.size() && bucketOf(ends_[e]) < t) ++e;
      below_[t] = static_cast<std::uint32_t>(e);
    }
  }

  std::size_t regions() const { return 2 * ends_.size() + 1; }
  std::size_t count() const { return windows_.size(); }
  bool empty() const { return ends_.empty(); }
  double farthest() const { return highest_; }
  bool everyAzimuth() const { return everyAzimuth_; }

  // The region of distance d; -1 when no window can take it (NaN included).
  long regionOf(double d) const {
    if (!(d >= lowest_ && d <= highest_)) return -1;
    std::size_t c = 0;
    if (buckets_ > 0) {
      c = below_[bucketOf(d)];
      while (ends_[c] < d) ++c;
    } else {
      c = static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), d) - ends_.begin());
    }
    return static_cast<long>(2 * c + (ends_[c] == d ? 1 : 0));
  }

  // Adds a pair in region r with azimuth `az` to every window that takes it.
  void addDirected(std::vector<Sums>& sums, long r, double az, double d, double sq) const {
    const auto ru = static_cast<std::size_t>(r);
    for (std::size_t k = regionStart_[ru]; k < regionStart_[ru + 1]; ++k) {
      const std::uint32_t w = regionWindows_[k];
      if (omni_[w] != 0 || windows_[w].acceptsAzimuth(az)) sums[w].add(d, sq);
    }
  }

  // Window k's sums from the sums of the regions.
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
  std::vector<char> omni_;
  bool everyAzimuth_ = true;
  double lowest_ = 0.0, highest_ = 0.0;
  std::vector<std::size_t> regionStart_;
  std::vector<std::uint32_t> regionWindows_;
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
    std::size_t m = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (const SampleRecord& s : samples) {
      if (!std::isfinite(s[kX]) || !std::isfinite(s[kY])) continue;
      if (m++ == 0) {
        xmin = xmax = s[kX];
        ymin = ymax = s[kY];
      }
      xmin = std::min(xmin, s[kX]);
      xmax = std::max(xmax, s[kX]);
      ymin = std::min(ymin, s[kY]);
      ymax = std::max(ymax, s[kY]);
    }
    const double w = xmax - xmin, h = ymax - ymin;
    const double dm = static_cast<double>(std::max<std::size_t>(m, 1));
    // A quarter of the reach, but no more than some four cells per sample.
    double c = std::max(reach / 4, std::max(w, h) / (4 * dm));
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
      if (std::isfinite(s[kX]) && std::isfinite(s[kY])) ++start[cellOf(s[kX], s[kY]) + 1];
    for (std::size_t k = 0; k < cells; ++k) start[k + 1] += start[k];
    x.resize(m);
    y.resize(m);
    v.resize(m);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (const SampleRecord& s : samples) {
      if (!std::isfinite(s[kX]) || !std::isfinite(s[kY])) continue;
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
  Sweeper(const Cells& cells, const Windows& windows)
      : cells_(cells), windows_(windows), dist_(kBlock) {
    sums_.resize(windows.everyAzimuth() ? windows.regions() : windows.count());
  }

  void pairs(std::size_t p, std::size_t from, std::size_t to) {
    const double xi = cells_.x[p], yi = cells_.y[p], vi = cells_.v[p];
    const double* xs = cells_.x.data();
    const double* ys = cells_.y.data();
    const double* vs = cells_.v.data();
    double* dist = dist_.data();
    for (std::size_t b = from; b < to; b += kBlock) {
      const std::size_t len = std::min(kBlock, to - b);
      for (std::size_t k = 0; k < len; ++k) {
        const double dx = xs[b + k] - xi, dy = ys[b + k] - yi;
        dist[k] = std::sqrt(dx * dx + dy * dy);
      }
      for (std::size_t k = 0; k < len; ++k) {
        const long r = windows_.regionOf(dist[k]);
        if (r < 0) continue;
        const double diff = vs[b + k] - vi;
        const double sq = diff * diff;
        if (windows_.everyAzimuth()) {
          sums_[static_cast<std::size_t>(r)].add(dist[k], sq);
          continue;
        }
        const double xj = xs[b + k], yj = ys[b + k];
        const bool forward = xj > xi || (xj == xi && yj > yi);
        const double az = forward ? pairAzimuth(xi, yi, xj, yj) : pairAzimuth(xj, yj, xi, yi);
        windows_.addDirected(sums_, r, az, dist[k], sq);
      }
    }
  }

  std::vector<Sums>& sums() { return sums_; }

 private:
  const Cells& cells_;
  const Windows& windows_;
  std::vector<double> dist_;
  std::vector<Sums> sums_;
};

struct Item {
  std::uint32_t cell;
  std::uint32_t from, to;  // samples of the cell
};

}  // namespace

std::vector<LagValue> evaluateEveryPair(const SampleTable& samples, const std::vector<LagQuery>& queries, int col,
                                        const ProgressFn& progress, unsigned threads) {
  const Windows windows(queries);
  std::vector<LagValue> out(queries.size());
  if (windows.empty() || samples.size() < 2) return out;
  const Cells cells(samples, static_cast<std::size_t>(col), std::max(windows.farthest(), 0.0));

  std::vector<Item> items;
  const std::size_t ncells = cells.start.size() - 1;
  for (std::size_t c = 0; c < ncells; ++c)
    for (std::uint32_t p = cells.start[c]; p < cells.start[c + 1]; p += kItemPoints)
      items.push_back({static_cast<std::uint32_t>(c), p,
                       static_cast<std::uint32_t>(std::min<std::size_t>(p + kItemPoints, cells.start[c + 1]))});

  unsigned workers = threads > 0 ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(items.size(), 1)));
  std::vector<Sweeper> sweepers;
  sweepers.reserve(workers);
  for (unsigned t = 0; t < workers; ++t) sweepers.emplace_back(cells, windows);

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
  for (unsigned t = 1; t < workers; ++t)
    pool.emplace_back([&, t] {
      try {
        work(sweepers[t], false);
      } catch (...) {
        failures[t] = std::current_exception();
        stop = true;
      }
    });
  try {
    work(sweepers[0], true);
  } catch (...) {
    failures[0] = std::current_exception();
    stop = true;
  }
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);

  std::vector<Sums>& total = sweepers[0].sums();
  for (unsigned t = 1; t < workers; ++t)
    for (std::size_t k = 0; k < total.size(); ++k) total[k].merge(sweepers[t].sums()[k]);
  for (std::size_t k = 0; k < queries.size(); ++k) {
    const Sums s = windows.everyAzimuth() ? windows.fromRegions(k, total) : total[k];
    out[k] = lagValue(s.count, s.dist.value(), s.sq.value());
  }
  return out;
}

}  // namespace tarvolin
