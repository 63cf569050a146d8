#pragma once
// Every pair counted: one sweep over the pairs of the samples that adds each pair to every
// lag window accepting it. The sums are exact (data/exactsum.h) and each pair's azimuth is
// taken from the one of its two samples that comes first in (x, y) order to the other, so the
// values depend on the samples alone: not on their order in the file, nor on the order the
// sweep meets the pairs, nor on the number of threads sharing it.
//
// The samples are indexed in a uniform grid of cells as wide as a sixth of the farthest
// window end, each cell paired with itself and with the cells that can hold a sample within
// that distance (each pair once). Windows that take every azimuth sum the distance regions cut
// by their ends; windows with a direction share the sums of a grid of (distance, azimuth)
// cells (data/anglecells.h), so that a pair is added once however many windows take it.
// Memory is linear in the samples, plus a fixed amount per window and per thread.
#include <cstddef>
#include <vector>

#include "data/pairs.h"
#include "data/samples.h"
#include "platform/progress.h"

namespace tarvolin {

// The lag values of the queries over every pair of the samples, differences taken from sample
// column `col` (the queries' lcol and maxPairs are not read). A pair qualifies for a query by
// its LagWindow, as in the pair table. A sample whose x or y is not finite is in no pair.
// `threads` 0 uses every processor; the values are the same for any number. `progress` hears
// of the share done and may throw to stop the sweep (the exception passes out).
std::vector<LagValue> evaluateEveryPair(const SampleTable& samples, const std::vector<LagQuery>& queries,
                                        int col, const ProgressFn& progress = {}, unsigned threads = 0);

}  // namespace tarvolin
