#pragma once
// The pair table: one record for every unordered pair of samples, in the order i = 0 .. n-2,
// j = i+1 .. n-1 ("table order"), built once for the run, and the one-lag semivariogram
// evaluation over it.
//
// Storage: distances and azimuths are kept per pair; the attribute differences are not
// stored but taken from the sample table at evaluation time (value(j) - value(i) of the
// column the last rewrite selected), which gives the same numbers a stored column would hold
// and makes the per-run rewrite of every pair free. Within blocks of table order the pairs
// are grouped by distance bucket, so an evaluation visits only the pairs near its distance
// window and still counts and sums them in table order. Its memory grows with the square of
// the samples: large sets are evaluated over a grid of the samples instead (pairgrid.h), with
// the same rules (pairGeometry, LagWindow, LagSums); pairevaluator.h chooses.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "data/samples.h"
#include "platform/largearray.h"

namespace tarvolin {

// A pair as a record addressed by position: i, j, distance, azimuth, difference 1, difference 2.
struct PairRecord {
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  double distance = 0.0;
  double azimuth = 0.0;  // degrees clockwise from north, folded into [0, 180]
  double diff1 = 0.0;
  double diff2 = 0.0;
};

// The record of samples i and j, differences taken from columns diff1Col and diff2Col.
PairRecord pairRecord(const SampleTable& samples, std::uint32_t i, std::uint32_t j, int diff1Col,
                      int diff2Col);

// Distance and folded azimuth from sample i to sample j, as every part of the program
// computes them: atan2(dx, dy) times the constant 180/pi, plus 180 when negative.
struct PairGeometry {
  double distance;
  double azimuth;
};
inline PairGeometry pairGeometry(double xi, double yi, double xj, double yj);
// Its two parts, the same expressions, for callers that test the distance before the azimuth.
inline double pairDistance(double xi, double yi, double xj, double yj);
inline double pairAzimuth(double xi, double yi, double xj, double yj);

// The pairs a lag counts: kEveryPair, or at most a number of them, the first in table order
// (kMaxPairsPerLag being the traditional rule, for results comparable with studies made
// under it).
inline constexpr long kEveryPair = 0;
inline constexpr long kMaxPairsPerLag = 1000;
inline constexpr long kMinPairsForValue = 6;

// One evaluation: separation distance h with its tolerance, direction with its tolerance.
struct LagQuery {
  double h = 0.0;
  double angle = 0.0;
  double tolerance = 0.0;
  double angleTolerance = 90.0;
  int lcol = 2;                     // attribute selector; 3 reads difference 2
  long maxPairs = kMaxPairsPerLag;  // kEveryPair, or the first that many in table order
};

struct LagValue {
  long count = 0;               // qualifying pairs counted (at most the query's maxPairs)
  double meanDistance = 0.0;    // 0.0 when count <= 5
  std::optional<double> gamma;  // none when count <= 5
};

// The bounds of one evaluation as a plain walk computes them: a pair qualifies when its
// distance lies in [lo, hi] and its azimuth in [a1, a2] or in [b1, b2] (the window across the
// 0/180 seam), ends included. A NaN distance or azimuth never qualifies.
struct LagWindow {
  double lo, hi;
  double a1, a2;
  double b1, b2;
  explicit LagWindow(const LagQuery& q);
  bool acceptsDistance(double d) const { return lo <= d && d <= hi; }
  bool acceptsAzimuth(double az) const { return (a1 <= az && az <= a2) || (b1 <= az && az <= b2); }
  bool accepts(double d, double az) const { return acceptsDistance(d) && acceptsAzimuth(az); }
};

// The sums of one evaluation that counts at most `cap` pairs (1 or more), added in table order.
class LagSums {
 public:
  explicit LagSums(long cap) : cap_(cap) {}
  // Adds a qualifying pair; true once the cap is reached.
  bool add(double distance, double diff) {
    ++count_;
    sumDist_ += distance;
    sumSq_ += diff * diff;
    return count_ >= cap_;
  }
  long count() const { return count_; }
  long cap() const { return cap_; }
  bool full() const { return count_ >= cap_; }
  // Mean distance and gamma = sum of squares / count / 2, from kMinPairsForValue pairs on.
  LagValue value() const;

 private:
  long cap_;
  long count_ = 0;
  double sumDist_ = 0.0;
  double sumSq_ = 0.0;
};

// The lag value of `count` pairs with these sums of distances and of squared differences.
LagValue lagValue(long count, double sumDist, double sumSq);

class PairTable {
 public:
  // Memory the table needs for n samples, in bytes.
  static std::size_t bytesNeeded(std::size_t n);

  // Builds the table for the samples. Throws SettingsError when it cannot be held (too many
  // pairs for the index type, or more memory than the machine has available).
  void build(const SampleTable& samples);

  std::size_t size() const { return count_; }
  std::size_t sampleCount() const { return n_; }
  // Record k in table order, with its differences taken from `samples` as the table holds them.
  PairRecord at(std::size_t k, const SampleTable& samples) const;

  // Rewrites both differences of every pair from sample column `col` (positions 2 to 6).
  void rewriteDifferences(int col) { diff1Col_ = diff2Col_ = col; }
  int diff1Column() const { return diff1Col_; }
  int diff2Column() const { return diff2Col_; }

  // Counts the pairs the LagWindow of q accepts, in table order, stopping at q.maxPairs (1 or
  // more; pairevaluator.h answers kEveryPair).
  LagValue evaluate(const LagQuery& q, const SampleTable& samples) const;

 private:
  void indexOf(std::uint32_t k, std::uint32_t& i, std::uint32_t& j) const;

  std::size_t n_ = 0;
  std::size_t count_ = 0;
  int diff1Col_ = kZ1;
  int diff2Col_ = kZ2;
  int buckets_ = 1;
  double bucketScale_ = 0.0;  // buckets per unit of distance
  std::size_t blockSize_ = 1;
  std::vector<std::uint64_t> rowStart_;  // table position of pair (i, i+1)
  // Per block, pairs grouped by bucket (ascending), each bucket in table order.
  LargeArray<double> dist_;
  LargeArray<double> azim_;
  LargeArray<std::uint32_t> key_;           // table position of the pair stored here
  std::vector<std::uint32_t> bucketStart_;  // (buckets_ + 2) offsets per block, absolute
};

inline double pairDistance(double xi, double yi, double xj, double yj) {
  const double dx = xj - xi;
  const double dy = yj - yi;
  return std::sqrt(dx * dx + dy * dy);
}

inline double pairAzimuth(double xi, double yi, double xj, double yj) {
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  double az = std::atan2(xj - xi, yj - yi) * kDegrees;
  if (az < 0) az += 180.0;
  return az;
}

inline PairGeometry pairGeometry(double xi, double yi, double xj, double yj) {
  return {pairDistance(xi, yi, xj, yj), pairAzimuth(xi, yi, xj, yj)};
}

}  // namespace tarvolin
