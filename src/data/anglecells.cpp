#include "data/anglecells.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvolin {
namespace {

constexpr double kSplit = 16;          // cells across the narrowest window, each way
constexpr double kMaxCells = 1 << 17;  // cells of the grid, at most
constexpr double kMaxSectors = 1440;   // azimuth sectors, at most
constexpr double kRelative = 1e-9;     // how far a cell's bounds reach past its nominal ones
constexpr double kTiny = 1e-300;
constexpr std::size_t kMaxParts = 256;    // parts of a cell, at most (or its pairs are tested)
constexpr double kMaxAllParts = 1 << 19;  // parts of all cells, at most
constexpr double kDistanceRatio =
    1.0 / 512.0;  // a zone's fixed point takes distances from this share of its end

// Whether a window's bounds [lo, hi] hold [a, b] whole, and whether they meet it.
bool holds(double lo, double hi, double a, double b) { return lo <= a && b <= hi; }
bool meets(double lo, double hi, double a, double b) { return lo <= b && a <= hi; }

}  // namespace

AngleCells::AngleCells(const std::vector<LagWindow>& windows, const std::vector<std::uint32_t>& directed,
                       double lowest, double highest, SquareBand squares)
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

  // Each crossed cell split by the bounds of its crossing windows that lie within it.
  split_.assign(cells, {});
  partStart_.assign(cells + 1, 0);
  std::vector<double> ds, as;
  std::size_t total = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    Split& sp = split_[c];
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
      if (split > kMaxParts || static_cast<double>(total + split + 1) > kMaxAllParts) {
        sp.test = 1;
      } else {
        sp.bounds = static_cast<std::uint32_t>(bounds_.size());
        sp.nd = static_cast<std::uint16_t>(ds.size());
        sp.na = static_cast<std::uint16_t>(as.size());
        bounds_.insert(bounds_.end(), ds.begin(), ds.end());
        bounds_.insert(bounds_.end(), as.begin(), as.end());
        parts = split + 1;
      }
    }
    total += parts;
    partStart_[c + 1] = total;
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
