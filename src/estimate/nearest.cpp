#include "estimate/nearest.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <nanoflann.hpp>

#include "platform/errors.h"

namespace tarvolin {
namespace {

bool located(const PointSet& s, std::size_t i) { return std::isfinite(s.x[i]) && std::isfinite(s.y[i]); }

// A squared distance a little above v. The tree prunes with bounds it accumulates by adding
// and subtracting squared distances, which carries a few units of rounding; pruning against a
// slightly larger bound means no sample that belongs is ever skipped. Which samples are kept
// is still decided on exact squared distances, and the radius on the distances themselves.
double withSlack(double v) { return v + v * 1e-9 + 4 * std::numeric_limits<double>::denorm_min(); }

// The located samples' coordinates, as the k-d tree reads them.
struct Cloud {
  std::vector<std::array<double, 2>> points;
  std::vector<std::uint32_t> ids;  // position in the point set of each point

  std::size_t kdtree_get_point_count() const { return points.size(); }
  double kdtree_get_pt(std::uint32_t i, std::size_t dim) const { return points[i][dim]; }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};

// The k smallest squared distances offered, ascending, among those within `limit`. A few are
// kept in order as they come, narrowing the search as they improve; for a large k every one
// within the limit is gathered and the k smallest are chosen once the search is done.
class BoundedNearest {
 public:
  using DistanceType = double;
  using IndexType = std::uint32_t;
  static constexpr std::size_t kKeptInOrder = 64;

  struct Entry {
    double distSq;
    std::uint32_t point;
    bool operator<(const Entry& o) const { return distSq < o.distSq; }
  };

  BoundedNearest(std::size_t k, double limit, std::vector<Entry>& buf)
      : k_(k), limit_(limit), bound_(limit), gather_(k > kKeptInOrder), buf_(buf) {
    buf_.clear();
  }

  std::size_t size() const { return buf_.size(); }
  bool full() const { return buf_.size() >= k_; }
  double worstDist() const { return bound_; }

  bool addPoint(double distSq, std::uint32_t point) {
    if (!(distSq <= limit_)) return true;
    if (gather_) {
      buf_.push_back({distSq, point});
      return true;
    }
    if (full()) {
      if (!(distSq < buf_.back().distSq)) return true;
      buf_.pop_back();
    }
    buf_.insert(std::upper_bound(buf_.begin(), buf_.end(), Entry{distSq, point}), Entry{distSq, point});
    if (full()) bound_ = std::min(limit_, withSlack(buf_.back().distSq));
    return true;
  }

  // Leaves the k nearest in the buffer, ascending.
  void finish() {
    if (!gather_) return;
    const std::size_t keep = std::min(k_, buf_.size());
    std::partial_sort(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(keep), buf_.end());
    buf_.resize(keep);
  }

 private:
  std::size_t k_;
  double limit_;
  double bound_;
  bool gather_;
  std::vector<Entry>& buf_;
};

}  // namespace

struct NearestSamples::Tree {
  using Index =
      nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud, double, std::uint32_t>,
                                          Cloud, 2, std::uint32_t>;
  Cloud cloud;
  std::unique_ptr<Index> index;
  mutable std::vector<BoundedNearest::Entry> buf;
};

NearestSamples::NearestSamples(const PointSet& samples) : samples_(samples), tree_(std::make_unique<Tree>()) {
  if (samples.size() > std::numeric_limits<std::uint32_t>::max())
    throw SettingsError(fmt::format("{} samples are more than the neighbour search can index (at most {})",
                                    samples.size(), std::numeric_limits<std::uint32_t>::max()));
  Cloud& c = tree_->cloud;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!located(samples, i)) continue;
    c.points.push_back({samples.x[i], samples.y[i]});
    c.ids.push_back(static_cast<std::uint32_t>(i));
  }
  tree_->index = std::make_unique<Tree::Index>(2, c, nanoflann::KDTreeSingleIndexAdaptorParams(12));
}

NearestSamples::~NearestSamples() = default;

void NearestSamples::find(double x, double y, std::size_t k, double radius,
                          std::vector<Neighbour>& out) const {
  out.clear();
  const Cloud& c = tree_->cloud;
  k = std::min(k, c.points.size());
  if (k == 0 || !(radius >= 0)) return;
  BoundedNearest result(k, withSlack(radius * radius), tree_->buf);
  const std::array<double, 2> query{x, y};
  tree_->index->findNeighbors(result, query.data(), nanoflann::SearchParams());
  result.finish();
  // The tree's squared distances are the same sums dx*dx + dy*dy, so their ascending order is
  // an ascending order of the distances (square roots can only merge neighbours into ties).
  for (const BoundedNearest::Entry& e : tree_->buf) {
    const std::uint32_t i = c.ids[e.point];
    const double d = sampleDistance(samples_, i, x, y);
    if (d <= radius) out.push_back({i, d});
  }
}

}  // namespace tarvolin
