#pragma once
// Plain reference implementations: the straightforward forms that the program's fast paths
// must match (bit for bit where the program promises it), used as oracles by the tests and as
// baselines by the benchmarks. Not part of the program.
#include <cstddef>
#include <vector>

#include "data/pairevaluator.h"
#include "data/pairs.h"
#include "estimate/grid.h"
#include "estimate/idw.h"
#include "estimate/nearest.h"

namespace tarvolin::reference {

// Every pair record of the table in table order, differences as the table holds them.
std::vector<PairRecord> pairRecords(const PairEvaluator& table, const SampleTable& samples);

// One lag as a plain walk over the records in table order, stopping at the pair cap.
LagValue evaluatePlain(const std::vector<PairRecord>& pairs, const LagQuery& q, bool useDiff2);

// The same walk without a table: pairs (i, j > i) in table order from the samples, the
// differences from sample column `col`. For sets too large for pairRecords.
LagValue evaluateWalk(const SampleTable& samples, const LagQuery& q, int col);

// Every pair (i, j > i) of the samples walked plainly, each lag counting every pair its window
// accepts, the azimuth taken from the sample first in (x, y) order, the sums exact, samples
// with a coordinate that is not finite left out: what the sweep of every pair must give bit
// for bit.
std::vector<LagValue> evaluateEveryPairWalk(const SampleTable& samples, const std::vector<LagQuery>& queries,
                                            int col);

// The nearest samples of (x, y) by computing every distance and sorting them all (ties by
// position), keeping k and dropping those beyond the radius.
void nearestSamplesPlain(const PointSet& samples, double x, double y, std::size_t k, double radius,
                         std::vector<Neighbour>& out);

// Inverse distance with nearestSamplesPlain as the neighbour search.
Grid idwGridPlain(const PointSet& samples, const GridGeometry& g, const IdwParams& p);

}  // namespace tarvolin::reference
