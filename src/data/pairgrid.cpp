#include "data/pairgrid.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/errors.h"

namespace tarvolin {
namespace {

// The cells to visit are found in floating point; every bound is widened by these so that the
// region holds every j whose computed distance and azimuth the window accepts (their rounding
// is some 1e-15 relative; a square below 1e-300 may vanish).
constexpr double kRelative = 1e-9;
constexpr double kTiny = 1e-150;
constexpr double kAngleSlack = 1e-7;  // degrees

// Cells per indexed sample; grids of clustered samples are refined while the occupied cells
// hold more than kCrowded samples on average, up to kMaxCellsPerSample cells per sample.
constexpr double kCellsPerSample = 1.0;
constexpr double kCrowded = 8.0;
constexpr double kMaxCellsPerSample = 16.0;

constexpr double kRadians = 3.14159265358979323846 / 180.0;

// Cells along an extent of `span` when the other side spans `other`, for about `cells`
// cells in all (one row or column for a side without extent).
int cellsAlong(double span, double other, double cells) {
  if (!(span > 0) || !std::isfinite(span) || !std::isfinite(other)) return 1;
  double k = other > 0 ? std::ceil(std::sqrt(cells * (span / other))) : std::ceil(cells);
  k = std::min({std::max(k, 1.0), std::max(1.0, cells), 1e8});
  return static_cast<int>(k);
}

// Whether [t1, t2] (degrees, t2 - t1 below 360) holds c + 360 k for some whole k.
bool holdsAngle(double t1, double t2, double c) { return c + 360.0 * std::ceil((t1 - c) / 360.0) <= t2; }

}  // namespace

// Where the j of a pair the window accepts can lie, relative to sample i: inside the ring
// loP <= distance <= hiP and inside one of `boxes` boxes (the ring's bounding box, or the
// bounding boxes of the two opposite sectors of the direction window).
struct PairGrid::Region {
  struct Box {
    double dxLo, dxHi, dyLo, dyHi;
  };
  LagWindow w;
  double loP = 0.0, hiP = 0.0;
  std::array<Box, 2> box{};
  int boxes = 1;
  bool everyAzimuth = false;  // the angle windows take every azimuth a pair can have

  explicit Region(const LagQuery& q) : w(q) {
    // A folded azimuth lies in [0, 180] up to its rounding.
    const double first = -kAngleSlack, last = 180 + kAngleSlack;
    everyAzimuth = (w.a1 <= first && w.a2 >= last) || (w.b1 <= first && w.b2 >= last) ||
                   (w.a1 <= first && w.a2 >= w.b1 && w.b2 >= last) ||
                   (w.b1 <= first && w.b2 >= w.a1 && w.a2 >= last);
    hiP = w.hi + kRelative * std::fabs(w.hi) + kTiny;
    loP = w.lo - kRelative * std::fabs(w.lo) - kTiny;
    const double margin = kRelative * hiP + kTiny;
    const double tol = std::max(q.angleTolerance, 0.0) + kAngleSlack;
    if (!(tol < 90) || !(std::fabs(q.angle) < 1e9)) {
      box[0] = {-hiP - margin, hiP + margin, -hiP - margin, hiP + margin};
      return;
    }
    // Azimuths are folded into [0, 180]: a window about `angle` takes the bearings within tol
    // of angle and of angle + 180.
    boxes = 2;
    const double dlo = std::max(loP, 0.0);
    const double centre = std::fmod(q.angle, 360.0);
    for (int k = 0; k < 2; ++k) {
      const double t1 = centre + 180.0 * k - tol, t2 = centre + 180.0 * k + tol;
      const double s1 = std::sin(t1 * kRadians), s2 = std::sin(t2 * kRadians);
      const double c1 = std::cos(t1 * kRadians), c2 = std::cos(t2 * kRadians);
      const double smax = holdsAngle(t1, t2, 90) ? 1.0 : std::max(s1, s2);
      const double smin = holdsAngle(t1, t2, 270) ? -1.0 : std::min(s1, s2);
      const double cmax = holdsAngle(t1, t2, 0) ? 1.0 : std::max(c1, c2);
      const double cmin = holdsAngle(t1, t2, 180) ? -1.0 : std::min(c1, c2);
      box[static_cast<std::size_t>(k)] = {
          std::min(dlo * smin, hiP * smin) - margin, std::max(dlo * smax, hiP * smax) + margin,
          std::min(dlo * cmin, hiP * cmin) - margin, std::max(dlo * cmax, hiP * cmax) + margin};
    }
  }
};

void PairGrid::build(const SampleTable& samples) {
  if (samples.size() >= std::numeric_limits<std::uint32_t>::max())
    throw SettingsError(fmt::format("{} samples are more than the semivariogram can number (at most {})",
                                    samples.size(), std::numeric_limits<std::uint32_t>::max() - 1));
  *this = PairGrid{};
  n_ = samples.size();
  const FiniteExtent extent = finiteExtent(samples);
  const std::size_t m = extent.count;
  xmin_ = extent.xmin;
  xmax_ = extent.xmax;
  ymin_ = extent.ymin;
  ymax_ = extent.ymax;
  cellStart_.assign(1, 0);
  if (m == 0) return;

  const double w = xmax_ - xmin_, h = ymax_ - ymin_;
  x0_ = xmin_;
  y0_ = ymin_;
  std::vector<std::uint32_t> count;
  auto layout = [&](double cells) {
    cols_ = cellsAlong(w, h, cells);
    rows_ = cellsAlong(h, w, cells);
    xScale_ = cols_ > 1 ? static_cast<double>(cols_) / w : 0.0;
    yScale_ = rows_ > 1 ? static_cast<double>(rows_) / h : 0.0;
    count.assign(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), 0);
    std::size_t occupied = 0;
    for (const SampleRecord& s : samples)
      if (finitePoint(s)) {
        const std::size_t c = static_cast<std::size_t>(rowOf(s[kY])) * static_cast<std::size_t>(cols_) +
                              static_cast<std::size_t>(columnOf(s[kX]));
        occupied += count[c]++ == 0 ? 1 : 0;
      }
    return static_cast<double>(m) / static_cast<double>(occupied);
  };
  const double base = kCellsPerSample * static_cast<double>(m);
  double cells = base;
  while (layout(cells) > kCrowded && cells * 4 <= kMaxCellsPerSample * static_cast<double>(m)) cells *= 4;

  cellStart_.assign(count.size() + 1, 0);
  for (std::size_t c = 0; c < count.size(); ++c) cellStart_[c + 1] = cellStart_[c] + count[c];
  points_.resize(m);
  rowYmin_.assign(static_cast<std::size_t>(rows_), std::numeric_limits<double>::infinity());
  rowYmax_.assign(static_cast<std::size_t>(rows_), -std::numeric_limits<double>::infinity());
  std::vector<std::uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SampleRecord& s = samples[i];
    if (!finitePoint(s)) continue;
    const auto r = static_cast<std::size_t>(rowOf(s[kY]));
    const std::uint32_t at =
        fill[r * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(columnOf(s[kX]))]++;
    points_[at] = {s[kX], s[kY], static_cast<std::uint32_t>(i)};
    rowYmin_[r] = std::min(rowYmin_[r], s[kY]);
    rowYmax_[r] = std::max(rowYmax_[r], s[kY]);
  }
}

std::size_t PairGrid::bytesUsed() const {
  return cellStart_.capacity() * sizeof(std::uint32_t) + points_.capacity() * sizeof(Point) +
         (rowYmin_.capacity() + rowYmax_.capacity()) * sizeof(double);
}

// Monotone in x (and y): a sample with x in [a, b] lies in a column from columnOf(a) to
// columnOf(b), whatever the rounding.
int PairGrid::columnOf(double x) const {
  const double t = (x - x0_) * xScale_;
  if (!(t > 0)) return 0;
  return t < cols_ ? static_cast<int>(t) : cols_ - 1;
}

int PairGrid::rowOf(double y) const {
  const double t = (y - y0_) * yScale_;
  if (!(t > 0)) return 0;
  return t < rows_ ? static_cast<int>(t) : rows_ - 1;
}

void PairGrid::addPairsOf(std::uint32_t i, const Region& region, const SampleTable& samples, std::size_t col,
                          LagSums& sums, std::vector<std::uint32_t>& hits,
                          std::vector<std::uint64_t>& bits) const {
  const double xi = samples[i][kX], yi = samples[i][kY];
  const double hiP = region.hiP, loP = region.loP;
  const double slack = kRelative * (std::fabs(xi) + std::fabs(yi) + hiP) + kTiny;

  std::array<int, 2> r0{0, 0}, r1{-1, -1};
  int rfirst = rows_, rlast = -1;
  for (std::size_t b = 0; b < static_cast<std::size_t>(region.boxes); ++b) {
    const double ya = yi + region.box[b].dyLo - slack, yb = yi + region.box[b].dyHi + slack;
    if (yb < ymin_ || ya > ymax_) continue;
    r0[b] = rowOf(ya);
    r1[b] = rowOf(yb);
    rfirst = std::min(rfirst, r0[b]);
    rlast = std::max(rlast, r1[b]);
  }
  // Rows strictly between those of yi - band and yi + band hold only samples closer than loP:
  // no sample is farther than dxFar from xi in x.
  int skipFrom = rows_, skipTo = -1;
  const double dxFar = std::max(xi - xmin_, xmax_ - xi) + slack;
  if (loP > dxFar) {
    const double band = std::sqrt((loP - dxFar) * (loP + dxFar)) - slack;
    if (band > 0) {
      skipFrom = rowOf(yi - band) + 1;
      skipTo = rowOf(yi + band) - 1;
    }
  }

  hits.clear();
  struct Range {
    int from, to;
  };
  std::array<Range, 4> ranges{};
  const auto cols = static_cast<std::size_t>(cols_);
  for (int r = rfirst; r <= rlast; ++r) {
    if (r >= skipFrom && r <= skipTo) r = skipTo + 1;
    if (r > rlast) break;
    const auto ru = static_cast<std::size_t>(r);
    const std::size_t rowBase = ru * cols;
    if (cellStart_[rowBase] == cellStart_[rowBase + cols]) continue;
    // The ring within the row: |x - xi| <= W, and not below WIn.
    const double a = rowYmin_[ru] - yi, c = rowYmax_[ru] - yi;
    const double dyMin = a <= 0 && c >= 0 ? 0.0 : std::min(std::fabs(a), std::fabs(c));
    const double dyMax = std::max(std::fabs(a), std::fabs(c));
    const double w2 = (hiP - dyMin) * (hiP + dyMin);
    if (!(w2 >= 0)) continue;
    const double W = std::sqrt(w2) + slack;
    const double WIn = loP > dyMax ? std::sqrt((loP - dyMax) * (loP + dyMax)) - slack : 0.0;
    std::array<double, 4> ends{xi - W, xi + W, 0, 0};
    int pieces = 1;
    if (WIn > 0) {
      ends = {xi - W, xi - WIn, xi + WIn, xi + W};
      pieces = 2;
    }
    int nranges = 0;
    for (std::size_t b = 0; b < static_cast<std::size_t>(region.boxes); ++b) {
      if (r < r0[b] || r > r1[b]) continue;
      const double bx0 = xi + region.box[b].dxLo - slack, bx1 = xi + region.box[b].dxHi + slack;
      for (std::size_t p = 0; p < static_cast<std::size_t>(pieces); ++p) {
        const double lo = std::max(ends[2 * p], bx0), hi = std::min(ends[2 * p + 1], bx1);
        if (!(lo <= hi) || hi < xmin_ || lo > xmax_) continue;
        ranges[static_cast<std::size_t>(nranges++)] = {columnOf(lo), columnOf(hi)};
      }
    }
    for (int k = 1; k < nranges; ++k)  // at most four: insertion by first column
      for (int m = k;
           m > 0 && ranges[static_cast<std::size_t>(m)].from < ranges[static_cast<std::size_t>(m - 1)].from;
           --m)
        std::swap(ranges[static_cast<std::size_t>(m)], ranges[static_cast<std::size_t>(m - 1)]);
    for (int k = 0; k < nranges;) {
      Range run = ranges[static_cast<std::size_t>(k++)];
      while (k < nranges && ranges[static_cast<std::size_t>(k)].from <= run.to + 1)
        run.to = std::max(run.to, ranges[static_cast<std::size_t>(k++)].to);
      const std::uint32_t end = cellStart_[rowBase + static_cast<std::size_t>(run.to) + 1];
      for (std::uint32_t p = cellStart_[rowBase + static_cast<std::size_t>(run.from)]; p < end; ++p) {
        const Point& pt = points_[p];
        const std::uint32_t j = pt.index;
        if (j <= i || !region.w.acceptsDistance(pairDistance(xi, yi, pt.x, pt.y))) continue;
        if (region.everyAzimuth || region.w.acceptsAzimuth(pairAzimuth(xi, yi, pt.x, pt.y)))
          hits.push_back(j);
      }
    }
  }

  // The first pairs in table order; their distances again, as computed above.
  auto add = [&](std::uint32_t j) {
    const SampleRecord& sj = samples[j];
    return sums.add(pairDistance(xi, yi, sj[kX], sj[kY]), sj[col] - samples[i][col]);
  };
  if (hits.empty()) return;
  std::uint32_t maxJ = 0;
  for (std::uint32_t j : hits) maxJ = std::max(maxJ, j);
  if ((maxJ - i) / 64 <= 4 * hits.size()) {
    // Many hits over a short stretch of j: ordered through a bitmap of j, cleared after.
    for (std::uint32_t j : hits) bits[j / 64] |= std::uint64_t{1} << (j % 64);
    bool full = false;
    for (std::size_t word = (i + 1) / 64; word <= maxJ / 64 && !full; ++word)
      for (std::uint64_t b = bits[word]; b != 0 && !full; b &= b - 1)
        full = add(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(b))));
    for (std::uint32_t j : hits) bits[j / 64] = 0;
    return;
  }
  const auto need = static_cast<std::size_t>(sums.cap() - sums.count());
  auto last = hits.end();
  if (hits.size() > need) {
    last = hits.begin() + static_cast<std::ptrdiff_t>(need);
    std::nth_element(hits.begin(), last, hits.end());
  }
  std::sort(hits.begin(), last);
  for (auto it = hits.begin(); it != last; ++it)
    if (add(*it)) break;
}

LagValue PairGrid::evaluate(const LagQuery& q, const SampleTable& samples, int col) const {
  const Region region(q);
  const LagWindow& w = region.w;
  const auto c = static_cast<std::size_t>(col);
  LagSums sums(q.maxPairs);
  if (!(w.lo <= w.hi) || w.hi < 0 || q.maxPairs < 1) return sums.value();
  if (!std::isfinite(region.hiP)) {
    // An infinite window end (not reached from the controls): every pair, in table order.
    for (std::size_t i = 0; i < samples.size() && !sums.full(); ++i)
      for (std::size_t j = i + 1; j < samples.size(); ++j) {
        const PairGeometry g = pairGeometry(samples[i][kX], samples[i][kY], samples[j][kX], samples[j][kY]);
        if (w.accepts(g.distance, g.azimuth) && sums.add(g.distance, samples[j][c] - samples[i][c])) break;
      }
    return sums.value();
  }
  if (points_.empty()) return sums.value();
  std::vector<std::uint32_t> hits;
  std::vector<std::uint64_t> bits((samples.size() + 63) / 64, 0);
  for (std::size_t i = 0; i < samples.size() && !sums.full(); ++i)
    if (finitePoint(samples[i]))
      addPairsOf(static_cast<std::uint32_t>(i), region, samples, c, sums, hits, bits);
  return sums.value();
}

}  // namespace tarvolin
