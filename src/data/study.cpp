/*
 * Fills a Study from one sample file, each step feeding the next: the table gives the records, and
 * the records give the pairs.
 */
#include "data/study.h"

#include <cmath>

namespace tarvolin {

std::vector<std::string> loadStudy(Study& study, const std::string& path, const SampleOptions& options,
                                   SampleUse use) {
  SampleFile f = readSampleFile(path, options, use);
  study.table = std::move(f.table);
  study.listsamp = makeSampleTable(study.table);
  study.listdistang.build(study.listsamp);
  study.filename = path;
  study.distmax = computeDistmax(study.table);
  // These go back to their starting values, since any left from an earlier load would describe
  // other samples.
  study.lc = kZ1;
  study.variance = 0.0;
  study.xmaxvexp = study.ymaxvexp = kNoExtent;
  study.crsWkt = f.crsWkt;
  return f.notes;
}

double medianZ1(const Study& study) {
  if (study.table.cols() < 3) return std::nan("");
  return columnStats(study.table.columns[2]).median;
}

}  // namespace tarvolin
