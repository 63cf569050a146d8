#pragma once
// The maps a decision reads from a kriging run: the probability that the attribute exceeds a
// threshold and its quantiles, node by node, from the kriging of the values on the model's
// scale (estimate/transformed.h), and the names of their grid files.
#include <string>
#include <vector>

#include "estimate/grid.h"
#include "estimate/krige.h"

namespace tarvolin {

// "grid_ok_prob_C.grx" and "grid_ok_q_Q.grx", C and Q in their shortest form
// ("grid_ok_prob_500.grx", "grid_ok_q_0.1.grx").
std::string exceedanceFileName(double c);
std::string quantileFileName(double q);

// Checks the thresholds (finite numbers) and the orders (numbers strictly between 0 and 1),
// and that the model is not of an indicator type (its estimate already is a probability);
// SettingsError otherwise, naming `what` ("--exceed", "Thresholds").
void checkRiskMaps(const std::vector<double>& thresholds, const std::vector<double>& quantiles,
                   bool indicator, const std::string& thresholdsName, const std::string& quantilesName);

// The probability that the attribute exceeds c at each node, and the quantile of order q, as
// grids of the run's nodes.
Grid exceedanceGrid(const KrigingRun& run, double c);
Grid quantileGrid(const KrigingRun& run, double q);

// A comma-separated list of numbers as a dialog entry holds it ("500, 1000"); empty for a text
// of blanks. NumberError naming `entry` for an item that is not a number.
std::vector<double> numberList(const std::string& text, const std::string& entry);

}  // namespace tarvolin
