/*
 * Builds the report as one string from top to bottom: a summary of the sample values, the run's
 * settings, then one row per lag. The variance and the transformed column are read from the study
 * as they stand, so the report has to be made after the run whose lags it lists and before another
 * run changes them.
 */
#include "structure/report.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/numfmt.h"
#include "structure/transform.h"

namespace tarvolin {

std::string varexpReportText(const Study& study, const VariogramControls& c,
                             const std::vector<LagLine>& lines) {
  const bool haveZ = study.table.cols() >= 3;
  const double nan = std::nan("");
  // Under a transform, the figures of the transformed values; of the residuals for residuals.
  const bool derived = c.transform != TransformKind::None || c.residuals();
  std::vector<double> transformed;
  if (derived)
    for (const SampleRecord& s : study.listsamp) transformed.push_back(s[kTransformed]);
  // Derived figures come from the sample records, plain ones from the table's third column. With
  // fewer than three columns the pointer is null and the figures stay NaN, so no column is read
  // that does not exist.
  const std::vector<double>* z = derived ? &transformed : haveZ ? &study.table.columns[2] : nullptr;
  const double zmin = z ? columnMin(*z) : nan;
  const double zmax = z ? columnMax(*z) : nan;
  const double zmean = z ? columnMean(*z) : nan;
  std::string out;
  out += "Sampling Information:\n";
  out +=
      fmt::format("Zmin: {} Zmax: {} Zmean: {}\n", fixed(zmin, 2, 8), fixed(zmax, 2, 8), fixed(zmean, 2, 8));
  out +=
      fmt::format("DistMax:{} and Variance: {}\n", fixed(study.distmax, 2, 10), fixed(study.variance, 3, 8));
  out += "\n";
  out += "Experimental Semivariogram Information:\n";
  std::string qualifier;
  if (c.transform != TransformKind::None) qualifier = transformDisplayName(c.transform);
  // A transform and residuals can apply together; the comma is added only when a transform name
  // already stands in the qualifier.
  if (c.residuals())
    qualifier += (qualifier.empty() ? "" : ", ") + residualsText(c.trend, c.driftPaths.size());
  if (qualifier.empty())
    out += fmt::format("Semivariogram Type: {}\n", c.type);
  else
    out += fmt::format("Semivariogram Type: {} ({})\n", c.type, qualifier);
  // The cutoff text is converted for indicator types alone, because other types may carry text
  // that is not a number and the conversion would throw.
  if (isIndicatorType(c.type))
    out += fmt::format("Cutoff Value: {}\n", general(toReal(c.cutoff, "Cutoff Value"), 8, 2));
  out += fmt::format("Number of Lags: {}\n", shortest(c.nlags.read()));
  out += fmt::format("Distance Increment: {}\n", fixed(c.incr.real(), 2, 8));
  out += fmt::format("Distance Tolerance: {}\n", fixed(c.tol.real(), 2, 8));
  out += fmt::format("Angle Increment: {}\n", fixed(c.dirang.real(), 2, 8));
  out += fmt::format("Angle Tolerance: {}\n", fixed(c.tolang.real(), 2, 8));
  out += "\n";
  out += "Lag NPair Distance Semivariogram\n";
  for (const LagLine& l : lines) {
    if (l.gamma)
      out += fmt::format("{:4d} {:6d} {} {}\n", l.lag, l.count, fixed(l.meanDistance, 2, 10),
                         fixed(*l.gamma, 2, 10));
    else
      out += fmt::format("{:4d} {:6d} {}        None\n", l.lag, l.count, fixed(l.meanDistance, 2, 10));
  }
  return out;
}

}  // namespace tarvolin
