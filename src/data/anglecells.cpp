#include "data/anglecells.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarvolin {
namespace {

constexpr double kSplit = 16;          // cells across the narrowest window, each way
constexpr double kMaxCells = 1 << 17;  // cells of the grid, at most
constexpr double kMaxSectors = 1440;   // azimuth sectors, at most
constexpr double kRelative = 1e-9;     // how far a cell's bounds reach past its nominal ones
constexpr double kTiny = 1e-300;
constexpr std::size_t kMaxParts = 256;    // parts of a cell, at most (or its pairs are tested)
constexpr double kMaxAllParts = 1 << 19;  // parts of all cells, at most
constexpr double kBucketsPerBound = 16;   // buckets over the bounds of every window, at least
constexpr double kMaxBuckets = 1 << 15;   // and at most (unless there are more cells)
constexpr int kMaxShift = 20;
constexpr int kNoShift = 31;                // the zone of a grid of one zone
constexpr std::size_t kMaxRanks = 1 << 24;  // ranks of the bounds kept for all cells, at most
constexpr double kDistanceRatio =
    1.0 / 512.0;  // a zone's fixed point takes distances from this share of its end

// Whether a window's bounds [lo, hi] hold [a, b] whole, and whether they meet it.
bool holds(double lo, double hi, double a, double b) { return lo <= a && b <= hi; }
bool meets(double lo, double hi, double a, double b) { return lo <= b && a <= hi; }

}  // namespace

BoundCount::BoundCount(std::vector<double> bounds, double low, double scale, std::size_t count, double slack)
    : bounds_(std::move(bounds)), low_(low), scale_(scale) {
  const auto n = static_cast<std::uint32_t>(bounds_.size());
  buckets_.assign(1, Bucket{0, n});
  if (n == 0 || !(scale > 0) || !std::isfinite(scale) || count < 2) {
    scale_ = 0.0;
    return;
  }
  buckets_.assign(count, Bucket{});
  last_ = static_cast<double>(buckets_.size() - 1);
  // A value of bucket t lies above every bound b whose bucket of b + margin is below t, and
  // below every bound whose bucket of b - margin is above t (bucketOf never decreases as its
  // value grows); twice the slack, so that the rounding of b +- margin keeps them apart.
  const double margin = 2 * slack;
  std::uint32_t first = 0, last = 0;
  for (std::size_t t = 0; t < buckets_.size(); ++t) {
    while (first < n && bucketOf(bounds_[first] + margin) < t) ++first;
    while (last < n && bucketOf(bounds_[last] - margin) <= t) ++last;
    buckets_[t] = {first, std::max(first, last)};
  }
}

std::uint32_t BoundCount::countBelow(double v) const {
  return static_cast<std::uint32_t>(std::lower_bound(bounds_.begin(), bounds_.end(), v) - bounds_.begin());
}

std::uint32_t BoundCount::countUpTo(double v) const {
  return static_cast<std::uint32_t>(std::upper_bound(bounds_.begin(), bounds_.end(), v) - bounds_.begin());
}

AngleCells::AngleCells(const std::vector<LagWindow>& windows, const std::vector<std::uint32_t>& directed,
                       double lowest, double highest, SquareBand squares, double azimuthSlack)
    : lowest_(lowest), squares_(squares) {
  whole_.assign(windows.size(), {});
  // The grid: kSplit cells across the narrowest window each way, within bounds.
  double width = std::numeric_limits<double>::infinity(), arc = width;
  for (std::uint32_t k : directed) {
    width = std::min(width, windows[k].hi - windows[k].lo);
    arc = std::min(arc, windows[k].a2 - windows[k].a1);
  }
  const double span = highest - lowest;
  double zones = span > 0 && width > 0 && std::isfinite(span) ? span / width * kSplit : 1;
  double sectors = arc > 0 && arc < 180 ? 180 / arc * kSplit : 1;
  zones = std::clamp(zones, 1.0, kMaxCells);
  sectors = std::clamp(sectors, 1.0, kMaxSectors);
  if (zones * sectors > kMaxCells) {
    const double f = std::sqrt(kMaxCells / (zones * sectors));
    zones = std::max(1.0, std::floor(zones * f));
    sectors = std::max(1.0, std::floor(kMaxCells / zones));
  }
  zones_ = static_cast<std::size_t>(std::ceil(zones));
  sectors_ = static_cast<std::size_t>(std::ceil(sectors));
  zoneScale_ = zones_ > 1 ? static_cast<double>(zones_) / span : 0.0;
  sectorScale_ = static_cast<double>(sectors_) / 180.0;
  slack_ = azimuthSlack;

  // Each cell's bounds, widened by what the rounding of a pair's cell may add.
  const double slack = kRelative * (std::fabs(lowest) + std::fabs(highest)) + kTiny;
  const double arcSlack = kRelative * 180;
  std::vector<double>& zoneLow = zoneLow_;
  std::vector<double>& zoneHigh = zoneHigh_;
  std::vector<double>& sectorLow = sectorLow_;
  std::vector<double>& sectorHigh = sectorHigh_;
  zoneLow.resize(zones_);
  zoneHigh.resize(zones_);
  sectorLow.resize(sectors_);
  sectorHigh.resize(sectors_);
  for (std::size_t z = 0; z < zones_; ++z) {
    const double step = zones_ > 1 ? span / static_cast<double>(zones_) : 0.0;
    zoneLow[z] = z == 0 ? lowest : lowest + static_cast<double>(z) * step - slack;
    zoneHigh[z] = z + 1 == zones_ ? highest : lowest + static_cast<double>(z + 1) * step + slack;
  }
  for (std::size_t t = 0; t < sectors_; ++t) {
    const double step = 180.0 / static_cast<double>(sectors_);
    sectorLow[t] = t == 0 ? 0.0 : static_cast<double>(t) * step - arcSlack;
    sectorHigh[t] = t + 1 == sectors_ ? 180.0 : static_cast<double>(t + 1) * step + arcSlack;
  }
  zoneScales_.assign(zones_, {});
  for (std::size_t z = 0; z < zones_; ++z) {
    const double b = zoneHigh[z];
    const double a = std::max(zoneLow[z], b * kDistanceRatio);
    ZoneScale& s = zoneScales_[z];
    s.f = FixedScale::of(a, b, 10);
    if (s.f.scale > 0) {
      s.low = std::ldexp(1.0, 52 - s.f.shift);
      s.high = std::ldexp(1.0, 63 - s.f.shift);
    }
  }

  // Each window: the zones and sectors it holds whole (at most two runs of sectors, one
  // for each of its azimuth bounds) and those it meets; the cells it meets but does not hold
  // are crossed.
  const std::size_t cells = zones_ * sectors_;
  std::vector<std::size_t> count(cells + 1, 0);
  std::vector<char> used(cells, 0);
  std::vector<std::vector<char>> sectorMet(directed.size()), sectorWhole(directed.size());
  std::vector<std::size_t> zoneMet0(directed.size(), 1), zoneMet1(directed.size(), 0);
  for (std::size_t i = 0; i < directed.size(); ++i) {
    const LagWindow& w = windows[directed[i]];
    Whole& h = whole_[directed[i]];
    for (std::size_t z = 0; z < zones_; ++z) {
      if (meets(w.lo, w.hi, zoneLow[z], zoneHigh[z])) {
        if (zoneMet0[i] > zoneMet1[i]) zoneMet0[i] = z;
        zoneMet1[i] = z;
      }
      if (holds(w.lo, w.hi, zoneLow[z], zoneHigh[z])) {
        if (h.zoneFirst > h.zoneLast) h.zoneFirst = z;
        h.zoneLast = z;
      }
    }
    std::vector<char>& met = sectorMet[i];
    std::vector<char>& held = sectorWhole[i];
    met.assign(sectors_, 0);
    held.assign(sectors_, 0);
    for (std::size_t t = 0; t < sectors_; ++t) {
      const double a = sectorLow[t], b = sectorHigh[t];
      met[t] = meets(w.a1, w.a2, a, b) || meets(w.b1, w.b2, a, b) ? 1 : 0;
      held[t] = holds(w.a1, w.a2, a, b) || holds(w.b1, w.b2, a, b) ? 1 : 0;
    }
    // The runs of sectors held: the first two are kept, the others only crossed.
    int runs = 0;
    for (std::size_t t = 0; t < sectors_; ++t) {
      if (held[t] == 0 || (t > 0 && held[t - 1] != 0)) continue;
      std::size_t e = t;
      while (e < sectors_ && held[e] != 0) ++e;
      if (runs == 0) {
        h.s1 = t;
        h.e1 = e;
      } else if (runs == 1) {
        h.s2 = t;
        h.e2 = e;
      } else {
        for (std::size_t u = t; u < e; ++u) held[u] = 0;
      }
      ++runs;
    }
    auto held2 = [&](std::size_t z, std::size_t t) {
      return z >= h.zoneFirst && z <= h.zoneLast && held[t] != 0;
    };
    for (std::size_t z = zoneMet0[i]; z <= zoneMet1[i] && zoneMet0[i] <= zoneMet1[i]; ++z)
      for (std::size_t t = 0; t < sectors_; ++t) {
        if (met[t] == 0) continue;
        if (held2(z, t))
          used[z * sectors_ + t] = 1;
        else
          ++count[z * sectors_ + t + 1];
      }
  }
  for (std::size_t c = 0; c < cells; ++c) count[c + 1] += count[c];
  crossWindows_.resize(count[cells]);
  std::vector<std::size_t> fill(count.begin(), count.end() - 1);
  for (std::size_t i = 0; i < directed.size(); ++i) {
    const Whole& h = whole_[directed[i]];
    const std::vector<char>& met = sectorMet[i];
    const std::vector<char>& held = sectorWhole[i];
    for (std::size_t z = zoneMet0[i]; z <= zoneMet1[i] && zoneMet0[i] <= zoneMet1[i]; ++z)
      for (std::size_t t = 0; t < sectors_; ++t)
        if (met[t] != 0 && !(z >= h.zoneFirst && z <= h.zoneLast && held[t] != 0))
          crossWindows_[fill[z * sectors_ + t]++] = directed[i];
  }
  crossStart_.resize(cells + 1);
  for (std::size_t c = 0; c <= cells; ++c)
    crossStart_[c] = 2 * count[c] + (c < cells && used[c] != 0 ? kUsed : 0);

  // The cells each window crosses.
  crossed_.assign(windows.size(), {});
  for (std::size_t c = 0; c < cells; ++c)
    for (std::size_t e = count[c]; e < count[c + 1]; ++e)
      crossed_[crossWindows_[e]].push_back(static_cast<std::uint32_t>(c));

  // The bounds of every window within the grid, and those within each zone and sector.
  auto sortedBounds = [&](auto&& of, double low, double high) {
    std::vector<double> all;
    for (std::uint32_t k : directed)
      of(windows[k], [&](double v) {
        if (low <= v && v <= high) all.push_back(v);
      });
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  };
  // Buckets over the bounds of every window: each zone and sector cut in 2^shift, so that a
  // pair's zone and sector are its buckets shifted down.
  auto shiftFor = [](std::size_t across, std::size_t bounds) {
    int shift = 0;
    while (shift < kMaxShift &&
           static_cast<double>(across << shift) < kBucketsPerBound * static_cast<double>(bounds) &&
           static_cast<double>(across << (shift + 1)) <= kMaxBuckets)
      ++shift;
    return shift;
  };
  std::vector<double> allDistances = sortedBounds(
      [](const LagWindow& w, auto put) {
        put(w.lo);
        put(w.hi);
      },
      lowest, highest);
  zoneShift_ = zones_ > 1 ? shiftFor(zones_, allDistances.size()) : kNoShift;
  distanceBounds_ =
      BoundCount(std::move(allDistances), lowest, zones_ > 1 ? std::ldexp(zoneScale_, zoneShift_) : 0.0,
                 zones_ > 1 ? zones_ << zoneShift_ : 1, 0.0);
  std::vector<double> allAzimuths = sortedBounds(
      [](const LagWindow& w, auto put) {
        for (double v : {w.a1, w.a2, w.b1, w.b2}) put(v);
      },
      0.0, 180.0);
  sectorShift_ = shiftFor(sectors_, allAzimuths.size());
  azimuthBounds_ = BoundCount(std::move(allAzimuths), 0.0, std::ldexp(sectorScale_, sectorShift_),
                              sectors_ << sectorShift_, azimuthSlack);
  auto within = [](const BoundCount& b, const std::vector<double>& low, const std::vector<double>& high,
                   std::vector<std::uint32_t>& first, std::vector<std::uint32_t>& many) {
    first.resize(low.size());
    many.resize(low.size());
    for (std::size_t k = 0; k < low.size(); ++k) {
      first[k] = b.countBelow(low[k]);
      many[k] = b.countUpTo(high[k]) - first[k];
    }
  };
  within(distanceBounds_, zoneLow, zoneHigh, zoneFirstBound_, zoneBounds_);
  within(azimuthBounds_, sectorLow, sectorHigh, sectorFirstBound_, sectorBounds_);
  const std::uint32_t widest = std::max(*std::max_element(zoneBounds_.begin(), zoneBounds_.end()),
                                        *std::max_element(sectorBounds_.begin(), sectorBounds_.end()));
  rank_.assign(std::size_t{widest} + 1, 0);  // the ranks of a cell that no bound splits

  // Each crossed cell split by the bounds of its crossing windows that lie within it, with its
  // rank of each bound of its zone and sector: how many of its own bounds lie below it.
  split_.assign(cells, {});
  lookup_.assign(cells, {});
  partStart_.assign(cells + 1, 0);
  std::vector<double> ds, as;
  std::size_t total = 0;
  auto rankOf = [&](const BoundCount& all, std::uint32_t first, std::uint32_t n,
                    const std::vector<double>& own) {
    const auto at = static_cast<std::uint32_t>(rank_.size());
    for (std::uint32_t r = 0; r <= n; ++r) {
      unsigned below = 0;
      for (double b : own) below += all.countBelow(b) < first + r ? 1 : 0;
      rank_.push_back(static_cast<std::uint8_t>(below));
    }
    return at;
  };
  for (std::size_t c = 0; c < cells; ++c) {
    Split& sp = split_[c];
    Lookup& l = lookup_[c];
    std::size_t parts = 1;
    if (count[c] < count[c + 1]) {
      const std::size_t z = c / sectors_, t = c % sectors_;
      ds.clear();
      as.clear();
      for (std::size_t e = count[c]; e < count[c + 1]; ++e) {
        const LagWindow& w = windows[crossWindows_[e]];
        for (double v : {w.lo, w.hi})
          if (zoneLow[z] <= v && v <= zoneHigh[z]) ds.push_back(v);
        for (double v : {w.a1, w.a2, w.b1, w.b2})
          if (sectorLow[t] <= v && v <= sectorHigh[t]) as.push_back(v);
      }
      std::sort(ds.begin(), ds.end());
      ds.erase(std::unique(ds.begin(), ds.end()), ds.end());
      std::sort(as.begin(), as.end());
      as.erase(std::unique(as.begin(), as.end()), as.end());
      const std::size_t split = (ds.size() + 1) * (as.size() + 1);
      const std::size_t ranks = std::size_t{zoneBounds_[z]} + sectorBounds_[t] + 2;
      l.crossed = 1;
      if (split > kMaxParts || static_cast<double>(total + split + 1) > kMaxAllParts ||
          rank_.size() + ranks > kMaxRanks) {
        l.test = 1;
      } else {
        sp.bounds = static_cast<std::uint32_t>(bounds_.size());
        sp.nd = static_cast<std::uint16_t>(ds.size());
        sp.na = static_cast<std::uint16_t>(as.size());
        bounds_.insert(bounds_.end(), ds.begin(), ds.end());
        bounds_.insert(bounds_.end(), as.begin(), as.end());
        parts = split + 1;
        l.stride = static_cast<std::uint16_t>(as.size() + 1);
        l.distanceRanks = rankOf(distanceBounds_, zoneFirstBound_[z], zoneBounds_[z], ds);
        l.azimuthRanks = rankOf(azimuthBounds_, sectorFirstBound_[t], sectorBounds_[t], as);
      }
    }
    l.first = static_cast<std::uint32_t>(total);
    total += parts;
    l.last = static_cast<std::uint32_t>(total - 1);
    partStart_[c + 1] = total;
  }
}

void AngleCells::cellsOf(const double* d, const double* az, std::size_t n, std::uint32_t* zone,
                         std::uint32_t* sector, std::uint32_t* distanceBucket, std::uint32_t* azimuthBucket,
                         std::uint32_t* doubt) const {
  const double sectors = static_cast<double>(sectors_);
  // Within twice the slack of a sector's end (but not of 0 or 180), or not a number.
  const double doubtful = 2 * slack_ * sectorScale_;
  for (std::size_t k = 0; k < n; ++k) {
    distanceBucket[k] = distanceBounds_.bucketOf(d[k]);
    azimuthBucket[k] = azimuthBounds_.bucketOf(az[k]);
    zone[k] = distanceBucket[k] >> zoneShift_;
    sector[k] = azimuthBucket[k] >> sectorShift_;
    const double t = az[k] * sectorScale_, end = std::rint(t);
    doubt[k] =
        !(std::fabs(az[k]) <= 360) || (std::fabs(t - end) <= doubtful && end > 0 && end < sectors) ? 1 : 0;
  }
}

void CellSums::merge(const CellSums& o) {
  for (std::size_t c = 0; c < cells_.size(); ++c) {
    Cell& a = cells_[c];
    const Cell& b = o.cells_[c];
    a.count += b.count;
    a.dist.merge(b.dist);
    a.sq.merge(b.sq);
  }
  for (const auto& [cell, e] : o.extras_) {
    Extra& mine = extras_[cell];
    mine.dist.merge(e.dist);
    mine.sq.merge(e.sq);
  }
}

void CellSums::addWhole(std::size_t w, const LagWindow& window, Sums& s) const {
  const AngleCells::Whole& h = grid_.whole(w);
  const std::size_t sectors = grid_.sectors();
  WideFixed sq;
  for (std::size_t z = h.zoneFirst; z <= h.zoneLast && h.zoneFirst <= h.zoneLast; ++z) {
    Fixed dist;
    auto take = [&](std::size_t from, std::size_t to) {
      for (std::size_t t = from; t < to; ++t) {
        const std::size_t cell = z * sectors + t;
        for (std::size_t part = grid_.partBegin(cell); part < grid_.partEnd(cell); ++part)
          takePart(part, s, dist, sq);
      }
    };
    take(h.s1, h.e1);
    take(h.s2, h.e2);
    const AngleCells::ZoneScale& zs = grid_.zoneScale(z);
    if (zs.f.scale > 0) dist.into(s.dist, zs.f.shift);
  }
  for (std::uint32_t cell : grid_.crossed(w)) {
    Fixed dist;
    grid_.partsHeld(window, cell, [&](std::size_t part) { takePart(part, s, dist, sq); });
    const AngleCells::ZoneScale& zs = grid_.zoneScale(cell / sectors);
    if (zs.f.scale > 0) dist.into(s.dist, zs.f.shift);
  }
  if (grid_.squares().above > 0) sq.into(s.sq, grid_.squares().shift);
}

void CellSums::takePart(std::size_t part, Sums& s, Fixed& dist, WideFixed& sq) const {
  const Cell& c = cells_[part];
  s.count += static_cast<long>(c.count);
  dist.merge(c.dist);
  sq.merge(c.sq);
  if (extras_.empty()) return;
  const auto e = extras_.find(static_cast<std::uint32_t>(part));
  if (e == extras_.end()) return;
  s.dist.merge(e->second.dist);
  s.sq.merge(e->second.sq);
}

}  // namespace tarvolin
