#pragma once
// The attribute transform: which attribute the semivariogram is about (z1 or a 0/1 indicator
// of it against a cutoff), applied to the sample and pair tables, and its variance.
#include <string>
#include <vector>

#include "data/driftraster.h"
#include "data/study.h"
#include "model/attrtransform.h"
#include "model/trend.h"

namespace tarvolin {

// The type names and isIndicatorType are in model/attrtransform.h.

// Sets lc (2 first), writes the chosen indicator column of every sample, rewrites the
// differences of every pair from column lc and recomputes the variance. The cutoff text is
// read only for the indicator types; one that is not a number throws NumberError after lc was
// set to 2 and before anything else changed.
void indictransf(Study& study, const std::string& type, const std::string& cutoffText);

// The transform of z1 over the study's samples (model/attrtransform.h; a value the transform
// refuses is named by the sample file and its line): written into column kTransformed of every
// sample, which becomes lc, the column the pairs' differences come from. Throws SettingsError
// as AttributeTransform::build does, before anything changed. Returns the transform.
AttributeTransform applyAttributeTransform(Study& study, TransformKind kind);

// The ordinary-least-squares residuals of the attribute in use (z1, or its transform when
// applied) on the trend's functions and the drift rasters' values at the samples
// (model/trend.h's trendResiduals): written into column kTransformed of every sample, which
// becomes lc. Throws SettingsError for a sample outside a drift raster or on its no-data (named
// by the sample file and its line), a drift raster in another coordinate system than the
// samples', and as trendResiduals does; FileError for a raster GDAL cannot read. Nothing changes
// before a throw.
void applyResiduals(Study& study, TrendKind trend, const std::vector<std::string>& driftPaths);

// The drifts' values at the study's samples, one column per raster, after refusing rasters in
// another coordinate system than the samples' (SettingsError naming both) and samples outside a
// raster or on its no-data (SettingsError naming the sample file and line).
std::vector<std::vector<double>> driftsAtSamples(const Study& study, const std::vector<DriftRaster>& drifts);

// Population variance (divisor n) of sample column lc, in the one-pass form s2/n - (s1/n)^2;
// 0.0 with no samples.
double calcvariance(const SampleTable& samples, int lc);

// The column selector a semivariogram run uses for a type text: 4 and 5 for the indicator
// types, 3 for the text "Crossed", 2 otherwise.
int runColumnSelector(const std::string& type);

}  // namespace tarvolin
