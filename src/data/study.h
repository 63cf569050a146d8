#pragma once
// What the structural analysis keeps for the whole run: the loaded table, the sample and pair
// tables, the extent, the attribute in use and the extents of the last lag table.
#include <string>

#include "data/pairevaluator.h"
#include "data/samplefile.h"
#include "data/samples.h"
#include "platform/table.h"

namespace tarvolin {

inline constexpr double kNoExtent = -1000.0;

struct Study {
  std::string filename;       // the sample file chosen at start
  Table table;                // the file as read
  SampleTable listsamp;       // one record per row
  PairEvaluator listdistang;  // every unordered pair, indexed once
  double distmax = 0.0;       // diagonal of the samples' bounding box
  int lc = kZ1;               // attribute column in use (2, 4, 5 or 6)
  double variance = 0.0;      // population variance of that attribute
  double xmaxvexp = kNoExtent;
  double ymaxvexp = kNoExtent;
  std::string crsWkt;  // the samples' coordinate system; empty: none
};

// Reads the sample file and builds the sample table and the pair evaluator (memory linear in
// the samples above PairEvaluator::kTableSamples). Throws FileError / NumberError from the
// table reader, or ColumnCountError.
// A vector layer, a coordinate system, a reprojection and duplicates are read as
// readSampleFile reads them; returns its notes.
std::vector<std::string> loadStudy(Study& study, const std::string& path, const SampleOptions& options = {},
                                   SampleUse use = SampleUse::Values);

// Median of z1 (column 3 of the loaded table); NaN when there is no such column or value.
double medianZ1(const Study& study);

}  // namespace tarvolin
