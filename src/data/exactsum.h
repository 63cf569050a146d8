#pragma once
// The exact sum of non-negative reals: every term is kept in full in a wide fixed-point
// integer, so the sum does not depend on the order of the terms, nor on how they were split
// between partial sums; value() rounds it once, to the nearest real (ties to even).
#include <array>
#include <bit>
#include <cstdint>

namespace tarvolin {

class ExactSum {
 public:
  // Adds v (0 or more; infinity and NaN make the sum infinite or NaN, a negative v NaN).
  void add(double v) {
    const std::uint64_t bits = bitsOf(v);
    std::uint64_t e = bits >> 52;
    if (e >= 2047) {
      special(v);
      return;
    }
    std::uint64_t m = bits & kMantissa;
    if (e == 0)
      e = 1;
    else
      m |= kHidden;
    // v = m 2^(e - 1075) = (m 2^s) 2^(64 k - 1075), m 2^s split over words k and k + 1.
    const auto s = static_cast<unsigned>(e & 63);
    const auto k = static_cast<std::size_t>(e >> 6);
    addWord(k, m << s);
    addWord(k + 1, (m >> 1) >> (63 - s));
  }
  // Adds every term of `other`.
  void merge(const ExactSum& other);
  // The sum rounded to the nearest real: infinity when it is beyond the largest one.
  double value() const;
  bool empty() const;

 private:
  static constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
  static constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  static constexpr std::size_t kWords = 33;  // word k weighs 2^(64 k - 1075)

  static std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }
  void special(double v);
  // Each word is kept as a low and a high half, so that 2^64 terms never overflow it.
  struct Word {
    std::uint64_t lo = 0, hi = 0;
  };
  void addWord(std::size_t k, std::uint64_t w) {
    Word& x = words_[k];
    x.lo += w;
    x.hi += x.lo < w ? 1 : 0;
  }

  std::array<Word, kWords + 1> words_{};
  bool infinite_ = false;
  bool invalid_ = false;
};

}  // namespace tarvolin
