#pragma once
// Plain reference implementations: the straightforward forms that the program's fast paths
// must match (bit for bit where the program promises it), used as oracles by the tests and as
// baselines by the benchmarks. Not part of the program.
#include <cstddef>
#include <vector>

#include "data/pairs.h"
#include "estimate/grid.h"
#include "estimate/idw.h"
#include "estimate/nearest.h"

namespace tarvolin::reference {

// Every pair record of the table in table order, differences as the table holds them.
std::vector<PairRecord> pairRecords(const PairTable& table, const SampleTable& samples);

// One lag as a plain walk over the records in table order, stopping at the pair cap.
LagValue evaluatePlain(const std::vector<PairRecord>& pairs, const LagQuery& q, bool useDiff2);

// The nearest samples of (x, y) by computing every distance and sorting them all (ties by
// position), keeping k and dropping those beyond the radius.
void nearestSamplesPlain(const PointSet& samples, double x, double y, std::size_t k, double radius,
                         std::vector<Neighbour>& out);

// Inverse distance with nearestSamplesPlain as the neighbour search.
Grid idwGridPlain(const PointSet& samples, const GridGeometry& g, const IdwParams& p);

}  // namespace tarvolin::reference
