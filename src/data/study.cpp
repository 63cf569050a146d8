#include "data/study.h"

#include <cmath>

namespace tarvolin {

void loadStudy(Study& study, const std::string& path) {
  study.table = readTable(path);
  study.listsamp = makeSampleTable(study.table);
  study.listdistang.build(study.listsamp);
  study.filename = path;
  study.distmax = computeDistmax(study.table);
  study.lc = kZ1;
  study.variance = 0.0;
  study.xmaxvexp = study.ymaxvexp = kNoExtent;
}

double medianZ1(const Study& study) {
  if (study.table.cols() < 3) return std::nan("");
  return columnStats(study.table.columns[2]).median;
}

}  // namespace tarvolin
