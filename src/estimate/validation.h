#pragma once
// Validation of the kriging against a separate sample file and by leave-one-out
// cross-validation: the predictions, the error statistics and the result windows' texts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/driftraster.h"
#include "estimate/krige.h"
#include "estimate/settings.h"
#include "platform/progress.h"

namespace tarvolin {

// Over the errors e = z - zp of n points. The divisors are the program's own and mixed on
// purpose: the squared sum over n - 1 but the mean over n in the standard deviation, the
// correlation's numerator over n - 1 but its standard deviations over n. One point gives
// figures that are not finite (divisions by n - 1 = 0); none, NaN everywhere.
struct ErrorStatistics {
  std::size_t n = 0;
  double minimum = 0, maximum = 0;
  double mean = 0;            // sum e / n
  double stdev = 0;           // sqrt(sum e^2 / (n - 1) - mean^2)
  double variance = 0;        // stdev^2
  double coeffVariation = 0;  // stdev / (mean + 0.00001)
  double rms = 0;             // sqrt(sum e^2 / n)
  double correlation = 0;     // [sum (z - zbar)(zp - zpbar) / (n - 1)] / (sigma_z sigma_zp), sigmas over n
};
ErrorStatistics errorStatistics(const std::vector<double>& z, const std::vector<double>& zp);

// Predictions at points, in point order, each with the kriging variance of its system.
struct PointPredictions {
  std::vector<double> predicted;
  std::vector<double> variance;
};

// The "OK Validation" operation: predictions at the validation points from all estimation
// samples (or, with `neighbours`, from each point's K nearest) with the saved model and the
// anisotropy entries, in file order. Throws SettingsError for a validation file without points
// or with a point that is not complete. The kriging follows the model file as a grid's does
// (estimate/transformed.h): predictions in the attribute's units (an indicator model's are
// probabilities, to be compared with comparedPoints), variances of the transformed values;
// simple kriging with `mean` when given.
// With drift rasters (read and checked against the samples' system by the caller), kriging with
// those external drifts: a validation point outside a raster or on its no-data is refused
// (SettingsError naming its file and line).
PointPredictions validationKriging(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                   const PointSet& validation, const ProgressFn& progress = {},
                                   std::optional<std::int64_t> neighbours = std::nullopt,
                                   std::optional<double> mean = std::nullopt,
                                   const std::vector<DriftRaster>& drifts = {});
// The predictions of validationKriging alone.
std::vector<double> validationPredictions(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                          const PointSet& validation, const ProgressFn& progress = {});

// The prediction of each sample from all the others, in file order, with its leave-one-out
// kriging variance. `before(i)`, when given, is called before sample i and returns the
// anisotropy to use from then on (the entries are read anew for each sample; a progress
// display refreshes there).
// With `neighbours`, each sample is predicted from its K nearest other samples (`before` is then
// not called: the anisotropy stays as given). `progress` hears of the work of the global system
// (its factorisation and inverse in blocks, then the samples); a throw from it stops the work.
// The kriging follows the model file as validationKriging's does; a normal score table is built
// once from every sample and serves every left-out one.
PointPredictions crossValidationKriging(const PointSet& samples, const FittedModel& model, Anisotropy a,
                                        const std::function<Anisotropy(std::size_t)>& before = {},
                                        std::optional<std::int64_t> neighbours = std::nullopt,
                                        const ProgressFn& progress = {},
                                        std::optional<double> mean = std::nullopt,
                                        const std::vector<DriftRaster>& drifts = {});
// The predictions of crossValidationKriging alone.
std::vector<double> crossValidationPredictions(const PointSet& samples, const FittedModel& model,
                                               Anisotropy a,
                                               const std::function<Anisotropy(std::size_t)>& before = {});

// The results as comma-separated text: the header line "sample,x,y,z,predicted,error,variance",
// then one line per point: its number from 0 as the listing numbers it (without the leading
// zeros), x, y, z, the prediction, the error z - predicted and the variance, each number in the
// shortest form that reads back as the same value. Every line ends with a line break.
std::string predictionsCsvText(const PointSet& points, const PointPredictions& p);
// Writes that text through a temporary file renamed over `path`. Throws FileError.
void writePredictionsCsv(const std::string& path, const PointSet& points, const PointPredictions& p);

// The same table as a point layer (GeoPackage or GeoJSON by the extension of `path`, as
// platform/vector.h writes it), one point at each (x, y) with the fields sample (an integer), x,
// y, z, predicted, error and variance, in the coordinate system `crsWkt` (empty: none). Throws SettingsError
// for another extension, FileError when it cannot be written.
void writePredictionsLayer(const std::string& path, const PointSet& points, const PointPredictions& p,
                           const std::string& crsWkt);

// The validation window's first ten lines (written before the model is read), each ending in
// a line break.
std::string validationHeaderText(const std::string& samplePath, const PointSet& samples,
                                 const std::string& validationPath, const PointSet& validation);
// From the empty line before "Error Statistics" to the correlation line, which ends without a
// line break; the listing numbers the points from 0000.
std::string errorStatisticsText(const PointSet& points, const std::vector<double>& predicted);
// The whole windows' texts.
std::string validationText(const std::string& samplePath, const PointSet& samples,
                           const std::string& validationPath, const PointSet& validation,
                           const std::vector<double>& predicted);
std::string crossValidationText(const std::string& samplePath, const PointSet& samples,
                                const std::vector<double>& predicted);

}  // namespace tarvolin
