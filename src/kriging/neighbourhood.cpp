#include "kriging/neighbourhood.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <nanoflann.hpp>
#include <numeric>
#include <optional>
#include <thread>

#include "kriging/local_system.h"
#include "kriging/system.h"
#include "platform/errors.h"
#include "platform/memory.h"

namespace tarvolin {

using namespace kriging_detail;

namespace {

// A squared distance a little above v. The tree prunes with bounds it accumulates by adding
// and subtracting squared distances, which carries a few units of rounding; pruning against a
// slightly larger bound means no sample that belongs is ever skipped. Which samples are kept
// is still decided on exact squared distances.
double withSlack(double v) { return v + v * 1e-9 + 4 * std::numeric_limits<double>::denorm_min(); }

// The samples' frame positions, as the k-d tree reads them.
struct Cloud {
  const Frame* frame = nullptr;
  std::size_t kdtree_get_point_count() const { return static_cast<std::size_t>(frame->u.size()); }
  double kdtree_get_pt(std::uint32_t i, std::size_t dim) const {
    return dim == 0 ? frame->u[i] : frame->v[i];
  }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};

// The k smallest squared distances offered, ascending, kept in order as they come (later
// arrivals after equal ones); the search narrows as they improve.
class KNearest {
 public:
  using DistanceType = double;
  using IndexType = std::uint32_t;
  struct Entry {
    double distSq;
    std::uint32_t point;
  };

  // `buf` has room for k entries, so that keeping them never allocates.
  KNearest(std::size_t k, std::vector<Entry>& buf) : k_(k), buf_(buf) { buf_.clear(); }

  std::size_t size() const { return buf_.size(); }
  bool full() const { return buf_.size() >= k_; }
  double worstDist() const { return bound_; }

  bool addPoint(double distSq, std::uint32_t point) {
    if (full()) {
      if (!(distSq < buf_.back().distSq)) return true;
      buf_.pop_back();
    }
    const auto at = std::upper_bound(buf_.begin(), buf_.end(), distSq,
                                     [](double d, const Entry& e) { return d < e.distSq; });
    buf_.insert(at, Entry{distSq, point});
    if (full()) bound_ = withSlack(buf_.back().distSq);
    return true;
  }

 private:
  std::size_t k_;
  double bound_ = std::numeric_limits<double>::infinity();
  std::vector<Entry>& buf_;
};

using Tree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud, double, std::uint32_t>,
                                        Cloud, 2, std::uint32_t>;

// For each sample, how many other samples lie within `within` of it in the frame.
std::vector<std::uint32_t> partnerCounts(const Frame& f, double within) {
  const auto n = static_cast<std::size_t>(f.u.size());
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return f.u[a] < f.u[b]; });
  std::vector<std::uint32_t> count(n, 0);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n && f.u[order[b]] - f.u[order[a]] <= within; ++b) {
      const std::uint32_t i = order[a], j = order[b];
      if (frameDistance(f.u[i] - f.u[j], f.v[i] - f.v[j]) <= within) {
        ++count[i];
        ++count[j];
      }
    }
  return count;
}

// The samples' frame positions bucketed in square cells of about two samples each, for the
// searches that know a radius holding enough samples (near the target searched before).
class CellIndex {
 public:
  explicit CellIndex(const Frame& f) {
    const auto n = static_cast<std::size_t>(f.u.size());
    if (n == 0) return;
    u0_ = f.u.minCoeff();
    v0_ = f.v.minCoeff();
    const double width = f.u.maxCoeff() - u0_, height = f.v.maxCoeff() - v0_;
    const double side = std::sqrt(2.0 * std::max(width * height, 0.0) / static_cast<double>(n));
    const double longest = std::max(width, height);
    // Degenerate extents (one place, one line) and extreme ones get one cell per sample along
    // the longest side.
    double cell = side > 0 && std::isfinite(side) ? side : longest / static_cast<double>(n);
    if (!(cell > 0) || !std::isfinite(cell)) cell = 1;
    // Never many more cells than samples (a long thin extent).
    const double most = 4.0 * static_cast<double>(n) + 64;
    while ((std::floor(width / cell) + 1) * (std::floor(height / cell) + 1) > most) cell *= 2;
    inv_ = 1 / cell;
    cols_ = cellCount(width);
    rows_ = cellCount(height);
    std::vector<std::uint32_t> count(static_cast<std::size_t>(cols_ * rows_) + 1, 0);
    std::vector<std::size_t> cellOf(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto e = static_cast<Eigen::Index>(i);
      cellOf[i] = static_cast<std::size_t>(row(f.v[e]) * cols_ + col(f.u[e]));
      ++count[cellOf[i] + 1];
    }
    std::partial_sum(count.begin(), count.end(), count.begin());
    start_ = count;
    items_.resize(n);
    pu_.resize(n);
    pv_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t at = count[cellOf[i]]++;
      items_[at] = static_cast<std::uint32_t>(i);
      pu_[at] = f.u[static_cast<Eigen::Index>(i)];
      pv_[at] = f.v[static_cast<Eigen::Index>(i)];
    }
  }

  // Writes to `out` the squared distances to (u, v) of the samples within r of it, with their
  // indices, and returns how many: every sample whose squared distance is at most r^2. Returns
  // nothing when that means visiting more than `most` samples (`out` has room for them) or r is
  // not a finite number.
  std::optional<std::size_t> gather(double u, double v, double r, std::size_t most,
                                    KNearest::Entry* out) const {
    if (items_.empty() || !(r >= 0) || !std::isfinite(r) || !std::isfinite(u) || !std::isfinite(v))
      return std::nullopt;
    // The cells searched reach a little further, so that rounding in the cell arithmetic never
    // leaves out a sample within r.
    const double reach = r * (1 + 1e-6) + (std::abs(u) + std::abs(v)) * 1e-12;
    const double limit = r * r;
    const long c0 = col(u - reach), c1 = col(u + reach), r0 = row(v - reach), r1 = row(v + reach);
    std::size_t visited = 0, kept = 0;
    for (long rr = r0; rr <= r1; ++rr) {
      const std::uint32_t begin = start_[static_cast<std::size_t>(rr * cols_ + c0)];
      const std::uint32_t end = start_[static_cast<std::size_t>(rr * cols_ + c1) + 1];
      visited += end - begin;
      if (visited > most) return std::nullopt;
      for (std::uint32_t at = begin; at < end; ++at) {
        // The k-d tree's formula, so that the same samples are the nearest.
        const double du = u - pu_[at], dv = v - pv_[at];
        const double d = du * du + dv * dv;
        out[kept] = {d, items_[at]};
        kept += d <= limit ? 1 : 0;
      }
    }
    return kept;
  }

  // The samples cell by cell, the rows of cells in turn and every other row backwards, so
  // that consecutive samples lie close together.
  std::vector<std::uint32_t> spatialOrder() const {
    std::vector<std::uint32_t> order;
    order.reserve(items_.size());
    for (long rr = 0; rr < rows_; ++rr)
      for (long k = 0; k < cols_; ++k) {
        const long c = rr % 2 == 0 ? k : cols_ - 1 - k;
        const auto cell = static_cast<std::size_t>(rr * cols_ + c);
        order.insert(order.end(), items_.begin() + start_[cell], items_.begin() + start_[cell + 1]);
      }
    return order;
  }

 private:
  long cellCount(double extent) const {
    return static_cast<long>(std::max(std::floor(extent * inv_), 0.0)) + 1;
  }
  long clampCell(double c, long count) const {
    if (!(c > 0)) return 0;
    return c >= static_cast<double>(count - 1) ? count - 1 : static_cast<long>(c);
  }
  long col(double u) const { return clampCell(std::floor((u - u0_) * inv_), cols_); }
  long row(double v) const { return clampCell(std::floor((v - v0_) * inv_), rows_); }

  double u0_ = 0, v0_ = 0, inv_ = 1;
  long cols_ = 1, rows_ = 1;
  std::vector<std::uint32_t> start_;  // samples of cell c: items_[start_[c] .. start_[c + 1])
  std::vector<std::uint32_t> items_;
  std::vector<double> pu_, pv_;  // their positions, in the same order
};

// Sorts distinct sample indices ascending. A neighbourhood's few dozen go by rank (how many
// are smaller), without the unpredictable branches of a comparison sort.
void sortIndices(std::vector<std::uint32_t>& set, std::vector<std::uint32_t>& scratch) {
  constexpr std::size_t kByRank = 64;
  const std::size_t count = set.size();
  if (count > kByRank) {
    std::sort(set.begin(), set.end());
    return;
  }
  scratch.resize(count);
  const std::uint32_t* const s = set.data();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = s[i];
    std::uint32_t rank = 0;
    for (std::size_t j = 0; j < count; ++j) rank += s[j] < v ? 1u : 0u;
    scratch[rank] = v;
  }
  set.swap(scratch);
}

// The most samples gathered near a target that are chosen from by rank.
constexpr std::size_t kRankedCandidates = 128;

// What one worker reuses from target to target.
struct Workspace {
  Workspace(std::size_t k, const LocalDrift& drift) : system(k, drift), target(drift.external) {
    found.reserve(k + 1);
    set.reserve(k + 1);
    distances.resize(kRankedCandidates);
  }
  std::vector<KNearest::Entry> found;
  std::vector<KNearest::Entry> candidates;  // a search's samples near the target
  std::vector<double> distances;            // their squared distances, for the choice by rank
  std::vector<std::uint32_t> set;           // the neighbours, ascending
  std::vector<std::uint32_t> sorted;        // scratch for sorting them
  LocalSystem system;
  std::vector<double> target;  // the external drifts at the target
  // The last search: its position and the distance of the farthest sample it kept (a bound on
  // the next search's radius, by the triangle inequality); NaN before the first.
  double lastU = 0, lastV = 0, lastReach = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace

struct NeighbourhoodKriging::Impl {
  KrigingConfig samples;
  Model model;
  Frame frame;
  std::vector<std::uint32_t> partners;
  std::size_t k = 0;  // neighbours, at most the number of samples
  Cloud cloud;
  std::unique_ptr<Tree> tree;
  CellIndex cells{Frame{}};
  std::vector<double> drifts;  // the external drifts at the samples, sample-major
  LocalDrift drift;

  std::size_t n() const { return samples.z.size(); }

  // The `count` nearest samples of frame position (u, v) into w.set, ascending by index,
  // leaving out sample `skip` (n(): none).
  void neighbours(Workspace& w, double u, double v, std::size_t count, std::size_t skip) const {
    w.set.clear();
    if (count + (skip < n() ? 1 : 0) >= n()) {
      for (std::uint32_t i = 0; i < n(); ++i)
        if (i != skip) w.set.push_back(i);
      return;
    }
    const std::size_t want = count + (skip < n() ? 1 : 0);
    if (!nearestFromCells(w, u, v, want)) {
      KNearest result(want, w.found);
      const double query[2] = {u, v};
      tree->findNeighbors(result, query, nanoflann::SearchParams());
      w.lastReach =
          result.full() ? std::sqrt(w.found.back().distSq) : std::numeric_limits<double>::quiet_NaN();
    }
    w.lastU = u;
    w.lastV = v;
    for (const KNearest::Entry& e : w.found)
      if (e.point != skip) w.set.push_back(e.point);
    // A target so far away that its squared distances overflow finds none: every sample is
    // equally (infinitely) far, and the first ones serve.
    for (std::uint32_t i = 0; w.set.size() < count; ++i)
      if (i != skip && std::find(w.set.begin(), w.set.end(), i) == w.set.end()) w.set.push_back(i);
    w.set.resize(count);  // without `skip` among them, the farthest goes
    sortIndices(w.set, w.sorted);
  }

  // The `want` nearest samples of (u, v) into w.found (in no order) from the samples within the
  // reach of the last search plus the step from there, which holds at least `want` samples.
  // The same samples as the tree finds: false, for the tree to decide, when there was no last
  // search, when many samples lie that near, and when a sample not taken is as near as the
  // farthest taken (the tree's order then decides).
  bool nearestFromCells(Workspace& w, double u, double v, std::size_t want) const {
    if (!std::isfinite(w.lastReach)) return false;
    const double reach = (w.lastReach + frameDistance(u - w.lastU, v - w.lastV)) * (1 + 1e-9);
    const std::size_t most = 16 * want + 256;
    w.candidates.resize(most);
    const auto found = cells.gather(u, v, reach, most, w.candidates.data());
    if (!found || *found < want) return false;
    // Samples not gathered lie beyond the reach, so farther than every one gathered.
    if (*found <= kRankedCandidates) return nearestByRank(w, *found, want);
    const auto first = w.candidates.begin(), end = first + static_cast<std::ptrdiff_t>(*found);
    const auto kth = first + static_cast<std::ptrdiff_t>(want - 1);
    std::nth_element(first, kth, end,
                     [](const KNearest::Entry& a, const KNearest::Entry& b) { return a.distSq < b.distSq; });
    const double farthest = kth->distSq;
    if (std::any_of(kth + 1, end, [&](const KNearest::Entry& e) { return e.distSq == farthest; }))
      return false;
    w.found.assign(first, kth + 1);
    w.lastReach = std::sqrt(farthest);
    return true;
  }

  // nearestFromCells' choice among the `count` samples gathered, by rank (how many are nearer),
  // without the unpredictable branches of a selection: the `want` of rank below want, unless
  // more have (a sample as near as the farthest of them is left out otherwise).
  static bool nearestByRank(Workspace& w, std::size_t count, std::size_t want) {
    double* const d = w.distances.data();
    for (std::size_t i = 0; i < count; ++i) d[i] = w.candidates[i].distSq;
    w.found.clear();
    double farthest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const double di = d[i];
      std::size_t rank = 0;
      for (std::size_t j = 0; j < count; ++j) rank += d[j] < di ? 1 : 0;
      if (rank >= want) continue;
      if (w.found.size() == want) return false;
      w.found.push_back(w.candidates[i]);
      farthest = std::max(farthest, di);
    }
    if (w.found.size() != want) return false;
    w.lastReach = std::sqrt(farthest);
    return true;
  }

  // Runs target(w, t) for t in [0, count) in parallel blocks, each worker with its own
  // workspace for systems of `size` samples. On failure, rethrows that of the lowest t.
  template <class Target>
  void forEach(std::size_t count, std::size_t size, const Target& target) const {
    const std::size_t workers =
        std::min<std::size_t>((count + kTargetBlock - 1) / kTargetBlock,
                              std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers));
    requireMemory(std::max<std::size_t>(workers, 1) * (4 * size + 64) * size * sizeof(double),
                  fmt::format("The kriging systems of {} neighbours", size).c_str());
    std::mutex mutex;
    std::vector<std::unique_ptr<Workspace>> pool;
    std::vector<Workspace*> idle;
    std::atomic<std::size_t> failedAt{count};
    std::exception_ptr failure;
    parallelBlocks(count, kTargetBlock, [&](std::size_t begin, std::size_t end) {
      if (begin > failedAt.load()) return;
      Workspace* w = nullptr;
      {
        const std::lock_guard lock(mutex);
        if (idle.empty()) {
          pool.push_back(std::make_unique<Workspace>(size, drift));
          idle.push_back(pool.back().get());
        }
        w = idle.back();
        idle.pop_back();
      }
      for (std::size_t t = begin; t < end; ++t) {
        try {
          target(*w, t);
        } catch (...) {
          const std::lock_guard lock(mutex);
          if (t < failedAt.load()) {
            failedAt = t;
            failure = std::current_exception();
          }
          break;
        }
      }
      const std::lock_guard lock(mutex);
      idle.push_back(w);
    });
    if (failure) std::rethrow_exception(failure);
  }

  // Estimates at targets at(0) .. at(count - 1), handed to store(t, point).
  template <class At, class Store>
  void estimate(std::size_t count, const At& at, const Store& store) const {
    const auto twin = std::find_if(partners.begin(), partners.end(), [](std::uint32_t p) { return p > 0; });
    if (twin != partners.end() && model.nugget == 0) {
      const auto i = static_cast<std::size_t>(twin - partners.begin());
      refuseDuplicatesWithoutNugget(fmt::format("({}, {})", samples.x[i], samples.y[i]));
    }
    forEach(count, k, [&](Workspace& w, std::size_t t) {
      const auto [x, y] = at(t);
      const auto [u, v] = model.frame(x, y);
      neighbours(w, u, v, k, n());
      try {
        w.system.prepare(model, frame, samples, w.set, {u, v, partners, false});
      } catch (const SettingsError& e) {
        throw SettingsError(
            fmt::format("Kriging at ({}, {}) from its {} nearest samples: {}", x, y, k, e.what()));
      }
      if (drift.external > 0) {
        samples.driftAt(x, y, w.target.data());
        if (!std::all_of(w.target.begin(), w.target.end(), [](double e) { return std::isfinite(e); })) {
          // No drift value at the target: no estimate.
          const double none = std::numeric_limits<double>::quiet_NaN();
          store(t, KrigingPoint{none, none, none});
          return;
        }
      }
      store(t, w.system.estimate(model, samples.knownMean, w.target.data()));
    });
  }

  KrigingPoint leaveOneOut(Workspace& w, std::size_t i) const {
    const auto s = static_cast<Eigen::Index>(i);
    const std::size_t others = std::min(k, n() - 1);
    neighbours(w, frame.u[s], frame.v[s], others, i);
    try {
      w.system.prepare(model, frame, samples, w.set, {frame.u[s], frame.v[s], partners, true});
    } catch (const SettingsError& e) {
      throw SettingsError(
          fmt::format("Sample {:04d} at ({}, {}) cannot be predicted from its {} nearest other samples: {}",
                      i, samples.x[i], samples.y[i], others, e.what()));
    }
    return w.system.estimate(model, samples.knownMean,
                             drift.external > 0 ? drift.values + i * drift.external : nullptr);
  }

  void requireLeaveOneOut() const {
    if (n() < 2)
      throw SettingsError(
          "Cross-validation needs at least 2 samples: leaving the only one out leaves none to krige from");
    requireNeighbours(std::min(k, n() - 1));
  }

  // A system with drift functions needs more samples than them.
  void requireNeighbours(std::size_t count) const {
    const std::size_t p = drift.size();
    if (p > 1 && count <= p)
      throw SettingsError(fmt::format(
          "Kriging with {} estimates {} drift coefficients (the constant included) in each target's "
          "system: {} neighbours are too few, take more than {}",
          driftDescription(drift.trend, drift.external), p, count, p));
  }
};

NeighbourhoodKriging::NeighbourhoodKriging(const KrigingConfig& config, std::int64_t neighbours)
    : impl_(std::make_unique<Impl>()) {
  if (neighbours < 1)
    throw SettingsError(fmt::format("The number of neighbours must be at least 1 (it is {})", neighbours));
  Impl& k = *impl_;
  k.model = validatedModel(config);
  if (config.knownMean && !std::isfinite(*config.knownMean))
    throw SettingsError("The mean of simple kriging must be a finite number");
  if (config.z.size() > std::numeric_limits<std::uint32_t>::max())
    throw SettingsError(fmt::format("{} samples are more than the neighbour search can index (at most {})",
                                    config.z.size(), std::numeric_limits<std::uint32_t>::max()));
  k.samples = config;
  k.k = std::min(static_cast<std::size_t>(neighbours), config.z.size());
  if (driftFunctionCount(config) > 1) {
    if (!config.drift.empty() && !config.driftAt)
      throw SettingsError("The external drifts have no values at the targets");
    k.drifts = sampleDrifts(config);
    k.drift = LocalDrift{config.trend, config.drift.size(), k.drifts.data()};
    k.requireNeighbours(static_cast<std::size_t>(
        std::min<std::int64_t>(neighbours, static_cast<std::int64_t>(config.z.size()))));
  }
  k.frame = sampleFrame(k.model, config.x, config.y);
  k.partners = partnerCounts(k.frame, k.model.coincident);
  k.cloud.frame = &k.frame;
  k.tree = std::make_unique<Tree>(2, k.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
  k.cells = CellIndex(k.frame);
}

NeighbourhoodKriging::~NeighbourhoodKriging() = default;
NeighbourhoodKriging::NeighbourhoodKriging(NeighbourhoodKriging&&) noexcept = default;
NeighbourhoodKriging& NeighbourhoodKriging::operator=(NeighbourhoodKriging&&) noexcept = default;

std::size_t NeighbourhoodKriging::size() const { return impl_->n(); }
std::size_t NeighbourhoodKriging::neighbours() const { return impl_->k; }

KrigingPoint NeighbourhoodKriging::estimatePoint(double x, double y) const {
  return estimatePoints({x}, {y}).front();
}

std::vector<KrigingPoint> NeighbourhoodKriging::estimatePoints(const std::vector<double>& xs,
                                                               const std::vector<double>& ys) const {
  checkTargets(xs, ys);
  std::vector<KrigingPoint> out(xs.size());
  impl_->estimate(
      xs.size(),
      [&](std::size_t t) {
        return std::pair{xs[t], ys[t]};
      },
      [&](std::size_t t, KrigingPoint p) { out[t] = p; });
  return out;
}

KrigingGrid NeighbourhoodKriging::estimateGrid(const std::vector<double>& xs,
                                               const std::vector<double>& ys) const {
  KrigingGrid g = allocatedGrid(xs, ys);
  const std::size_t cells = g.rows * g.cols;
  const std::size_t cols = g.cols;
  if (impl_->samples.keepLagrange) g.lagrange.resize(cells);
  impl_->estimate(
      cells,
      [&](std::size_t t) {
        return std::pair{xs[t % cols], ys[t / cols]};
      },
      [&](std::size_t t, KrigingPoint p) {
        g.estimate[t] = p.estimate;
        g.variance[t] = p.variance;
        if (!g.lagrange.empty()) g.lagrange[t] = p.lagrange;
      });
  return g;
}

KrigingPoint NeighbourhoodKriging::leaveOneOut(std::size_t i) const {
  const Impl& k = *impl_;
  if (i >= k.n()) throw Error(fmt::format("Leave-one-out: sample {} of {} does not exist", i + 1, k.n()));
  k.requireLeaveOneOut();
  Workspace w(std::min(k.k, k.n() - 1), k.drift);
  return k.leaveOneOut(w, i);
}

std::vector<KrigingPoint> NeighbourhoodKriging::leaveOneOutAll() const {
  const Impl& k = *impl_;
  k.requireLeaveOneOut();
  std::vector<KrigingPoint> out(k.n());
  // The samples in an order that keeps neighbours together, so that consecutive systems share
  // most of their samples; the failure reported is still that of the first sample in file order.
  const std::vector<std::uint32_t> order = k.cells.spatialOrder();
  std::mutex mutex;
  std::size_t failedAt = k.n();
  std::exception_ptr failure;
  k.forEach(k.n(), std::min(k.k, k.n() - 1), [&](Workspace& w, std::size_t t) {
    const std::size_t i = order[t];
    try {
      out[i] = k.leaveOneOut(w, i);
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (i < failedAt) {
        failedAt = i;
        failure = std::current_exception();
      }
    }
  });
  if (failure) std::rethrow_exception(failure);
  return out;
}

}  // namespace tarvolin
