/*
 * Prepares the sample column that a semivariogram is computed on. Each preparing step fills the
 * column it needs, points study.lc at it and rewrites the pair differences; the three have to
 * change together, since the differences are derived from that column. Residuals start from
 * whichever column lc names on entry, so they build on a transform applied before them.
 */
#include "structure/transform.h"

#include <fmt/format.h>

#include <cmath>

#include "data/driftraster.h"
#include "platform/numfmt.h"

namespace tarvolin {

void indictransf(Study& study, const std::string& type, const std::string& cutoffText) {
  study.lc = kZ1;
  if (type == kTypeIndicatorContinuous) {
    const double cutoff = toReal(cutoffText, "Cutoff Value");
    for (SampleRecord& s : study.listsamp) s[kIndicatorContinuous] = indicatorValue(type, s[kZ1], cutoff);
    study.lc = kIndicatorContinuous;
  } else if (type == kTypeIndicatorCategorical) {
    const double cutoff = toReal(cutoffText, "Cutoff Value");
    for (SampleRecord& s : study.listsamp) s[kIndicatorCategorical] = indicatorValue(type, s[kZ1], cutoff);
    study.lc = kIndicatorCategorical;
  }
  // Done for plain types as well, so that differences left by an earlier indicator or transformed
  // run give way to those of z1.
  study.listdistang.rewriteDifferences(study.lc);
  study.variance = calcvariance(study.listsamp, study.lc);
}

AttributeTransform applyAttributeTransform(Study& study, TransformKind kind) {
  std::vector<double> z1;
  z1.reserve(study.listsamp.size());
  for (const SampleRecord& s : study.listsamp) z1.push_back(s[kZ1]);
  // The callback names a sample for messages: by its line in the file when the table has one for
  // that index, otherwise by the index itself.
  const AttributeTransform t = AttributeTransform::build(kind, z1, [&](std::size_t i) {
    if (i < study.table.lines.size()) return fmt::format("{}: line {}", study.filename, study.table.lines[i]);
    return fmt::format("{}: sample {:04d}", study.filename, i);
  });
  // Values are computed from z1 and not from the current column, so applying a transform again
  // does not stack it on the previous one.
  for (SampleRecord& s : study.listsamp) s[kTransformed] = t.forward(s[kZ1]);
  study.lc = kTransformed;
  study.listdistang.rewriteDifferences(study.lc);
  return t;
}

std::vector<std::vector<double>> driftsAtSamples(const Study& study, const std::vector<DriftRaster>& drifts) {
  checkDriftSystems(drifts, study.crsWkt, study.filename);
  std::vector<double> x, y;
  for (const SampleRecord& s : study.listsamp) {
    x.push_back(s[kX]);
    y.push_back(s[kY]);
  }
  return driftsAtPoints(drifts, x, y, study.filename, study.table.lines, "sample");
}

void applyResiduals(Study& study, TrendKind trend, const std::vector<std::string>& driftPaths) {
  const auto col = static_cast<std::size_t>(study.lc);
  std::vector<double> x, y, z;
  for (const SampleRecord& s : study.listsamp) {
    x.push_back(s[kX]);
    y.push_back(s[kY]);
    z.push_back(s[col]);
  }
  // All residuals are computed before one is stored, because z may have come from the very column
  // they overwrite, and an exception here must leave the study as it was.
  const std::vector<double> r =
      trendResiduals(trend, driftsAtSamples(study, readDriftRasters(driftPaths)), x, y, z);
  for (std::size_t i = 0; i < r.size(); ++i) study.listsamp[i][kTransformed] = r[i];
  study.lc = kTransformed;
  study.listdistang.rewriteDifferences(study.lc);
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
  // For the values 1, 2 and 3 the sums are 6 and 14, giving 14/3 - 2 * 2, about 0.667.
  return s2 / n - (s1 / n) * (s1 / n);
}

int runColumnSelector(const std::string& type) {
  if (type == kTypeIndicatorContinuous) return kIndicatorContinuous;
  if (type == kTypeIndicatorCategorical) return kIndicatorCategorical;
  if (type == "Crossed") return kZ2;
  return kZ1;
}

}  // namespace tarvolin
