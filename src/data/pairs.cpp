/*
 * Stores the distance and azimuth of each sample pair, grouped by distance bucket within
 * fixed-size blocks of table order, and answers a lag query by scanning just the buckets its
 * distance window can reach. Stored pairs carry their table position, from which the two samples
 * are recovered so that their attribute values can be read at query time. The table must therefore
 * be built first, and queried with the same samples. Building and querying must map a distance to
 * its bucket identically, or qualifying pairs would be missed.
 */
#include "data/pairs.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "platform/memory.h"

namespace tarvolin {
namespace {

constexpr std::size_t kBlockPairs = 32768;
constexpr int kBuckets = 512;

}  // namespace

// The b window is the a window moved by 180 degrees, since azimuths are folded into 0 to 180. For
// angle 10 and tolerance 22.5, a is [-12.5, 32.5] and b is [167.5, 212.5], so azimuth 175
// qualifies through b.
LagWindow::LagWindow(const LagQuery& q)
    : lo(q.h - q.tolerance),
      hi(q.h + q.tolerance),
      a1(q.angle - q.angleTolerance),
      a2(q.angle + q.angleTolerance),
      b1(q.angle < 90 ? q.angle + 180 - q.angleTolerance : q.angle - 180 - q.angleTolerance),
      b2(q.angle < 90 ? q.angle + 180 + q.angleTolerance : q.angle - 180 + q.angleTolerance) {}

LagValue lagValue(long count, double sumDist, double sumSq) {
  LagValue v;
  v.count = count;
  if (count >= kMinPairsForValue) {
    v.meanDistance = sumDist / static_cast<double>(count);
    v.gamma = sumSq / static_cast<double>(count) / 2;
  }
  return v;
}

LagValue LagSums::value() const { return lagValue(count_, sumDist_, sumSq_); }

// The block count may be one too high, never too low. With 8-byte doubles, 1000 samples make
// 499500 pairs of 20 bytes and 16 blocks of 514 offsets, 10030896 bytes in all.
std::size_t PairTable::bytesNeeded(std::size_t n) {
  const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
  const std::size_t blocks = pairs / kBlockPairs + 1;
  return pairs * (2 * sizeof(double) + sizeof(std::uint32_t)) +
         blocks * (kBuckets + 2) * sizeof(std::uint32_t) + n * sizeof(std::uint64_t);
}

void PairTable::build(const SampleTable& samples) {
  const std::size_t n = samples.size();
  const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
  // Keys and bucket offsets are 32 bits wide, and the closing offset of the last block equals the
  // pair count itself. No member has changed yet, so throwing here keeps an earlier table intact.
  if (pairs > std::numeric_limits<std::uint32_t>::max())
    throw SettingsError(
        fmt::format("{} samples make {} pairs of samples, more than the semivariogram tables can index "
                    "(at most {} samples)",
                    n, pairs, 92681));
  const std::size_t need = bytesNeeded(n);
  const std::string what = fmt::format("The table of the {} pairs of {} samples", pairs, n);
  requireMemory(need, what.c_str());

  // Until the arrays are filled the table is empty, so a failed build leaves nothing to read.
  n_ = 0;
  count_ = 0;
  // A rebuild drops any column chosen through rewriteDifferences.
  diff1Col_ = kZ1;
  diff2Col_ = kZ2;
  rowStart_.assign(n, 0);
  // Row i - 1 holds n - i pairs. Five samples give 0, 4, 7, 9, 10; the last sample begins no pair,
  // so its entry is the pair count.
  for (std::size_t i = 1; i < n; ++i) rowStart_[i] = rowStart_[i - 1] + (n - i);

  // Buckets span the largest pair distance, which the bounding-box diagonal bounds.
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool first = true;
  for (const SampleRecord& s : samples) {
    // One infinite coordinate would make the diagonal useless as a bucket scale. Pairs with such
    // samples are still stored.
    if (!std::isfinite(s[kX]) || !std::isfinite(s[kY])) continue;
    if (first) {
      xmin = xmax = s[kX];
      ymin = ymax = s[kY];
      first = false;
    }
    xmin = std::min(xmin, s[kX]);
    xmax = std::max(xmax, s[kX]);
    ymin = std::min(ymin, s[kY]);
    ymax = std::max(ymax, s[kY]);
  }
  const double diag = std::hypot(xmax - xmin, ymax - ymin);
  buckets_ = kBuckets;
  // A scale of 0 puts every finite distance in bucket 0: queries then scan more pairs but give the
  // same result.
  bucketScale_ = diag > 0 && std::isfinite(diag) ? kBuckets / diag : 0.0;
  blockSize_ = kBlockPairs;
  const std::size_t blocks = pairs == 0 ? 0 : (pairs + blockSize_ - 1) / blockSize_;

  try {
    dist_ = LargeArray<double>(pairs);
    azim_ = LargeArray<double>(pairs);
    key_ = LargeArray<std::uint32_t>(pairs);
    // Per block: one offset for each ordinary bucket, one for the NaN bucket and one closing
    // offset.
    bucketStart_.assign(blocks * static_cast<std::size_t>(buckets_ + 2), 0);
  } catch (const std::bad_alloc&) {
    dist_ = {};
    azim_ = {};
    key_ = {};
    throw SettingsError(
        fmt::format("{} samples make {} pairs of samples; their table needs {:.1f} GB of "
                    "memory, which could not be allocated",
                    n, pairs, static_cast<double>(need) / 1e9));
  }

  // Bucket of a distance: monotone in the distance, so every distance inside a window falls
  // in the buckets of the window's ends. NaN distances go to a last bucket no window reaches.
  const int nanBucket = buckets_;
  auto bucketOf = [&](double d) {
    if (std::isnan(d)) return nanBucket;
    const double s = d * bucketScale_;
    // Written as a negation so that a NaN product (infinity times a zero scale) is caught too.
    // With a diagonal of 1000, distance 250 goes to bucket 128, while 1000 gives 512 and is
    // clamped to 511.
    if (!(s < buckets_)) return buckets_ - 1;
    return s > 0 ? static_cast<int>(s) : 0;
  };

  std::vector<double> bd(blockSize_), ba(blockSize_);
  std::vector<int> bb(blockSize_);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(buckets_ + 1));
  n_ = n;
  count_ = pairs;
  std::size_t i = 0, j = 1;  // walks table order across blocks
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t begin = b * blockSize_;
    const std::size_t len = std::min(blockSize_, pairs - begin);
    for (std::size_t t = 0; t < len; ++t) {
      const PairGeometry g = pairGeometry(samples[i][kX], samples[i][kY], samples[j][kX], samples[j][kY]);
      bd[t] = g.distance;
      ba[t] = g.azimuth;
      bb[t] = bucketOf(g.distance);
      if (++j == n) {
        ++i;
        j = i + 1;
      }
    }
    std::fill(counts.begin(), counts.end(), 0);
    for (std::size_t t = 0; t < len; ++t) ++counts[static_cast<std::size_t>(bb[t])];
    std::uint32_t* offsets = &bucketStart_[b * static_cast<std::size_t>(buckets_ + 2)];
    std::uint32_t running = static_cast<std::uint32_t>(begin);
    for (int k = 0; k <= buckets_; ++k) {
      // Offsets are absolute: in the second block, if bucket 0 holds 10 pairs, bucket 1 starts at
      // 32778.
      offsets[k] = running;
      running += counts[static_cast<std::size_t>(k)];
    }
    offsets[buckets_ + 1] = running;
    // A copy advances as pairs are placed, so the stored offsets keep marking the bucket starts.
    std::vector<std::uint32_t> fill(offsets, offsets + buckets_ + 1);
    // Placing pairs in table order keeps keys ascending within a bucket; evaluate relies on this
    // when it skips sorting for a single bucket.
    for (std::size_t t = 0; t < len; ++t) {
      const std::uint32_t at = fill[static_cast<std::size_t>(bb[t])]++;
      dist_[at] = bd[t];
      azim_[at] = ba[t];
      key_[at] = static_cast<std::uint32_t>(begin + t);
    }
  }
}

void PairTable::indexOf(std::uint32_t k, std::uint32_t& i, std::uint32_t& j) const {
  // Finds the last row starting at or before k, which must be below the pair count. With five
  // samples, k = 5 lies in the row starting at 4, giving i = 1 and j = 3.
  auto it = std::upper_bound(rowStart_.begin(), rowStart_.end(), static_cast<std::uint64_t>(k));
  i = static_cast<std::uint32_t>((it - rowStart_.begin()) - 1);
  j = static_cast<std::uint32_t>(k - rowStart_[i] + i + 1);
}

PairRecord pairRecord(const SampleTable& samples, std::uint32_t i, std::uint32_t j, int diff1Col,
                      int diff2Col) {
  PairRecord r;
  r.i = i;
  r.j = j;
  const SampleRecord& a = samples[i];
  const SampleRecord& b = samples[j];
  const PairGeometry g = pairGeometry(a[kX], a[kY], b[kX], b[kY]);
  r.distance = g.distance;
  r.azimuth = g.azimuth;
  r.diff1 = b[static_cast<std::size_t>(diff1Col)] - a[static_cast<std::size_t>(diff1Col)];
  r.diff2 = b[static_cast<std::size_t>(diff2Col)] - a[static_cast<std::size_t>(diff2Col)];
  return r;
}

// Recomputes the geometry from the samples, because the stored arrays are in bucket order and slot
// k need not hold pair k.
PairRecord PairTable::at(std::size_t k, const SampleTable& samples) const {
  std::uint32_t i = 0, j = 0;
  indexOf(static_cast<std::uint32_t>(k), i, j);
  return pairRecord(samples, i, j, diff1Col_, diff2Col_);
}

LagValue PairTable::evaluate(const LagQuery& q, const SampleTable& samples) const {
  const LagWindow w(q);
  const auto col = static_cast<std::size_t>(q.lcol == 3 ? diff2Col_ : diff1Col_);
  LagSums sums(q.maxPairs);

  // Buckets the distance window can reach; none when the window is empty or not a number.
  int firstBucket = 0, lastBucket = -1;
  // Comparisons with NaN are false, so a NaN bound leaves the bucket range empty.
  if (w.lo <= w.hi && w.hi >= 0) {
    auto bucketOf = [&](double d) {
      const double s = d * bucketScale_;
      if (!(s < buckets_)) return buckets_ - 1;
      return s > 0 ? static_cast<int>(s) : 0;
    };
    firstBucket = bucketOf(std::max(w.lo, 0.0));
    lastBucket = bucketOf(w.hi);
  }
  // A cap of 0, which is kEveryPair, also returns an empty value here.
  if (lastBucket < firstBucket || count_ == 0 || q.maxPairs < 1) return {};

  struct Hit {
    std::uint32_t key;
    double distance;
  };
  std::vector<Hit> hits;
  const std::size_t blocks = (count_ + blockSize_ - 1) / blockSize_;
  const auto stride = static_cast<std::size_t>(buckets_ + 2);
  // Blocks follow table order, so stopping at a full sum keeps exactly the first qualifying pairs.
  for (std::size_t b = 0; b < blocks && !sums.full(); ++b) {
    const std::uint32_t* offsets = &bucketStart_[b * stride];
    const std::uint32_t from = offsets[firstBucket];
    // Adjacent buckets are contiguous, so one range covers them all. The end buckets can also hold
    // distances outside the window, hence the exact test on each pair.
    const std::uint32_t to = offsets[lastBucket + 1];
    hits.clear();
    for (std::uint32_t p = from; p < to; ++p)
      if (w.accepts(dist_[p], azim_[p])) hits.push_back({key_[p], dist_[p]});
    if (hits.empty()) continue;
    // Within a block the buckets are separate runs; restore table order before summing.
    if (firstBucket != lastBucket)
      std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& c) { return a.key < c.key; });
    for (const Hit& hit : hits) {
      std::uint32_t i = 0, j = 0;
      indexOf(hit.key, i, j);
      // The break leaves only this block; the outer loop then ends on full().
      if (sums.add(hit.distance, samples[j][col] - samples[i][col])) break;
    }
  }
  return sums.value();
}

}  // namespace tarvolin
