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

// Runs one operation's command line (argv[0] the command) as runBatch does, printing a
// failure's description on `err`; for the commands that replay a study.
int runOperation(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);
// The options the command takes (its declared options, then its flags); empty for no command.
std::vector<std::string> commandOptions(const std::string& command);
// The flags (options without a value) the command takes: fit's "anisotropy" and "save".
std::vector<std::string> commandFlags(const std::string& command);

int runStudy(const std::vector<std::string>& args, std::ostream& out);
int runReplay(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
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
