#pragma once
// The desktop program's command line: tarvolin [--in-sample-folder] [--study STUDY] [SAMPLES],
// --help, --version. Plain C++, so that --help and --version are answered before the window system is
// touched.
#include <optional>
#include <string>
#include <vector>

namespace tarvolin::app {

// How the program starts: with the sample file given (no start-up dialog) or asking for it, and
// in the current folder or in the sample file's folder.
struct StartOptions {
  std::optional<std::string> samples;
  bool inSampleFolder = false;
  // A study to open once the window is up: on `samples` when given, else on the study's own
  // sample file.
  std::optional<std::string> study;
};

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  StartOptions options;
  std::string error;  // for Refuse: what is wrong, for standard error
};

// Reads the arguments after the program's name. --help (-h) and --version anywhere before "--"
// are answered whatever else is given; otherwise an unknown option, a second sample file, or
// --study without a file or given twice is refused (--study FILE or --study=FILE). "--" ends the options (a
// sample file whose name starts with "-").
CommandLine parseCommandLine(const std::vector<std::string>& args);

// "tarvolin 0.9.0": the version of both programs, from the build's project version.
std::string versionText();
// The text of --help (also the manual page's source).
std::string helpText();

}  // namespace tarvolin::app
