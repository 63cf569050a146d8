#include "support/reference.h"

#include <algorithm>
#include <cmath>

namespace tarvolin::reference {

std::vector<PairRecord> pairRecords(const PairEvaluator& table, const SampleTable& samples) {
  std::vector<PairRecord> out;
  out.reserve(table.size());
  for (std::size_t k = 0; k < table.size(); ++k) out.push_back(table.at(k, samples));
  return out;
}

LagValue evaluatePlain(const std::vector<PairRecord>& pairs, const LagQuery& q, bool useDiff2) {
  long count = 0;
  double sumDist = 0.0, sumSq = 0.0;
  const double lo = q.h - q.tolerance, hi = q.h + q.tolerance;
  const double a1 = q.angle - q.angleTolerance, a2 = q.angle + q.angleTolerance;
  const double b1 = q.angle < 90 ? q.angle + 180 - q.angleTolerance : q.angle - 180 - q.angleTolerance;
  const double b2 = q.angle < 90 ? q.angle + 180 + q.angleTolerance : q.angle - 180 + q.angleTolerance;
  for (const PairRecord& p : pairs) {
    if (lo <= p.distance && p.distance <= hi &&
        ((a1 <= p.azimuth && p.azimuth <= a2) || (b1 <= p.azimuth && p.azimuth <= b2))) {
      const double d = useDiff2 ? p.diff2 : p.diff1;
      ++count;
      sumDist += p.distance;
      sumSq += d * d;
      if (count >= kMaxPairsPerLag) break;
    }
  }
  LagValue v;
  v.count = count;
  if (count >= kMinPairsForValue) {
    v.meanDistance = sumDist / static_cast<double>(count);
    v.gamma = sumSq / static_cast<double>(count) / 2;
  }
  return v;
}

LagValue evaluateWalk(const SampleTable& samples, const LagQuery& q, int col) {
  long count = 0;
  double sumDist = 0.0, sumSq = 0.0;
  const double lo = q.h - q.tolerance, hi = q.h + q.tolerance;
  const double a1 = q.angle - q.angleTolerance, a2 = q.angle + q.angleTolerance;
  const double b1 = q.angle < 90 ? q.angle + 180 - q.angleTolerance : q.angle - 180 - q.angleTolerance;
  const double b2 = q.angle < 90 ? q.angle + 180 + q.angleTolerance : q.angle - 180 + q.angleTolerance;
  const auto c = static_cast<std::size_t>(col);
  for (std::size_t i = 0; i < samples.size() && count < kMaxPairsPerLag; ++i)
    for (std::size_t j = i + 1; j < samples.size(); ++j) {
      const PairGeometry g = pairGeometry(samples[i][kX], samples[i][kY], samples[j][kX], samples[j][kY]);
      if (lo <= g.distance && g.distance <= hi &&
          ((a1 <= g.azimuth && g.azimuth <= a2) || (b1 <= g.azimuth && g.azimuth <= b2))) {
        const double d = samples[j][c] - samples[i][c];
        ++count;
        sumDist += g.distance;
        sumSq += d * d;
        if (count >= kMaxPairsPerLag) break;
      }
    }
  LagValue v;
  v.count = count;
  if (count >= kMinPairsForValue) {
    v.meanDistance = sumDist / static_cast<double>(count);
    v.gamma = sumSq / static_cast<double>(count) / 2;
  }
  return v;
}

void nearestSamplesPlain(const PointSet& samples, double x, double y, std::size_t k, double radius,
                         std::vector<Neighbour>& out) {
  out.clear();
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::isfinite(samples.x[i]) && std::isfinite(samples.y[i]))
      out.push_back({static_cast<std::uint32_t>(i), sampleDistance(samples, i, x, y)});
  std::sort(out.begin(), out.end(), [](const Neighbour& a, const Neighbour& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
  });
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
