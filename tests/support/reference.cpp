/*
 * Evaluates lag statistics and neighbour searches by direct loops over records or samples. Two of
 * the lag functions feed pairs one at a time to a PlainLag, which filters them, accumulates in
 * plain doubles and stops at the cap, so pair order affects their result. The every-pair walk
 * borrows only PlainLag's window bounds and keeps its own exact sums per query. The inverse
 * distance grid reuses the shared grid routine with the sorted neighbour search plugged in.
 */
#include "support/reference.h"

#include <algorithm>
#include <cmath>

#include "data/exactsum.h"

namespace tarvolin::reference {

std::vector<PairRecord> pairRecords(const PairEvaluator& table, const SampleTable& samples) {
  std::vector<PairRecord> out;
  out.reserve(table.size());
  for (std::size_t k = 0; k < table.size(); ++k) out.push_back(table.at(k, samples));
  return out;
}

namespace {

// The lag's windows written out plainly, and its sums in the order pairs are offered.
struct PlainLag {
  double lo, hi, a1, a2, b1, b2;
  long cap;
  long count = 0;
  double sumDist = 0.0, sumSq = 0.0;

  // The b window is the a window turned by half a circle, so a pair counts whichever end it is
  // measured from. Angle 0 with tolerance 22.5 gives -22.5 to 22.5 and 157.5 to 202.5; angle 135
  // gives 112.5 to 157.5 and -67.5 to -22.5.
  explicit PlainLag(const LagQuery& q)
      : lo(q.h - q.tolerance),
        hi(q.h + q.tolerance),
        a1(q.angle - q.angleTolerance),
        a2(q.angle + q.angleTolerance),
        b1(q.angle < 90 ? q.angle + 180 - q.angleTolerance : q.angle - 180 - q.angleTolerance),
        b2(q.angle < 90 ? q.angle + 180 + q.angleTolerance : q.angle - 180 + q.angleTolerance),
        cap(q.maxPairs) {}
  // The cap counts accepted pairs, not offered ones; kEveryPair switches it off.
  bool full() const { return cap != kEveryPair && count >= cap; }
  // Counts the pair when it qualifies.
  void offer(double distance, double azimuth, double difference) {
    // Both ends of each window are inclusive, and a NaN distance or azimuth fails the comparisons,
    // so such a pair is not counted.
    if (lo <= distance && distance <= hi &&
        ((a1 <= azimuth && azimuth <= a2) || (b1 <= azimuth && azimuth <= b2))) {
      ++count;
      sumDist += distance;
      sumSq += difference * difference;
    }
  }
  // Gamma is half the mean squared difference: a sum of 800 over 100 pairs gives 4. Below
  // kMinPairsForValue only the count is set.
  LagValue value() const {
    LagValue v;
    v.count = count;
    if (count >= kMinPairsForValue) {
      v.meanDistance = sumDist / static_cast<double>(count);
      v.gamma = sumSq / static_cast<double>(count) / 2;
    }
    return v;
  }
};

}  // namespace

LagValue evaluatePlain(const std::vector<PairRecord>& pairs, const LagQuery& q, bool useDiff2) {
  PlainLag lag(q);
  for (const PairRecord& p : pairs) {
    if (lag.full()) break;
    lag.offer(p.distance, p.azimuth, useDiff2 ? p.diff2 : p.diff1);
  }
  return lag.value();
}

LagValue evaluateWalk(const SampleTable& samples, const LagQuery& q, int col) {
  PlainLag lag(q);
  const auto c = static_cast<std::size_t>(col);
  // Both loops test the cap, so the whole walk ends once it is reached.
  for (std::size_t i = 0; i < samples.size() && !lag.full(); ++i)
    for (std::size_t j = i + 1; j < samples.size() && !lag.full(); ++j) {
      const PairGeometry g = pairGeometry(samples[i][kX], samples[i][kY], samples[j][kX], samples[j][kY]);
      lag.offer(g.distance, g.azimuth, samples[j][c] - samples[i][c]);
    }
  return lag.value();
}

std::vector<LagValue> evaluateEveryPairWalk(const SampleTable& samples, const std::vector<LagQuery>& queries,
                                            int col) {
  struct Sums {
    long count = 0;
    ExactSum dist, sq;
  };
  std::vector<Sums> sums(queries.size());
  const auto c = static_cast<std::size_t>(col);
  for (std::size_t i = 0; i < samples.size(); ++i)
    for (std::size_t j = i + 1; j < samples.size(); ++j) {
      const SampleRecord &a = samples[i], &b = samples[j];
      if (!std::isfinite(a[kX]) || !std::isfinite(a[kY]) || !std::isfinite(b[kX]) || !std::isfinite(b[kY]))
        continue;
      // Points (3, 5) and (3, 2) tie on x, so the lower y comes first and the azimuth does not
      // depend on sample order. The difference needs no such swap because it is squared.
      const bool forward = b[kX] > a[kX] || (b[kX] == a[kX] && b[kY] > a[kY]);
      const SampleRecord& from = forward ? a : b;
      const SampleRecord& to = forward ? b : a;
      const PairGeometry g = pairGeometry(from[kX], from[kY], to[kX], to[kY]);
      const double diff = b[c] - a[c];
      for (std::size_t k = 0; k < queries.size(); ++k) {
        const PlainLag w(queries[k]);
        if (w.lo <= g.distance && g.distance <= w.hi &&
            ((w.a1 <= g.azimuth && g.azimuth <= w.a2) || (w.b1 <= g.azimuth && g.azimuth <= w.b2))) {
          ++sums[k].count;
          sums[k].dist.add(g.distance);
          sums[k].sq.add(diff * diff);
        }
      }
    }
  std::vector<LagValue> out;
  for (const Sums& s : sums) out.push_back(lagValue(s.count, s.dist.value(), s.sq.value()));
  return out;
}

void nearestSamplesPlain(const PointSet& samples, double x, double y, std::size_t k, double radius,
                         std::vector<Neighbour>& out) {
  out.clear();
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::isfinite(samples.x[i]) && std::isfinite(samples.y[i]))
      out.push_back({static_cast<std::uint32_t>(i), sampleDistance(samples, i, x, y)});
  // The index settles equal distances, since std::sort alone leaves their order open.
  std::sort(out.begin(), out.end(), [](const Neighbour& a, const Neighbour& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
  });
  // Distances 1, 2 and 5 with k = 2 and radius 1.5 are cut to 1 and 2, then to 1. Trimming from
  // the back relies on the sort above.
  if (out.size() > k) out.resize(k);
  while (!out.empty() && !(out.back().distance <= radius)) out.pop_back();
}

Grid idwGridPlain(const PointSet& samples, const GridGeometry& g, const IdwParams& p) {
  return idwGridWith(samples, g, p,
                     [&](double x, double y, std::size_t k, double r, std::vector<Neighbour>& nb) {
                       nearestSamplesPlain(samples, x, y, k, r, nb);
                     });
}

}  // namespace tarvolin::reference
