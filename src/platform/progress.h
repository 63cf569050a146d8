#pragma once
// How long operations report their progress: `progress(done, total)` says `done` of `total`
// units of the work are done (rows of a grid, points, samples). It may throw to stop the work;
// the exception passes out of the operation, which then has changed nothing.
#include <algorithm>
#include <functional>

namespace tarvolin {

using ProgressFn = std::function<void(long long done, long long total)>;

// The units of a whole work that progressPart reports in.
inline constexpr long long kProgressParts = 1'000'000;

// The progress of one part of a work that spans the fractions `from` to `to` of the whole: a
// report of the part (done of total) reaches `whole` as the fraction of the whole done, in
// kProgressParts units. Empty when `whole` is.
inline ProgressFn progressPart(const ProgressFn& whole, double from, double to) {
  if (!whole) return {};
  return [whole, from, to](long long done, long long total) {
    const double part =
        total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 0.0;
    whole(static_cast<long long>((from + (to - from) * part) * static_cast<double>(kProgressParts)),
          kProgressParts);
  };
}

}  // namespace tarvolin
