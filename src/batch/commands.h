#pragma once
// The batch tool's commands. Each prints its result on `out` (and warnings on `err`, where it
// takes it) and returns the exit status; failures are thrown and reported by runBatch.
#include <ostream>
#include <string>
#include <vector>

namespace tarvolin::batch {

// Runs one command line (argv without the program name). Prints a failure's description on
// `err` and returns 1; 0 on success. `out` is flushed before returning: output that could not
// be written (a full disk, a closed output) is a failure too, with the system's reason when
// `out` writes through a DescriptorOutput (batch/output.h).
int runBatch(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

int runStats(const std::vector<std::string>& args, std::ostream& out);
int runVariogram(const std::vector<std::string>& args, std::ostream& out);
int runIdw(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runMap(const std::vector<std::string>& args, std::ostream& out);
int runKrige(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runValidate(const std::vector<std::string>& args, std::ostream& out);
int runCrossvalidate(const std::vector<std::string>& args, std::ostream& out);
int runFit(const std::vector<std::string>& args, std::ostream& out);
int runSimulate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSimsummary(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tarvolin::batch
