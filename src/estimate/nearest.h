#pragma once
// Nearest samples of a point for inverse-distance weighting: the k nearest by Euclidean
// distance, then those farther than a search radius dropped, found with a k-d tree (nanoflann).
// It gives the same answer as sorting every distance.
//
// Samples whose x or y is missing or not finite have no place and never count as neighbours.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "estimate/settings.h"

namespace tarvolin {

struct Neighbour {
  std::uint32_t index;  // position in the point set
  double distance;      // sqrt(dx*dx + dy*dy)
};

// The distance of a sample from (x, y), as the estimation computes it.
inline double sampleDistance(const PointSet& s, std::size_t i, double x, double y);

// The min(k, m) nearest samples of (x, y), m being the number within `radius` (a sample at
// exactly the radius counts), nearest first; samples at equal distance in any order.
// A negative or not-a-number radius keeps none.
class NearestSamples {
 public:
  // Indexes the samples, which must outlive this object. Throws SettingsError when there
  // are more samples than the index type can address.
  explicit NearestSamples(const PointSet& samples);
  ~NearestSamples();
  NearestSamples(const NearestSamples&) = delete;
  NearestSamples& operator=(const NearestSamples&) = delete;

  // Not for two threads at once: the search reuses one buffer.
  void find(double x, double y, std::size_t k, double radius, std::vector<Neighbour>& out) const;

 private:
  struct Tree;
  const PointSet& samples_;
  std::unique_ptr<Tree> tree_;
};

inline double sampleDistance(const PointSet& s, std::size_t i, double x, double y) {
  const double dx = s.x[i] - x;
  const double dy = s.y[i] - y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace tarvolin
