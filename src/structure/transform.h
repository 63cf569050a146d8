#pragma once
// The attribute transform: which attribute the semivariogram is about (z1 or a 0/1 indicator
// of it against a cutoff), applied to the sample and pair tables, and its variance.
#include <string>

#include "data/study.h"

namespace tarvolin {

inline constexpr const char* kTypeTraditional = "Traditional";
inline constexpr const char* kTypeIndicatorContinuous = "Indicator Continuous";
inline constexpr const char* kTypeIndicatorCategorical = "Indicator Categorical";
inline constexpr const char* kTypeTraditionalCrossed = "Traditional Crossed";

bool isIndicatorType(const std::string& type);

// Sets lc (2 first), writes the chosen indicator column of every sample, rewrites the
// differences of every pair from column lc and recomputes the variance. The cutoff text is
// read only for the indicator types; one that is not a number throws NumberError after lc was
// set to 2 and before anything else changed.
void indictransf(Study& study, const std::string& type, const std::string& cutoffText);

// Population variance (divisor n) of sample column lc, in the one-pass form s2/n - (s1/n)^2;
// 0.0 with no samples.
double calcvariance(const SampleTable& samples, int lc);

// The column selector a semivariogram run uses for a type text: 4 and 5 for the indicator
// types, 3 for the text "Crossed", 2 otherwise.
int runColumnSelector(const std::string& type);

}  // namespace tarvolin
