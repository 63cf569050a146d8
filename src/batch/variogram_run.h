#pragma once
// The semivariogram run of the variogram command, shared by the commands that start from it.
#include <string>
#include <vector>

#include "batch/options.h"
#include "data/study.h"
#include "structure/lagfile.h"
#include "structure/semivariogram.h"

namespace tarvolin::batch {

// The options that set the semivariogram's controls.
const std::vector<std::string>& variogramOptions();

// The pairs per lag of "--pairs-per-lag TEXT": "all" is kEveryPair, else a whole number from 1
// up. Throws SettingsError for any other text.
long pairsPerLagOption(const std::string& text);

// The transform of "--transform none|log|nscore"; SettingsError for any other text.
TransformKind transformOption(const std::string& text);
// The trend of "--trend none|linear|quadratic"; SettingsError for any other text.
TrendKind trendOption(const std::string& text);

// Loads the samples into `study`, sets `c` to the initial controls with the options applied,
// runs the semivariogram, writes pts_varexp.dat and keeps its extents in the study. Returns
// the lag table as read back from the file.
std::vector<LagLine> runVariogramFromArgs(const Args& a, const std::string& path, Study& study,
                                          VariogramControls& c);

}  // namespace tarvolin::batch
