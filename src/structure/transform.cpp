#include "structure/transform.h"

#include <cmath>

#include "platform/numfmt.h"

namespace tarvolin {

bool isIndicatorType(const std::string& type) {
  return type == kTypeIndicatorContinuous || type == kTypeIndicatorCategorical;
}

void indictransf(Study& study, const std::string& type, const std::string& cutoffText) {
  study.lc = kZ1;
  if (type == kTypeIndicatorContinuous) {
    const double cutoff = toReal(cutoffText, "Cutoff Value");
    for (SampleRecord& s : study.listsamp) s[kIndicatorContinuous] = s[kZ1] <= cutoff ? 1.0 : 0.0;
    study.lc = kIndicatorContinuous;
  } else if (type == kTypeIndicatorCategorical) {
    const double cutoff = toReal(cutoffText, "Cutoff Value");
    const double whole = std::trunc(cutoff);
    for (SampleRecord& s : study.listsamp) s[kIndicatorCategorical] = std::trunc(s[kZ1]) == whole ? 1.0 : 0.0;
    study.lc = kIndicatorCategorical;
  }
  study.listdistang.rewriteDifferences(study.lc);
  study.variance = calcvariance(study.listsamp, study.lc);
}

double calcvariance(const SampleTable& samples, int lc) {
  if (samples.empty()) return 0.0;
  double s1 = 0.0, s2 = 0.0;
  const auto col = static_cast<std::size_t>(lc);
  for (const SampleRecord& s : samples) {
    s1 += s[col];
    s2 += s[col] * s[col];
  }
  const double n = static_cast<double>(samples.size());
  return s2 / n - (s1 / n) * (s1 / n);
}

int runColumnSelector(const std::string& type) {
  if (type == kTypeIndicatorContinuous) return kIndicatorContinuous;
  if (type == kTypeIndicatorCategorical) return kIndicatorCategorical;
  if (type == "Crossed") return kZ2;
  return kZ1;
}

}  // namespace tarvolin
