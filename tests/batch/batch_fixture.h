#pragma once
// Runs the batch tool in-process in a fresh working directory, as a user would from a shell.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/commands.h"
#include "support/scratch_dir.h"

namespace tarvolin::testing {

// A one-structure model file of the traditional semivariogram with the given model lines.
inline std::string oneStructureModelText(const char* model, const char* nugget, const char* contribution,
                                         const char* range) {
  return fmt::format(
      "Semivariogram Information\n\n\nExperimental Semivariogram\n  Type: Traditional\n  Number of Lags: 10\n"
      "  Distance Increment: 4\n  Distance Tolerance: 2\n  Angle Direction: 0\n  Angle Tolerance: 90.0\n"
      "  Angle Bandwidth: 1000000\n\nFitted Conceptual Semivariogram\n  Number of Structures: 1\n"
      "  Mathematical Model: {}\n  Nugget Effect: {}\n  Contribution: {}\n  Distance Range: {}",
      model, nugget, contribution, range);
}

class BatchRun : public ::testing::Test {
 protected:
  // The exit status; what was printed is in out_ and err_. The warning that a table's
  // coordinates lie in degree ranges (the small tables of the tests and Jura's do) is left out
  // of err_ unless keepDegreeWarning_ is set.
  int run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    const int status = batch::runBatch(args, out_, err_);
    if (!keepDegreeWarning_) {
      std::istringstream in(err_.str());
      std::string kept;
      for (std::string line; std::getline(in, line);)
        if (line.find("all lie within longitude and latitude ranges") == std::string::npos)
          kept += line + "\n";
      if (!err_.str().empty() && err_.str().back() != '\n' && !kept.empty()) kept.pop_back();
      err_.str(kept);
    }
    return status;
  }
  ScratchDir dir_;
  std::ostringstream out_, err_;
  bool keepDegreeWarning_ = false;
};

}  // namespace tarvolin::testing
