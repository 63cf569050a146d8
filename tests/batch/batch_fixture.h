#pragma once
// Runs the batch tool in-process in a fresh working directory, as a user would from a shell.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/commands.h"
#include "support/scratch_dir.h"

namespace tarvolin::testing {

class BatchRun : public ::testing::Test {
 protected:
  // The exit status; what was printed is in out_ and err_.
  int run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return batch::runBatch(args, out_, err_);
  }
  ScratchDir dir_;
  std::ostringstream out_, err_;
};

}  // namespace tarvolin::testing
