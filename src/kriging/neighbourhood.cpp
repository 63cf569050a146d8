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

// What one worker reuses from target to target.
struct Workspace {
  Workspace(std::size_t k, const LocalDrift& drift) : system(k, drift), target(drift.external) {
    found.reserve(k + 1);
    set.reserve(k + 1);
  }
  std::vector<KNearest::Entry> found;
  std::vector<std::uint32_t> set;  // the neighbours, ascending
  LocalSystem system;
  std::vector<double> target;  // the external drifts at the target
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
    KNearest result(want, w.found);
    const double query[2] = {u, v};
    tree->findNeighbors(result, query, nanoflann::SearchParams());
    for (const KNearest::Entry& e : w.found)
      if (e.point != skip) w.set.push_back(e.point);
    // A target so far away that its squared distances overflow finds none: every sample is
    // equally (infinitely) far, and the first ones serve.
    for (std::uint32_t i = 0; w.set.size() < count; ++i)
      if (i != skip && std::find(w.set.begin(), w.set.end(), i) == w.set.end()) w.set.push_back(i);
    w.set.resize(count);  // without `skip` among them, the farthest goes
    std::sort(w.set.begin(), w.set.end());
  }

  // Runs target(w, t) for t in [0, count) in parallel blocks, each worker with its own
  // workspace for systems of `size` samples. On failure, rethrows that of the lowest t.
  template <class Target>
  void forEach(std::size_t count, std::size_t size, const Target& target) const {
    const std::size_t workers =
        std::min<std::size_t>((count + kTargetBlock - 1) / kTargetBlock,
                              std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers));
    requireMemory(std::max<std::size_t>(workers, 1) * (3 * size + 16) * size * sizeof(double),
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
        w.system.prepare(model, frame, samples, w.set);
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
      store(t, w.system.estimate(model, u, v, partners, false, samples.knownMean, w.target.data()));
    });
  }

  KrigingPoint leaveOneOut(Workspace& w, std::size_t i) const {
    const auto s = static_cast<Eigen::Index>(i);
    const std::size_t others = std::min(k, n() - 1);
    neighbours(w, frame.u[s], frame.v[s], others, i);
    try {
      w.system.prepare(model, frame, samples, w.set);
    } catch (const SettingsError& e) {
      throw SettingsError(
          fmt::format("Sample {:04d} at ({}, {}) cannot be predicted from its {} nearest other samples: {}",
                      i, samples.x[i], samples.y[i], others, e.what()));
    }
    return w.system.estimate(model, frame.u[s], frame.v[s], partners, true, samples.knownMean,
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
  k.forEach(k.n(), std::min(k.k, k.n() - 1),
            [&](Workspace& w, std::size_t i) { out[i] = k.leaveOneOut(w, i); });
  return out;
}

}  // namespace tarvolin
