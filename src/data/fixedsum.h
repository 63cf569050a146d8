#pragma once
// Exact sums of reals that share a scale, for the sweep over every pair: a term that is a
// whole multiple of 2^-shift is added as that whole number of units, far cheaper per term
// than an ExactSum, and the sums go into an ExactSum once at the end (data/exactsum.h).
#include <cmath>
#include <cstdint>

#include "data/exactsum.h"

namespace tarvolin {

__extension__ typedef unsigned __int128 Uint128;

// A sum of terms below 2^63 units: exact for up to 2^64 terms.
struct Fixed {
  std::uint64_t lo = 0, hi = 0;
  void add(std::uint64_t units) {
    lo += units;
    hi += lo < units ? 1 : 0;
  }
  void merge(const Fixed& o) {
    add(o.lo);
    hi += o.hi;
  }
  // Adds the sum to s, in 32-bit pieces that are each exactly a real.
  void into(ExactSum& s, int shift) const {
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t word = k < 2 ? lo : hi;
      const auto piece = static_cast<double>((word >> (32 * (k % 2))) & 0xffffffffu);
      if (piece != 0) s.add(std::ldexp(piece, 32 * k - shift));
    }
  }
};

// A sum of terms below 2^127 units: exact for up to 2^64 terms.
struct WideFixed {
  Uint128 lo = 0;
  std::uint64_t hi = 0;
  void add(Uint128 units) {
    lo += units;
    hi += lo < units ? 1 : 0;
  }
  void merge(const WideFixed& o) {
    add(o.lo);
    hi += o.hi;
  }
  void into(ExactSum& s, int shift) const {
    for (int k = 0; k < 6; ++k) {
      const std::uint64_t word = k < 4 ? static_cast<std::uint64_t>(lo >> (32 * k)) : hi >> (32 * (k - 4));
      const auto piece = static_cast<double>(word & 0xffffffffu);
      if (piece != 0) s.add(std::ldexp(piece, 32 * k - shift));
    }
  }
};

// The 2^shift that makes every real in [a, b] a whole number below 2^63, for a fixed-point
// sum; 0 when the interval spans too many binades (or reaches 0 or infinity).
struct FixedScale {
  int shift = 0;
  double scale = 0.0;  // 2^shift, or 0: none
  static FixedScale of(double a, double b, int binades) {
    FixedScale f;
    if (!(a > 0) || !std::isfinite(b) || !std::isfinite(a)) return f;
    const int ea = std::ilogb(a), eb = std::ilogb(b);
    if (eb - ea > binades || ea < -960 || eb > 900) return f;
    f.shift = 52 - ea;
    f.scale = std::ldexp(1.0, f.shift);
    return f;
  }
  // The reals the scale takes exactly: from low() up to, not including, high().
  double low() const { return scale > 0 ? std::ldexp(1.0, 52 - shift) : 0.0; }
  double high() const { return scale > 0 ? std::ldexp(1.0, 63 - shift) : 0.0; }
};

// Squared differences in fixed point over the 74 binades below the largest one, 2^top:
// each square there is m 2^e with m below 2^53 and e from top - 125 up, a whole number of
// units 2^(top - 125) below 2^126. `shift` is 0 when no such band can be had.
struct SquareBand {
  int shift = 0;  // units per 1 = 2^shift
  double lowest = 0.0, above = 0.0;
  double high = 0.0;  // 2^(shift - 64): the units of the high word per 1
  static SquareBand of(double largest) {
    SquareBand b;
    if (!(largest > 0) || !std::isfinite(largest)) return b;
    const int top = std::ilogb(largest);
    if (top < -900 || top > 900) return b;
    b.shift = 125 - top;
    b.lowest = std::ldexp(1.0, top - 73);
    b.above = std::ldexp(1.0, top + 1);
    b.high = std::ldexp(1.0, b.shift - 64);
    return b;
  }
  bool takes(double sq) const { return sq >= lowest && sq < above; }
  // The units of a square the band takes: sq 2^shift, a whole number below 2^126, as its
  // high word h and the rest, each found exactly in floating point (sq 2^(shift - 64) is at
  // least 2^-12 and below 2^62, its fraction exactly a real).
  Uint128 units(double sq) const {
    const double y = sq * high, h = std::floor(y);
    const auto lo = static_cast<std::uint64_t>((y - h) * 0x1p64);
    return static_cast<Uint128>(static_cast<std::uint64_t>(h)) << 64 | lo;
  }
};

// The sums of one window or distance region: the count, and the distances and squared
// differences, each split between a fixed-point part (for the terms its scale takes) and an
// exact sum of the others.
struct Sums {
  long count = 0;
  Fixed distFixed, sqFixed;
  ExactSum dist, sq;
  void merge(const Sums& o) {
    count += o.count;
    distFixed.merge(o.distFixed);
    sqFixed.merge(o.sqFixed);
    dist.merge(o.dist);
    sq.merge(o.sq);
  }
  // The whole sums as exact sums.
  void fold(int distShift, bool distFixedUsed, int sqShift, bool sqFixedUsed) {
    if (distFixedUsed) distFixed.into(dist, distShift);
    if (sqFixedUsed) sqFixed.into(sq, sqShift);
    distFixed = {};
    sqFixed = {};
  }
};

}  // namespace tarvolin
