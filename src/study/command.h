#pragma once
// The tarvolin-batch command line of one operation, from a study's settings: the operation, its
// files, and the options it takes whose texts differ from their initial values, every word
// quoted for a POSIX shell.
#include <string>
#include <vector>

#include "study/studyfile.h"

namespace tarvolin {

// `word` as a POSIX shell reads it back unchanged: as it is when it holds only letters, digits
// and "%+,-./:=@_", else in single quotes (a quote inside written '\'').
std::string shellQuoted(const std::string& word);

// What an operation of the batch tool takes.
struct OperationOptions {
  std::vector<std::string> accepted;  // every option and flag, in the order the command declares them
  std::vector<std::string> flags;     // those of them without a value
  std::vector<std::string> required;  // options written whatever their value
};

// "tarvolin-batch OPERATION FILE... --name value ...": the options of `settings` the operation
// accepts, in its order, each when it is required or its texts differ from `initial`'s (an
// option `initial` does not hold always differs); the flags of `settings` it accepts. A file
// whose name starts with "-" is written from the working directory ("./-a.csv").
std::string batchCommandLine(const std::string& operation, const std::vector<std::string>& files,
                             const StudySettings& settings, const StudySettings& initial,
                             const OperationOptions& options);

}  // namespace tarvolin
