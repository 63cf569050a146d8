#include "data/pairevaluator.h"

#include <limits>

#include "data/pairsweep.h"
#include "platform/errors.h"

namespace tarvolin {
namespace {

// Position in table order of the first pair of row i: (i, i + 1).
std::uint64_t rowStart(std::uint64_t i, std::uint64_t n) { return i * n - i * (i + 1) / 2; }

}  // namespace

void PairEvaluator::build(const SampleTable& samples, PairPath path) {
  bool table = path == PairPath::Table || (path == PairPath::Automatic && samples.size() <= kTableSamples);
  // The previous path is dropped first, so that a large table and a grid never coexist.
  table_ = PairTable{};
  grid_ = PairGrid{};
  n_ = 0;
  if (table) {
    try {
      table_.build(samples);
    } catch (const SettingsError&) {
      if (path == PairPath::Table) throw;
      table_ = PairTable{};
      table = false;  // short of memory: the grid gives the same values
    }
  }
  if (!table) grid_.build(samples);
  n_ = samples.size();
  useTable_ = table;
  diff1Col_ = kZ1;
  diff2Col_ = kZ2;
}

std::size_t PairEvaluator::size() const { return n_ < 2 ? 0 : n_ * (n_ - 1) / 2; }

std::size_t PairEvaluator::bytesUsed() const {
  return useTable_ ? PairTable::bytesNeeded(n_) : grid_.bytesUsed();
}

PairRecord PairEvaluator::at(std::size_t k, const SampleTable& samples) const {
  // The row of k: the last i whose row starts at or before k.
  std::uint64_t lo = 0, hi = n_ < 2 ? 0 : n_ - 2;
  while (lo < hi) {
    const std::uint64_t mid = (lo + hi + 1) / 2;
    if (rowStart(mid, n_) <= k)
      lo = mid;
    else
      hi = mid - 1;
  }
  return pairRecord(samples, static_cast<std::uint32_t>(lo),
                    static_cast<std::uint32_t>(k - rowStart(lo, n_) + lo + 1), diff1Col_, diff2Col_);
}

void PairEvaluator::rewriteDifferences(int col) {
  diff1Col_ = diff2Col_ = col;
  table_.rewriteDifferences(col);
}

LagValue PairEvaluator::evaluate(const LagQuery& q, const SampleTable& samples) const {
  if (q.maxPairs == kEveryPair) return evaluateEveryPair({q}, samples).front();
  if (useTable_) return table_.evaluate(q, samples);
  return grid_.evaluate(q, samples, q.lcol == 3 ? diff2Col_ : diff1Col_);
}

}  // namespace tarvolin

namespace tarvolin {

std::vector<LagValue> PairEvaluator::evaluateEveryPair(const std::vector<LagQuery>& queries,
                                                       const SampleTable& samples, const ProgressFn& progress,
                                                       unsigned threads) const {
  const int lcol = queries.empty() ? kZ1 : queries.front().lcol;
  return tarvolin::evaluateEveryPair(samples, queries, lcol == 3 ? diff2Col_ : diff1Col_, progress, threads);
}

}  // namespace tarvolin
