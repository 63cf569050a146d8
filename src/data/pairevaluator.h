#pragma once
// The pairs of the loaded samples as the semivariogram runs and the map see them: every
// unordered pair (i, j > i) in table order. A query that counts the first pairs in table order
// is evaluated either over the pair table (fast for small sets, memory quadratic in the
// samples) or over a grid of the samples (memory linear); both give the same counts, mean
// distances and gammas, bit for bit. A query that counts every pair is answered by one sweep
// over the samples whatever the path (pairsweep.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/pairgrid.h"
#include "data/pairs.h"
#include "data/samples.h"
#include "platform/progress.h"

namespace tarvolin {

enum class PairPath {
  Automatic,  // the table up to kTableSamples samples (the grid when memory is short), else the grid
  Table,
  Grid
};

class PairEvaluator {
 public:
  // Samples up to which the automatic choice builds the pair table (40 MB at 2,000): below it
  // the table answers narrow maps and lags that never reach the pair cap faster; above it the
  // grid starts in milliseconds where the table takes seconds, and runs as fast (large_bench).
  static constexpr std::size_t kTableSamples = 2000;

  // Builds the chosen path for the samples. Throws SettingsError when the forced table cannot
  // be held, or for more samples than a pair record can number.
  void build(const SampleTable& samples, PairPath path = PairPath::Automatic);

  bool usesTable() const { return useTable_; }
  // Pairs in table order: n (n - 1) / 2.
  std::size_t size() const;
  std::size_t sampleCount() const { return n_; }
  // Bytes the chosen path holds.
  std::size_t bytesUsed() const;

  // Pair k in table order, computed from the samples (differences as the table holds them).
  PairRecord at(std::size_t k, const SampleTable& samples) const;

  // Rewrites both differences of every pair from sample column `col` (positions 2 to 5).
  void rewriteDifferences(int col);
  int diff1Column() const { return diff1Col_; }
  int diff2Column() const { return diff2Col_; }

  // PairTable::evaluate's contract, whichever path is built; with q.maxPairs kEveryPair,
  // evaluateEveryPair's.
  LagValue evaluate(const LagQuery& q, const SampleTable& samples) const;
  // Every qualifying pair of each query, in one sweep (pairsweep.h), the differences taken as
  // the table holds them for the first query's lcol. `progress` as there.
  std::vector<LagValue> evaluateEveryPair(const std::vector<LagQuery>& queries, const SampleTable& samples,
                                          const ProgressFn& progress = {}, unsigned threads = 0) const;

 private:
  std::size_t n_ = 0;
  bool useTable_ = true;
  int diff1Col_ = kZ1;
  int diff2Col_ = kZ2;
  PairTable table_;
  PairGrid grid_;
};

}  // namespace tarvolin
