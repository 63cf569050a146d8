#include "data/exactsum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tarvolin {

void ExactSum::special(double v) {
  if (std::isinf(v) && v > 0)
    infinite_ = true;
  else
    invalid_ = true;  // NaN, or a negative term (its sign bit makes the exponent field large)
}

void ExactSum::merge(const ExactSum& other) {
  for (std::size_t k = 0; k <= kWords; ++k) {
    addWord(k, other.words_[k].lo);
    words_[k].hi += other.words_[k].hi;
  }
  infinite_ = infinite_ || other.infinite_;
  invalid_ = invalid_ || other.invalid_;
}

bool ExactSum::empty() const {
  for (std::size_t k = 0; k <= kWords; ++k)
    if (words_[k].lo != 0 || words_[k].hi != 0) return false;
  return !infinite_ && !invalid_;
}

double ExactSum::value() const {
  if (invalid_) return std::numeric_limits<double>::quiet_NaN();
  if (infinite_) return std::numeric_limits<double>::infinity();
  // The integer N = sum of words, carried into plain 64-bit digits; the sum is N 2^-1075.
  constexpr std::size_t kDigits = kWords + 3;
  std::array<std::uint64_t, kDigits + 1> d{};
  std::uint64_t carry = 0;
  for (std::size_t k = 0; k <= kWords; ++k) {
    // digit k = lo[k] + hi[k - 1] + carry, with the carry out kept for the next digit.
    const std::uint64_t fromHigh = k > 0 ? words_[k - 1].hi : 0;
    std::uint64_t t = words_[k].lo + fromHigh;
    std::uint64_t next = t < fromHigh ? 1 : 0;
    t += carry;
    next += t < carry ? 1 : 0;
    d[k] = t;
    carry = next;
  }
  {
    const std::uint64_t t = words_[kWords].hi + carry;
    d[kWords + 1] = t;
    d[kWords + 2] = t < carry ? 1 : 0;
  }
  int top = -1;
  for (std::size_t k = kDigits; k-- > 0;)
    if (d[k] != 0) {
      top = static_cast<int>(64 * k) + 63 - std::countl_zero(d[k]);
      break;
    }
  if (top < 0) return 0.0;
  auto bitsFrom = [&](int pos) {  // the 64 bits of N from bit pos up
    const auto w = static_cast<std::size_t>(pos / 64);
    const int o = pos % 64;
    std::uint64_t r = d[w] >> o;
    if (o != 0 && w + 1 < d.size()) r |= d[w + 1] << (64 - o);
    return r;
  };
  auto anyBelow = [&](int pos) {  // whether a bit of N below bit pos is set
    if (pos <= 0) return false;
    const auto w = static_cast<std::size_t>(pos / 64);
    const int o = pos % 64;
    if (o != 0 && (d[w] & ((std::uint64_t{1} << o) - 1)) != 0) return true;
    for (std::size_t k = 0; k < w; ++k)
      if (d[k] != 0) return true;
    return false;
  };
  // Keep 53 bits from the top, but no bit below 2^-1074 (bit 1 of N).
  const int low = std::max(top - 52, 1);
  std::uint64_t mant = bitsFrom(low) & ((std::uint64_t{1} << (top - low + 1)) - 1);
  const bool half = ((bitsFrom(low - 1) & 1) != 0);
  const bool rest = anyBelow(low - 1);
  if (half && (rest || (mant & 1) != 0)) ++mant;
  return std::ldexp(static_cast<double>(mant), low - 1075);
}

}  // namespace tarvolin
