/*
 * Simulates realisations of an attribute on a grid by sequential simple kriging of its normal
 * scores. A setup built once from samples, model and grid is shared by the workers. Each
 * realisation visits the free nodes in random order, kriges a node from nearby samples and nodes
 * already known, draws its value and uses it as data for later nodes. Realisations run in batches
 * of threads, and the calling thread hands them to the sink in order of their numbers. A separate
 * summary accumulates mean, variance and exceedance counts from the realisations added to it.
 */
#include "estimate/simulation.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "kriging/system.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/numfmt.h"

namespace tarvolin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Nodes between two looks at the stop flag and two counts of the progress.
constexpr std::size_t kProgressBlock = 1024;
// A neighbour whose pivot falls below this share of the sill repeats nearer ones.
constexpr double kPivotShare = 1e-10;

// A model file that records a trend (universal kriging) cannot be simulated by simple kriging of
// stationary scores.
void refuseTrend(const FittedModel& model, const std::string& modelPath) {
  if (model.trend != TrendKind::None)
    throw SettingsError(
        fmt::format("The model in {} has a {} trend: the simulation needs a model "
                    "without one (fit and save it without a trend)",
                    modelPath, trendDisplayName(model.trend)));
}

// The random numbers of one realisation, written out so that they are the same with every
// standard library (see simulation.h).
class Draws {
 public:
  // The stream depends on the seed and the realisation's number alone, so neither the worker nor
  // the batch that runs it changes the result.
  Draws(std::uint32_t seed, std::int64_t number) : rng_(seedOf(seed, number)) {}

  // The top 53 bits fit a double exactly, so the result lies in [0, 1) and never rounds up to 1.
  double uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  // Uniform on 0 .. n - 1, n >= 1.
  std::uint64_t below(std::uint64_t n) {
    // Values below the threshold are drawn again, which leaves a multiple of n values and so no
    // bias in x % n. For n = 3 the threshold is 1 and just x = 0 is refused; for a power of two it
    // is 0.
    const std::uint64_t threshold = (std::uint64_t{0} - n) % n;  // 2^64 mod n
    for (;;) {
      const std::uint64_t x = rng_();
      if (x >= threshold) return x % n;
    }
  }

  template <class T>
  void shuffle(std::vector<T>& a) {
    // Fisher-Yates from the end: place k - 1 receives one of the first k entries. A list of one
    // entry or none uses no random number.
    for (std::size_t k = a.size(); k > 1; --k) {
      const auto j = static_cast<std::size_t>(below(k));
      std::swap(a[k - 1], a[j]);
    }
  }

  double normal() {
    // The polar method yields two normal numbers at a time; the second waits here for the next
    // call.
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    double u = 0, v = 0, s = 0;
    do {
      u = 2.0 * uniform() - 1.0;
      v = 2.0 * uniform() - 1.0;
      // Points outside the unit circle are drawn again, and so is s = 0, for which the logarithm
      // and the division below have no finite value.
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * f;
    hasSpare_ = true;
    return u * f;
  }

 private:
  static std::mt19937_64 seedOf(std::uint32_t seed, std::int64_t number) {
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(number)};
    return std::mt19937_64(seq);
  }
  std::mt19937_64 rng_;
  bool hasSpare_ = false;
  double spare_ = 0;
};

// A node offset of the search template, with its covariance to the centre.
struct Offset {
  // A positive dr goes down the grid, towards smaller y, as rows count from the largest y.
  int dr = 0, dc = 0;
  double distance = 0, covariance = 0;
};

// A neighbour of a node: a conditioning sample (index into the beside samples) or a node.
struct Neighbour {
  double distance = 0;
  bool sample = false;
  std::size_t index = 0;  // sample index, or node index
  double covariance = 0;  // to the target
  int row = 0, col = 0;   // a node's
};

// Everything that does not change between realisations.
struct Setup {
  kriging_detail::Model model;
  AttributeTransform transform;
  std::size_t rows = 0, cols = 0;
  double resx = 1, resy = 1;
  NodeMask inside;
  std::vector<double> fixedScore;                // per node: the assigned sample's score, NaN when none
  std::vector<std::vector<std::size_t>> levels;  // the nodes to simulate, per level coarse first
  // Conditioning samples at their own places: frame positions and scores, in file order.
  std::vector<double> su, sv, sz;
  // Buckets over them in the frame: a grid of cells `cell` wide from (bu0, bv0), each holding its
  // samples in file order.
  double bu0 = 0, bv0 = 0, cell = 1;
  std::size_t bcols = 0, brows = 0;
  std::vector<std::vector<std::size_t>> buckets;
  double radius = 0;
  std::vector<Offset> offsets;  // sorted by (distance, dr, dc)
  // Covariances between nodes by offset (dr, dc) with |dr| <= tr, |dc| <= tc; empty when too large.
  int tr = 0, tc = 0;
  // Stored row by row at (dr + tr) * (2 tc + 1) + dc + tc. With tr = 1 and tc = 2 the zero offset
  // is entry 1 * 5 + 2 = 7, the middle of 15.
  std::vector<double> offsetCov;
  std::size_t neighbours = 32;

  std::pair<double, double> nodeFrame(std::size_t k) const { return model.frame(xs[k % cols], ys[k / cols]); }
  std::vector<double> xs, ys;

  double covarianceOfOffset(int dr, int dc) const {
    if (dr == 0 && dc == 0) return model.sill;
    if (!offsetCov.empty() && std::abs(dr) <= tr && std::abs(dc) <= tc)
      return offsetCov[static_cast<std::size_t>(dr + tr) * static_cast<std::size_t>(2 * tc + 1) +
                       static_cast<std::size_t>(dc + tc)];
    return model.covariance(frameDistanceOfOffset(dr, dc));
  }
  // The distance in the model's frame: the offset is rotated and its second coordinate scaled.
  // With cosT 1, sinT 0, scaling 2 and resy 10, three rows down give dy = -30 and a second
  // coordinate of -60.
  double frameDistanceOfOffset(int dr, int dc) const {
    const double dx = dc * resx, dy = -dr * resy;
    if (model.isotropic) return kriging_detail::frameDistance(dx, dy);
    return kriging_detail::frameDistance(dx * model.cosT + dy * model.sinT,
                                         model.scaling * (-dx * model.sinT + dy * model.cosT));
  }
};

// The longest range among the nested structures sets the search radius, so that no structure is
// cut short by a smaller one.
double largestRange(const FittedModel& m) {
  double r = m.range;
  for (const Structure& s : m.further) r = std::max(r, s.range);
  return r;
}

// The order of the steps matters: the model is built from the scores, the samples on nodes must be
// known before the path leaves those nodes out, and the radius comes before the template, the
// table and the buckets that are sized by it.
Setup prepare(const PointSet& samples, const FittedModel& fitted, Anisotropy a, const GridGeometry& g,
              const KrigingNodes& nodes, const SimulationOptions& o) {
  Setup s;
  s.transform = AttributeTransform::build(TransformKind::NormalScore, samples.z, [&](std::size_t i) {
    return samples.path.empty() || i >= samples.lines.size()
               ? fmt::format("sample {}", i + 1)
               : fmt::format("{}: line {}", samples.path, samples.lines[i]);
  });
  // The copy holds scores in z at unchanged places, so the kriging works on the normal-score scale
  // throughout.
  PointSet scores = samples;
  for (double& z : scores.z) z = s.transform.forward(z);
  s.model = kriging_detail::validatedModel(krigingConfig(scores, fitted, a));
  s.rows = nodes.ys.size();
  s.cols = nodes.xs.size();
  s.xs = nodes.xs;
  s.ys = nodes.ys;
  s.resx = g.resx;
  s.resy = g.resy;
  s.neighbours = static_cast<std::size_t>(o.neighbours);
  const std::size_t n = s.rows * s.cols;
  if (!nodes.inside.empty() && nodes.inside.size() != n)
    throw Error("The mask does not match the grid's nodes");
  s.inside = nodes.inside;
  const auto in = [&](std::size_t k) { return s.inside.empty() || s.inside[k] != 0; };
  // This asks for 48 bytes per node before the arrays are allocated: 48 million bytes for a grid
  // of 1000 by 1000.
  requireMemory(n * (sizeof(double) * 4 + 16), "The simulation's grid");

  // Samples on nodes: the nearest keeps the node (the first in file order among equals).
  s.fixedScore.assign(n, kNaN);
  std::vector<double> holderDistance(n, std::numeric_limits<double>::infinity());
  std::vector<std::size_t> holder(n, samples.size());
  std::vector<bool> onNode(samples.size(), false);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The column and row of the nearest node. With the first node at x = 0 and resx 10, x = 24
    // gives column 2 and an offset dx of 4, within the half cell of 5.
    const double fc = std::round((samples.x[i] - nodes.xs.front()) / g.resx),
                 fr = std::round((nodes.ys.front() - samples.y[i]) / g.resy);
    // Tested as doubles before the conversion to an index, because converting a negative, huge or
    // NaN value is undefined; the negation also turns NaN away.
    if (!(fc >= 0 && fc < static_cast<double>(s.cols) && fr >= 0 && fr < static_cast<double>(s.rows)))
      continue;
    const auto c = static_cast<std::size_t>(fc), r = static_cast<std::size_t>(fr);
    const double dx = samples.x[i] - nodes.xs[c], dy = samples.y[i] - nodes.ys[r];
    if (std::abs(dx) > g.resx / 2 || std::abs(dy) > g.resy / 2) continue;
    const std::size_t k = r * s.cols + c;
    // A sample in the cell of a masked node is not lost: it stays off the nodes and conditions the
    // simulation from its own place.
    if (!in(k)) continue;
    // Set even when a nearer sample holds the node. The sample that loses is then neither on a
    // node nor beside one, and is counted as unused.
    onNode[i] = true;
    const double d = std::hypot(dx, dy);
    if (d < holderDistance[k]) {
      holderDistance[k] = d;
      holder[k] = i;
    }
  }
  for (std::size_t k = 0; k < n; ++k)
    if (holder[k] < samples.size()) s.fixedScore[k] = scores.z[holder[k]];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (onNode[i]) continue;
    const auto [u, v] = s.model.frame(samples.x[i], samples.y[i]);
    s.su.push_back(u);
    s.sv.push_back(v);
    s.sz.push_back(scores.z[i]);
  }

  // The search radius and the template of node offsets within it.
  s.radius = largestRange(fitted);
  // A factor below 1 widens the box of candidate offsets, and the distance test below decides
  // which of them stay. Radius 100, resolution 10 and factor 0.5 give a reach of 20 nodes.
  const double shrink = std::min(1.0, a.factor);
  const auto bound = [&](double res, std::size_t count) {
    const double b = std::floor(s.radius / (shrink * res));
    // No two nodes are more than count - 1 steps apart. The minimum is taken in doubles, so a huge
    // reach cannot overflow the int.
    return static_cast<int>(std::min<double>(b, static_cast<double>(count) - 1));
  };
  const int br = bound(g.resy, s.rows), bc = bound(g.resx, s.cols);
  const double candidates = (2.0 * br + 1) * (2.0 * bc + 1);
  requireMemory(static_cast<std::size_t>(candidates) * sizeof(Offset), "The simulation's search template");
  for (int dr = -br; dr <= br; ++dr)
    for (int dc = -bc; dc <= bc; ++dc) {
      if (dr == 0 && dc == 0) continue;
      const double d = s.frameDistanceOfOffset(dr, dc);
      if (d <= s.radius) s.offsets.push_back({dr, dc, d, s.model.covariance(d)});
    }
  // Nearest first lets krige stop at its K-th known node. The ties on dr and dc make the order
  // complete, so it does not depend on how std::sort treats equal distances.
  std::sort(s.offsets.begin(), s.offsets.end(), [](const Offset& p, const Offset& q) {
    if (p.distance != q.distance) return p.distance < q.distance;
    if (p.dr != q.dr) return p.dr < q.dr;
    return p.dc < q.dc;
  });
  // Two neighbours of a node are at most twice the template's reach apart.
  s.tr = static_cast<int>(std::min<long long>(2LL * br, static_cast<long long>(s.rows) - 1));
  s.tc = static_cast<int>(std::min<long long>(2LL * bc, static_cast<long long>(s.cols) - 1));
  const double table = (2.0 * s.tr + 1) * (2.0 * s.tc + 1);
  // Up to 16 million entries, 128 million bytes, are tabulated; a reach of 100 each way needs 201
  // * 201 = 40401. Above that the table stays empty and covarianceOfOffset computes each value.
  if (table <= 16e6) {
    s.offsetCov.resize(static_cast<std::size_t>(table));
    std::size_t k = 0;
    for (int dr = -s.tr; dr <= s.tr; ++dr)
      for (int dc = -s.tc; dc <= s.tc; ++dc)
        s.offsetCov[k++] =
            dr == 0 && dc == 0 ? s.model.sill : s.model.covariance(s.frameDistanceOfOffset(dr, dc));
  }

  // Buckets over the conditioning samples.
  if (!s.su.empty()) {
    const auto [u0, u1] = std::minmax_element(s.su.begin(), s.su.end());
    const auto [v0, v1] = std::minmax_element(s.sv.begin(), s.sv.end());
    s.bu0 = *u0;
    s.bv0 = *v0;
    const double extent = std::max(*u1 - *u0, *v1 - *v0);
    // Cells at least a radius wide mean that a search touches at most three per axis, and extent /
    // 1024 limits the buckets to 1025 per axis. The tiny last bound avoids a division by zero when
    // radius and extent are both 0.
    s.cell = std::max({s.radius, extent / 1024.0, 1e-300});
    s.bcols = static_cast<std::size_t>((*u1 - *u0) / s.cell) + 1;
    s.brows = static_cast<std::size_t>((*v1 - *v0) / s.cell) + 1;
    s.buckets.resize(s.bcols * s.brows);
    for (std::size_t i = 0; i < s.su.size(); ++i) {
      const auto bcI = std::min(s.bcols - 1, static_cast<std::size_t>((s.su[i] - s.bu0) / s.cell));
      const auto brI = std::min(s.brows - 1, static_cast<std::size_t>((s.sv[i] - s.bv0) / s.cell));
      s.buckets[brI * s.bcols + bcI].push_back(i);
    }
  }

  // The path's levels: nodes whose row and column are multiples of the level's spacing.
  std::size_t spacing = 1;
  // The spacing doubles while it stays within a quarter of the radius, up to 16. With radius 100
  // and resolution 5 it reaches 4, since 20 <= 25 but 40 > 25, and the levels are 4, 2 and 1.
  if (o.multipleGrid)
    while (spacing < 16 && static_cast<double>(spacing * 2) * std::max(g.resx, g.resy) <= s.radius / 4)
      spacing *= 2;
  std::vector<std::size_t> levelOf(n, 0);
  for (std::size_t sp = spacing, level = 0; sp >= 1; sp /= 2, ++level) {
    s.levels.emplace_back();
    for (std::size_t k = 0; k < n; ++k) {
      // Masked nodes, nodes that hold a sample and nodes placed in a coarser level are passed
      // over, so each free node is on the path once.
      if (!in(k) || !std::isnan(s.fixedScore[k]) || levelOf[k] == 1) continue;
      if ((k / s.cols) % sp == 0 && (k % s.cols) % sp == 0) {
        s.levels.back().push_back(k);
        levelOf[k] = 1;
      }
    }
    if (sp == 1) break;
  }
  return s;
}

// One realisation's work space.
class Realisation {
 public:
  explicit Realisation(const Setup& s) : s_(s) {
    // The buffers are sized for K neighbours once and reused at every node; krige cuts its list to
    // K before it fills them.
    const std::size_t k = s.neighbours;
    columns_.resize(k * k);
    inverse_.resize(k);
    y_.resize(k);
    t_.resize(k);
    row_.resize(k);
    kept_.reserve(k);
    found_.reserve(2 * k);
    samplesFound_.reserve(64);
    merged_.reserve(k);
  }

  // Simulates realisation `number` into `values`; counts nodes done in `done` every block and
  // stops (returning false) when `stop` is set.
  bool run(std::uint32_t seed, std::int64_t number, bool scores, std::vector<double>& values,
           std::atomic<long long>& done, const std::atomic<bool>& stop) {
    const std::size_t n = s_.rows * s_.cols;
    values.assign(n, kNaN);
    known_.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k)
      if (!std::isnan(s_.fixedScore[k])) {
        values[k] = s_.fixedScore[k];
        known_[k] = 1;
      }
    Draws draws(seed, number);
    // A copy, because the setup is shared between threads. Each level is shuffled by itself, so
    // the coarse nodes still come first.
    std::vector<std::vector<std::size_t>> path = s_.levels;
    for (auto& level : path) draws.shuffle(level);
    std::size_t sinceReport = 0;
    for (const auto& level : path)
      for (const std::size_t k : level) {
        const auto [est, var] = krige(k, values);
        // The drawn value, not the estimate, is stored and marked as known, so later nodes are
        // conditioned on it and the realisation keeps the model's spatial variation.
        values[k] = est + std::sqrt(var) * draws.normal();
        known_[k] = 1;
        if (++sinceReport == kProgressBlock) {
          done.fetch_add(static_cast<long long>(sinceReport));
          sinceReport = 0;
          // A stopped run leaves values half filled and still on the score scale.
          if (stop.load(std::memory_order_relaxed)) return false;
        }
      }
    done.fetch_add(static_cast<long long>(sinceReport));
    // Transformed back after the whole path, because krige reads the scores in values until the
    // last node. Masked nodes stay NaN.
    if (!scores)
      for (std::size_t k = 0; k < n; ++k)
        if (!std::isnan(values[k])) values[k] = s_.transform.backward(values[k]);
    return true;
  }

 private:
  // Simple kriging with mean 0 at node k from its neighbours: (estimate, variance).
  std::pair<double, double> krige(std::size_t k, const std::vector<double>& values) {
    const std::size_t K = s_.neighbours;
    const int r = static_cast<int>(k / s_.cols), c = static_cast<int>(k % s_.cols);
    const int rows = static_cast<int>(s_.rows), cols = static_cast<int>(s_.cols);
    // The K nearest known nodes, in template order.
    found_.clear();
    // The offsets run from near to far, so the first K known nodes are the nearest ones and the
    // loop can end there.
    for (const Offset& o : s_.offsets) {
      const int rr = r + o.dr, cc = c + o.dc;
      if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
      const std::size_t kk = static_cast<std::size_t>(rr) * s_.cols + static_cast<std::size_t>(cc);
      if (!known_[kk]) continue;
      found_.push_back({o.distance, false, kk, o.covariance, rr, cc});
      if (found_.size() == K) break;
    }
    // The K nearest conditioning samples within the radius.
    samplesFound_.clear();
    std::pair<double, double> target{0, 0};
    if (!s_.su.empty()) {
      target = s_.nodeFrame(k);
      const auto [u, v] = target;
      // The cell is clamped to -1 .. count before the conversion, which keeps far targets within
      // range. Both ends lie outside the buckets, so a target far to the left gets c1 = -1 and the
      // loop over columns does not run.
      const auto cellOf = [&](double p, double p0, std::size_t count) {
        const double f = std::floor((p - p0) / s_.cell);
        return static_cast<long long>(std::clamp(f, -1.0, static_cast<double>(count)));
      };
      const long long c0 = cellOf(u - s_.radius, s_.bu0, s_.bcols),
                      c1 = cellOf(u + s_.radius, s_.bu0, s_.bcols);
      const long long r0 = cellOf(v - s_.radius, s_.bv0, s_.brows),
                      r1 = cellOf(v + s_.radius, s_.bv0, s_.brows);
      for (long long br = std::max(0LL, r0);
           br <= std::min<long long>(r1, static_cast<long long>(s_.brows) - 1); ++br)
        for (long long bc = std::max(0LL, c0);
             bc <= std::min<long long>(c1, static_cast<long long>(s_.bcols) - 1); ++bc)
          for (const std::size_t i :
               s_.buckets[static_cast<std::size_t>(br) * s_.bcols + static_cast<std::size_t>(bc)]) {
            const double d = kriging_detail::frameDistance(s_.su[i] - u, s_.sv[i] - v);
            if (d <= s_.radius) samplesFound_.push_back({d, true, i, s_.model.covariance(d)});
          }
      // The buckets are visited cell by cell, so the samples are sorted before the cut to K; the
      // index settles equal distances in file order.
      std::sort(samplesFound_.begin(), samplesFound_.end(), [](const Neighbour& p, const Neighbour& q) {
        return p.distance != q.distance ? p.distance < q.distance : p.index < q.index;
      });
      if (samplesFound_.size() > K) samplesFound_.resize(K);
      if (!samplesFound_.empty()) {
        // Merge: by distance, samples first among equals.
        std::vector<Neighbour>& merged = merged_;
        merged.clear();
        std::size_t a = 0, b = 0;
        while (merged.size() < K && (a < samplesFound_.size() || b < found_.size())) {
          if (b == found_.size() ||
              (a < samplesFound_.size() && samplesFound_[a].distance <= found_[b].distance))
            merged.push_back(samplesFound_[a++]);
          else
            merged.push_back(found_[b++]);
        }
        // Swapping keeps the memory of both lists for the next node. From here on found_ must not
        // change, as kept_ points into it.
        found_.swap(merged);
      }
    }
    // The Cholesky factor L row by row, leaving out neighbours that repeat nearer ones; y = L^-1 c,
    // t = L^-1 z, so that the estimate is y.t and the variance sill - y.y.
    const double sill = s_.model.sill, tiny = kPivotShare * sill;
    kept_.clear();
    double estimate = 0, reduction = 0;
    for (const Neighbour& nb : found_) {
      const std::size_t m = kept_.size();
      // Covariances with the kept neighbours.
      if (!nb.sample && !s_.offsetCov.empty()) {
        // Two nodes within the template's reach of the target: the table holds their offset.
        const std::size_t width = static_cast<std::size_t>(2 * s_.tc + 1);
        for (std::size_t j = 0; j < m; ++j) {
          const Neighbour& q = *kept_[j];
          row_[j] = q.sample ? covariance(nb, q)
                             : s_.offsetCov[static_cast<std::size_t>(q.row - nb.row + s_.tr) * width +
                                            static_cast<std::size_t>(q.col - nb.col + s_.tc)];
        }
      } else {
        for (std::size_t j = 0; j < m; ++j) row_[j] = covariance(nb, *kept_[j]);
      }
      // Forward substitution l = L^-1 row, column by column of L (each column's update runs over
      // contiguous memory; every entry still subtracts its terms in the order of the columns).
      double pivot = sill;
      double* const row = row_.data();
      for (std::size_t j = 0; j < m; ++j) {
        const double v = row[j] * inverse_[j];
        row[j] = v;
        pivot -= v * v;
        const double* const column = &columns_[j * K];
        for (std::size_t q = j + 1; q < m; ++q) row[q] -= column[q] * v;
      }
      // A neighbour left out here is not replaced by a farther one, so fewer than K may be used.
      // The negation also skips a NaN pivot. L, y and t are not touched before this test.
      if (!(pivot > tiny)) continue;
      const double d = std::sqrt(pivot);
      double yc = nb.covariance, tz = nb.sample ? s_.sz[nb.index] : values[nb.index];
      for (std::size_t j = 0; j < m; ++j) {
        columns_[j * K + m] = row[j];
        yc -= row[j] * y_[j];
        tz -= row[j] * t_[j];
      }
      inverse_[m] = 1.0 / d;
      y_[m] = yc / d;
      t_[m] = tz / d;
      // With sill 1, a single neighbour of covariance 0.8 and score 2 gives y = 0.8 and t = 2,
      // hence the estimate 1.6 and the variance 0.36. Without neighbours the result is 0 and the
      // full sill.
      estimate += y_[m] * t_[m];
      reduction += y_[m] * y_[m];
      kept_.push_back(&nb);
    }
    // Rounding can push the reduction slightly above the sill; the bound keeps the square root in
    // run real.
    return {estimate, std::max(0.0, sill - reduction)};
  }

  double covariance(const Neighbour& p, const Neighbour& q) const {
    if (!p.sample && !q.sample) {
      // Two nodes go by their offset, which gives the same value as the table that krige reads
      // directly; a pair with a sample needs the frame positions.
      return s_.covarianceOfOffset(q.row - p.row, q.col - p.col);
    }
    const auto place = [&](const Neighbour& x) {
      return x.sample ? std::pair<double, double>{s_.su[x.index], s_.sv[x.index]} : s_.nodeFrame(x.index);
    };
    const auto [pu, pv] = place(p);
    const auto [qu, qv] = place(q);
    return s_.model.covariance(kriging_detail::frameDistance(pu - qu, pv - qv));
  }

  // Read by several threads at once without a lock, so it must not change while a realisation
  // runs, and it must outlive this object.
  const Setup& s_;
  std::vector<unsigned char> known_;
  std::vector<double> columns_, inverse_, y_, t_, row_;  // columns_: L by columns
  std::vector<const Neighbour*> kept_;
  std::vector<Neighbour> found_, samplesFound_, merged_;
};

unsigned workerCount(const SimulationOptions& o) {
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1. A
  // count set in the options is taken without the upper bound.
  const unsigned available =
      o.threads > 0 ? o.threads
                    : std::clamp(std::thread::hardware_concurrency(), 1u, kriging_detail::kMaxWorkers);
  return static_cast<unsigned>(std::min<std::int64_t>(available, o.realisations));
}

}  // namespace

std::string simulationExceedanceFileName(double c) { return fmt::format("grid_sim_prob_{}.grx", c); }

std::string realisationDescription(std::int64_t number) { return fmt::format("realisation {}", number); }

void checkSimulationModel(const FittedModel& model, const std::string& modelPath) {
  // An empty path stands for the default model file name, used in the messages alone.
  const std::string file = modelPath.empty() ? std::string(kModelFileName) : modelPath;
  if (isIndicatorType(model.type))
    throw SettingsError(
        fmt::format("The model in {} is of the type {}: the simulation needs a model of the attribute "
                    "fitted on its normal scores",
                    file, model.type));
  if (model.transform != TransformKind::NormalScore)
    throw SettingsError(fmt::format(
        "The model in {} was fitted with the transform {}: the simulation needs a model fitted on "
        "normal scores (its Attribute Transform line saying Normal Score); fit and save the model with "
        "the Normal Score transform",
        file, transformDisplayName(model.transform)));
  refuseTrend(model, file);
}

SimulationInfo simulateRealisations(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                    const GridGeometry& g, const KrigingNodes& nodes,
                                    const SimulationOptions& o, const RealisationSink& sink,
                                    const ProgressFn& progress, const std::string& modelPath) {
  checkSimulationModel(model, modelPath);
  if (o.realisations < 1) throw SettingsError("The number of realisations must be 1 or more");
  if (o.first < 1) throw SettingsError("The first realisation's number must be 1 or more");
  // The last number, first + realisations - 1, must fit the 32 bits that the seeding keeps of it,
  // or two realisations could share a stream. Ten realisations can start at 4294967286 at the
  // latest.
  if (o.first > std::numeric_limits<std::uint32_t>::max() - o.realisations + 1)
    throw SettingsError(
        fmt::format("Realisations are numbered up to {}", std::numeric_limits<std::uint32_t>::max()));
  if (o.neighbours < 1) throw SettingsError("The number of neighbours must be 1 or more");
  // The factor takes K * K doubles per worker, which is 128 MiB at this limit.
  if (o.neighbours > 4096) throw SettingsError("The simulation takes at most 4096 neighbours");
  const Setup setup = prepare(samples, model, a, g, nodes, o);
  SimulationInfo info;
  info.simulated = 0;
  for (const auto& l : setup.levels) info.simulated += l.size();
  // This counts the nodes that hold a sample, so what remains in unused below are samples whose
  // node went to another one.
  for (double v : setup.fixedScore) info.onNodes += std::isnan(v) ? 0 : 1;
  info.beside = setup.su.size();
  info.unused = samples.size() - info.beside - info.onNodes;

  const unsigned workers = workerCount(o);
  const std::size_t n = setup.rows * setup.cols;
  // Each worker needs 9 bytes per node, a value and a known flag: 72 million bytes for 8 workers
  // and a million nodes.
  requireMemory(static_cast<std::size_t>(workers) * n * (sizeof(double) + 1),
                "The simulation's realisations");
  std::vector<std::vector<double>> values(workers);
  std::vector<Realisation> spaces;
  spaces.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) spaces.emplace_back(setup);
  std::atomic<long long> done{0};
  std::atomic<bool> stop{false};
  const long long total = static_cast<long long>(info.simulated) * o.realisations;
  if (progress) progress(0, total);

  // Ten realisations on four workers run as batches of 4, 4 and 2. The value buffers are filled
  // again by the next batch, so a sink that needs the values later must copy them.
  for (std::int64_t batch = 0; batch < o.realisations; batch += workers) {
    const auto count = static_cast<unsigned>(std::min<std::int64_t>(workers, o.realisations - batch));
    std::vector<std::exception_ptr> failures(count);
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = count;
    const auto work = [&](unsigned w) {
      try {
        spaces[w].run(o.seed, o.first + batch + w, o.scores, values[w], done, stop);
      } catch (...) {
        // An exception that left a thread would end the program, so it is kept for the calling
        // thread, and the stop flag ends the other workers at their next look.
        failures[w] = std::current_exception();
        stop = true;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      --running;
      finished.notify_one();
    };
    std::vector<std::thread> threads;
    std::exception_ptr stopped;
    try {
      for (unsigned w = 1; w < count; ++w) threads.emplace_back(work, w);
    } catch (...) {
      // Threads already started must still be joined, so the failure is kept until after the
      // joins.
      stop = true;
      stopped = std::current_exception();
    }
    // Without a progress function the calling thread does the first realisation itself; with one
    // it stays free to report and gives that work to another thread.
    if (!stopped && !progress) {
      work(0);
    } else if (!stopped) {
      std::thread first(work, 0);
      threads.push_back(std::move(first));
      std::unique_lock<std::mutex> lock(mutex);
      while (running > 0) {
        finished.wait_for(lock, std::chrono::milliseconds(100));
        // The lock is released during the callback so that finishing workers are not held up by
        // it.
        lock.unlock();
        try {
          if (!stop) progress(done.load(), total);
        } catch (...) {
          // A progress function cancels the simulation by throwing; its exception is passed on
          // once the workers have ended.
          stop = true;
          stopped = std::current_exception();
        }
        lock.lock();
      }
    }
    for (std::thread& t : threads) t.join();
    if (stopped) std::rethrow_exception(stopped);
    // The result of run can be ignored: the stop flag is set together with a stored exception, so
    // one of these rethrows comes before an unfinished realisation could reach the sink.
    for (const std::exception_ptr& f : failures)
      if (f) std::rethrow_exception(f);
    for (unsigned w = 0; w < count; ++w) sink(o.first + batch + w, values[w]);
  }
  if (progress) progress(total, total);
  return info;
}

SimulationRun computeSimulation(const PredictionSettings& s, const FittedModel& model,
                                const SimulationOptions& options, const RealisationSink& sink,
                                const ProgressFn& progress, const std::string& modelPath) {
  // Repeated in simulateRealisations, but here it refuses an unsuitable model before the sample
  // and mask files are read.
  checkSimulationModel(model, modelPath);
  SimulationRun run;
  LocatedPoints samples = readLocatedPoints(s.samplePath, s.sampleOptions);
  run.samples = std::move(samples.points);
  run.crsWkt = std::move(samples.crsWkt);
  run.geometry = gridGeometry(s.grid, 6 * sizeof(double));
  run.nodes = krigingNodes(run.geometry);
  if (!s.maskPath.empty())
    run.nodes.inside =
        nodeMask(readMask(s.maskPath, s.maskLayer, run.crsWkt), run.nodes.xs, run.nodes.ys, s.maskPath);
  run.info = simulateRealisations(run.samples, model, anisotropyFromEntries(s.factor, s.azimuth),
                                  run.geometry, run.nodes, options, sink, progress, modelPath);
  return run;
}

// The count array is sized from the member because the parameter has been moved from; thresholds_
// must therefore be declared before above_ in the class.
SimulationSummary::SimulationSummary(std::size_t rows, std::size_t cols, std::vector<double> thresholds)
    : rows_(rows),
      cols_(cols),
      thresholds_(std::move(thresholds)),
      mean_(rows * cols, 0.0),
      squares_(rows * cols, 0.0),
      above_(thresholds_.size() * rows * cols, 0) {}

void SimulationSummary::add(const std::vector<double>& values) {
  const std::size_t n = rows_ * cols_;
  if (values.size() != n) throw Error("A realisation does not match the summary's grid");
  ++count_;
  const double k = static_cast<double>(count_);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = values[i], before = mean_[i];
    // The running mean and sum of squares need no stored realisations. Values 2 and 4 give the
    // means 2 and 3 and the squares 0 and 2 * 1 = 2, so the variance is 2 / 2 = 1.
    const double after = before + (x - before) / k;
    mean_[i] = after;
    squares_[i] += (x - before) * (x - after);
  }
  for (std::size_t t = 0; t < thresholds_.size(); ++t) {
    // The counts lie in one block of n nodes per threshold. A node that once had NaN stays at -1,
    // whatever later realisations hold; a value equal to the threshold does not count as above it.
    std::int64_t* above = &above_[t * n];
    const double c = thresholds_[t];
    for (std::size_t i = 0; i < n; ++i)
      if (std::isnan(values[i]))
        above[i] = -1;  // stays without a value
      else if (values[i] > c && above[i] >= 0)
        ++above[i];
  }
}

Grid SimulationSummary::mean() const {
  Grid g{rows_, cols_, mean_};
  // Without realisations the stored zeros are no means, so the map is filled with NaN.
  if (count_ == 0) std::fill(g.values.begin(), g.values.end(), kNaN);
  return g;
}

Grid SimulationSummary::variance() const {
  Grid g{rows_, cols_, squares_};
  // Divided by the number of realisations, not by one less, so a single realisation gives 0 rather
  // than a division by zero.
  for (double& v : g.values) v = count_ == 0 ? kNaN : v / static_cast<double>(count_);
  return g;
}

// Takes the position in the constructor's list, not the threshold itself, and it must be below the
// list's length. A count of 30 in 100 realisations gives 0.3.
Grid SimulationSummary::probability(std::size_t threshold) const {
  const std::size_t n = rows_ * cols_;
  Grid g{rows_, cols_, std::vector<double>(n, kNaN)};
  if (count_ == 0) return g;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t a = above_[threshold * n + i];
    if (a >= 0) g.values[i] = static_cast<double>(a) / static_cast<double>(count_);
  }
  return g;
}

}  // namespace tarvolin
