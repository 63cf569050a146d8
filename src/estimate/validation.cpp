/*
 * Tests a fitted model by kriging places where the value is known, either separate validation
 * points or the samples themselves, each left out in turn. Both ways build a KrigedAttribute and
 * its config, then use moving neighbourhoods when a neighbour count is given and one global system
 * otherwise. Predictions return in the attribute's units, but variances stay on the kriged scale.
 * The rest turns points and predictions, matched by index, into error statistics, a report, a CSV
 * table or a point layer.
 */
#include "estimate/validation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimate/transformed.h"
#include "kriging/neighbourhood.h"
#include "kriging/system.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/numfmt.h"
#include "platform/table.h"
#include "platform/vector.h"

namespace tarvolin {
namespace {

std::string twoDecimals(double v) { return fixed(v, 2); }

// "  Number of ...: {:4d}", "  Z Minimun: {:.2f}", "  Z Maximum: {:.2f}".
std::string countAndRange(const char* label, const PointSet& p) {
  // The count is padded to four places, so 12 samples print as two blanks and 12; larger counts
  // widen the field.
  return fmt::format("  Number of {}: {:4d}\n  Z Minimun: {}\n  Z Maximum: {}\n", label, p.size(),
                     twoDecimals(columnMin(p.z)), twoDecimals(columnMax(p.z)));
}

}  // namespace

// Errors are true minus predicted, so a positive error means the prediction was too low. For z {3,
// 5} and zp {2, 7} the errors are 1 and -2: minimum -2, maximum 1, mean -0.5 and RMS sqrt(5 / 2),
// about 1.58.
ErrorStatistics errorStatistics(const std::vector<double>& z, const std::vector<double>& zp) {
  if (z.size() != zp.size())
    throw Error(fmt::format("Error statistics: {} true values and {} predictions", z.size(), zp.size()));
  ErrorStatistics s;
  s.n = z.size();
  const double n = static_cast<double>(s.n);
  // Returning here also keeps the code below from reading z[0] of an empty vector.
  if (s.n == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.minimum = s.maximum = s.mean = s.stdev = s.variance = s.coeffVariation = s.rms = s.correlation = nan;
    return s;
  }
  double sum = 0, sumSq = 0, zSum = 0, zpSum = 0;
  // Starting from the first error rather than 0 keeps the extremes right when the errors all have
  // one sign.
  s.minimum = s.maximum = z[0] - zp[0];
  for (std::size_t i = 0; i < s.n; ++i) {
    const double e = z[i] - zp[i];
    s.minimum = std::min(s.minimum, e);
    s.maximum = std::max(s.maximum, e);
    sum += e;
    sumSq += e * e;
    zSum += z[i];
    zpSum += zp[i];
  }
  s.mean = sum / n;
  s.stdev = std::sqrt(sumSq / (n - 1) - s.mean * s.mean);
  s.variance = s.stdev * s.stdev;
  s.coeffVariation = s.stdev / (s.mean + 0.00001);
  s.rms = std::sqrt(sumSq / n);
  const double zBar = zSum / n, zpBar = zpSum / n;
  double cross = 0, zDev = 0, zpDev = 0;
  // A second pass, because the deviations need the two means that the first pass yields.
  for (std::size_t i = 0; i < s.n; ++i) {
    cross += (z[i] - zBar) * (zp[i] - zpBar);
    zDev += (z[i] - zBar) * (z[i] - zBar);
    zpDev += (zp[i] - zpBar) * (zp[i] - zpBar);
  }
  s.correlation = (cross / (n - 1)) / (std::sqrt(zDev / n) * std::sqrt(zpDev / n));
  return s;
}

PointPredictions validationKriging(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                   const PointSet& validation, const ProgressFn& progress,
                                   std::optional<std::int64_t> neighbours, std::optional<double> mean,
                                   const std::vector<DriftRaster>& drifts) {
  if (validation.size() == 0) throw SettingsError("The validation file has no samples to validate with");
  // The inputs are checked before any kriging, so a bad point costs no long run. The index in the
  // message counts from 0, like the sample numbers in the reports.
  for (std::size_t i = 0; i < validation.size(); ++i)
    if (!std::isfinite(validation.x[i]) || !std::isfinite(validation.y[i]) || !std::isfinite(validation.z[i]))
      throw SettingsError(
          fmt::format("Validation sample {:04d} (x {}, y {}, z {}) is not complete: every validation "
                      "sample needs finite x, y and z",
                      i, validation.x[i], validation.y[i], validation.z[i]));
  const KrigedAttribute kriged = krigedAttribute(samples, model, mean, drifts);
  // Called for its checks alone, the result being dropped: a point off a drift raster or on its
  // no-data is refused before the system is built. The kriging itself reads the drift at the
  // targets through the config's driftAt.
  driftsAtPoints(drifts, validation.x, validation.y, validation.path, validation.lines, "validation point");
  const KrigingConfig config = krigedConfig(kriged, model, a);
  if (neighbours) {
    const std::vector<KrigingPoint> p =
        NeighbourhoodKriging(config, *neighbours).estimatePoints(validation.x, validation.y);
    PointPredictions out;
    for (const KrigingPoint& k : p) {
      out.predicted.push_back(backTransformedEstimate(kriged, k));
      // The variance is passed on as kriged, on the transformed scale for a logarithm or normal
      // score; it is not the variance of the back-transformed prediction.
      out.variance.push_back(k.variance);
    }
    if (progress) progress(static_cast<long long>(p.size()), static_cast<long long>(p.size()));
    return out;
  }
  requireGlobalKriging(samples.size());
  // The system's share of the work, as for a grid (estimate/krige.cpp).
  const double ns = static_cast<double>(samples.size()), points = static_cast<double>(validation.size());
  // The system costs about the cube of the sample count once, and each point about its square.
  // With 1000 samples and 1000 points that is 3.83e8 against 1.1e9, so the system gets a share of
  // about 0.26 of the progress.
  const double system = ns * ns * ns / 3.0 + 50.0 * ns * ns, perPoints = points * (ns * ns + 100.0 * ns);
  const double share = system / (system + perPoints);
  const OrdinaryKriging ok(config, progressPart(progress, 0.0, share));
  // In chunks of whole blocks of the solver's targets, so that each point is kriged exactly as in
  // one run over all of them.
  const std::size_t n = validation.size(), chunk = 8 * kriging_detail::kTargetBlock;
  PointPredictions out;
  out.predicted.reserve(n);
  out.variance.reserve(n);
  for (std::size_t first = 0; first < n; first += chunk) {
    const auto from = static_cast<std::ptrdiff_t>(first),
               to = static_cast<std::ptrdiff_t>(std::min(n, first + chunk));
    const double part = 1.0 - share, whole = static_cast<double>(n);
    // Each chunk reports within its own slice of the range left after the system. With a share of
    // 0.2 and 4 equal chunks, the second runs from 0.4 to 0.6.
    const std::vector<KrigingPoint> p =
        ok.estimatePoints({validation.x.begin() + from, validation.x.begin() + to},
                          {validation.y.begin() + from, validation.y.begin() + to},
                          progressPart(progress, share + part * static_cast<double>(from) / whole,
                                       share + part * static_cast<double>(to) / whole));
    for (const KrigingPoint& k : p) {
      out.predicted.push_back(backTransformedEstimate(kriged, k));
      out.variance.push_back(k.variance);
    }
    // The guard is needed because calling an empty std::function throws. The chunk's end is
    // reported here whatever estimatePoints itself reported.
    if (progress) progressPart(progress, share, 1.0)(static_cast<long long>(to), static_cast<long long>(n));
  }
  return out;
}

std::vector<double> validationPredictions(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                          const PointSet& validation, const ProgressFn& progress) {
  return validationKriging(samples, model, a, validation, progress).predicted;
}

// Predicts each sample from the others, with results in sample order. When a neighbour count is
// given, all samples are done in one call with the anisotropy a, and the before callback is not
// invoked; on the global path it is called once per sample, in order, and its result replaces the
// anisotropy from that sample on.
PointPredictions crossValidationKriging(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                        const std::function<Anisotropy(std::size_t)>& before,
                                        std::optional<std::int64_t> neighbours, const ProgressFn& progress,
                                        std::optional<double> mean, const std::vector<DriftRaster>& drifts) {
  const KrigedAttribute kriged = krigedAttribute(samples, model, mean, drifts);
  const KrigingConfig config = krigedConfig(kriged, model, a);
  if (neighbours) {
    const NeighbourhoodKriging nk(config, *neighbours);
    PointPredictions out;
    for (const KrigingPoint& k : nk.leaveOneOutAll()) {
      out.predicted.push_back(backTransformedEstimate(kriged, k));
      out.variance.push_back(k.variance);
    }
    return out;
  }
  requireGlobalKriging(samples.size());
  LeaveOneOut loo(config);
  PointPredictions out;
  out.predicted.resize(loo.size());
  out.variance.resize(loo.size());
  // The full system's factorisation and inverse take most of the work; the predictions from it
  // the rest. A later change of the anisotropy, or a sample that needs a system of its own, holds
  // the fraction where it stands while it is worked on.
  constexpr double kPrepared = 0.9;
  const auto n = static_cast<long long>(loo.size());
  const ProgressFn predictions = progressPart(progress, kPrepared, 1.0);
  for (std::size_t i = 0; i < loo.size(); ++i) {
    if (before) {
      const Anisotropy now = before(i);
      loo.setAnisotropy(now.factor, now.angle);
    }
    // The fraction reached before sample i: with 200 samples, i = 100 gives 0.9 + 0.1 * 100 / 200
    // = 0.95. A part that starts and ends there cannot move the bar.
    const double at = kPrepared + (1.0 - kPrepared) * static_cast<double>(i) / static_cast<double>(n);
    const ProgressFn here = progressPart(progress, at, at);
    // The order matters: the anisotropy is set first, then the system is prepared for it, then the
    // sample is predicted from it. Only the first call gets the wide progress range, since it does
    // the full factorisation.
    loo.prepare(i == 0 ? progressPart(progress, 0.0, kPrepared) : here);
    const KrigingPoint k = loo.predictPoint(i, here);
    out.predicted[i] = backTransformedEstimate(kriged, k);
    out.variance[i] = k.variance;
    if (predictions) predictions(static_cast<long long>(i) + 1, n);
  }
  return out;
}

std::vector<double> crossValidationPredictions(const PointSet& samples, const FittedModel& model,
                                               Anisotropy a,
                                               const std::function<Anisotropy(std::size_t)>& before) {
  return crossValidationKriging(samples, model, a, before).predicted;
}

std::string predictionsCsvText(const PointSet& points, const PointPredictions& p) {
  // Both vectors are checked because the loop indexes them by the points' count; a shorter one
  // would be read past its end.
  if (p.predicted.size() != points.size() || p.variance.size() != points.size())
    throw Error(fmt::format("Prediction table: {} points, {} predictions and {} variances", points.size(),
                            p.predicted.size(), p.variance.size()));
  std::string out = "sample,x,y,z,predicted,error,variance\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double z = points.z[i], zp = p.predicted[i];
    out += fmt::format("{},{},{},{},{},{},{}\n", i, shortest(points.x[i]), shortest(points.y[i]), shortest(z),
                       shortest(zp), shortest(z - zp), shortest(p.variance[i]));
  }
  return out;
}

void writePredictionsCsv(const std::string& path, const PointSet& points, const PointPredictions& p) {
  // The whole text is built before the write starts, so a length mismatch throws without touching
  // the file at path.
  writeFileReplacing(path, predictionsCsvText(points, p));
}

void writePredictionsLayer(const std::string& path, const PointSet& points, const PointPredictions& p,
                           const std::string& crsWkt) {
  predictionsCsvText(points, p);  // the same check of the lengths
  PointFields f;
  f.names = {"sample", "x", "y", "z", "predicted", "error", "variance"};
  f.integer = {true, false, false, false, false, false, false};
  std::vector<double> number(points.size()), error(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The columns are all doubles, so the sample number is stored as one and marked as an integer
    // in the flags above. It counts from 0, as in the CSV table.
    number[i] = static_cast<double>(i);
    error[i] = points.z[i] - p.predicted[i];
  }
  f.columns = {number, points.x, points.y, points.z, p.predicted, error, p.variance};
  writePointLayer(path, points.x, points.y, f, crsWkt);
}

std::string validationHeaderText(const std::string& samplePath, const PointSet& samples,
                                 const std::string& validationPath, const PointSet& validation) {
  return fmt::format("Sample File: {}\n\n", samplePath) + countAndRange("Estimation Samples", samples) +
         fmt::format("Validation File: {}\n\n", validationPath) +
         countAndRange("Validation Samples", validation);
}

// The points' z must already be on the scale of the predictions. For an indicator model those lie
// in [0, 1], so the points to pass are the ones comparedPoints returns, not the raw samples.
std::string errorStatisticsText(const PointSet& points, const std::vector<double>& predicted) {
  // This also throws when the lengths differ, which protects the indexing of predicted in the
  // table below.
  const ErrorStatistics s = errorStatistics(points.z, predicted);
  std::string out = "\nError Statistics\n";
  out += "  Minimun: " + twoDecimals(s.minimum) + "\n";
  out += "  Maximun: " + twoDecimals(s.maximum) + "\n";
  out += "  Mean: " + twoDecimals(s.mean) + "\n";
  out += "  Variance: " + twoDecimals(s.variance) + "\n";
  out += "  Standard Deviation: " + twoDecimals(s.stdev) + "\n";
  out += "  Coeff. Variation: " + twoDecimals(s.coeffVariation) + "\n";
  out += "  RMS: " + twoDecimals(s.rms) + "\n";
  out += "\nSample  X location Y location Z Sampled Z Predicted DeltaZ\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double z = points.z[i], zp = predicted[i];
    out += fmt::format("{:04d} {} {} {} {} {}\n", i, twoDecimals(points.x[i]), twoDecimals(points.y[i]),
                       fixed(z, 2, 5), fixed(zp, 2, 5), fixed(z - zp, 2, 5));
  }
  // The leading line break leaves a blank line after the table, and the text ends without a line
  // break.
  out += "\n  Z and Zp Correlation: " + fixed(s.correlation, 4);
  return out;
}

std::string validationText(const std::string& samplePath, const PointSet& samples,
                           const std::string& validationPath, const PointSet& validation,
                           const std::vector<double>& predicted) {
  return validationHeaderText(samplePath, samples, validationPath, validation) +
         errorStatisticsText(validation, predicted);
}

// The samples serve as both the data and the points tested, so one file block is written where
// validationText writes two.
std::string crossValidationText(const std::string& samplePath, const PointSet& samples,
                                const std::vector<double>& predicted) {
  return fmt::format("Sample File: {}\n\n", samplePath) + countAndRange("Samples", samples) +
         errorStatisticsText(samples, predicted);
}

}  // namespace tarvolin
