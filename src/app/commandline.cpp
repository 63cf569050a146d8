/*
 * Turns the program's arguments into a CommandLine value in one pass over them, and holds the
 * version and help texts. Nothing is printed or ended here: the caller acts on the returned
 * action, and on the error text that goes with a refusal. A refusal does not stop the pass,
 * because a later --help or --version still takes its place.
 */
#include "app/commandline.h"

#ifndef TARVOLIN_VERSION
#error "TARVOLIN_VERSION is set by the build from the project's version"
#endif

namespace tarvolin::app {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  // Once "--" has set this, later arguments count as sample file names, so a second one is refused
  // even if it looks like an option.
  bool optionsEnded = false;
  const auto refuse = [&c](std::string why) {
    c.action = CommandLine::Action::Refuse;
    c.error = std::move(why);
  };
  const std::string studyEquals = "--study=";
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (!optionsEnded && (a == "--help" || a == "-h")) return {CommandLine::Action::Help, {}, {}};
    if (!optionsEnded && a == "--version") return {CommandLine::Action::Version, {}, {}};
    // After a refusal the rest is only searched for help and version, so the error kept is the
    // first one met.
    if (c.action == CommandLine::Action::Refuse) continue;
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a == "--in-sample-folder") {
      c.options.inSampleFolder = true;
    } else if (!optionsEnded && (a == "--study" || a.rfind(studyEquals, 0) == 0)) {
      // The file is the next argument as it is (a name starting with "-" too).
      std::optional<std::string> file;
      // Three outcomes: "--study=a.st" gives "a.st", "--study=" gives an empty text, and "--study"
      // as the last argument leaves `file` unset. The increment steps over the value, so the loop
      // does not read it a second time.
      if (a != "--study")
        file = a.substr(studyEquals.size());
      else if (k + 1 < args.size())
        file = args[++k];
      if (!file || file->empty())
        refuse("--study needs a study file");
      else if (c.options.study)
        refuse("one study at most ('" + *c.options.study + "' and '" + *file + "' given)");
      else
        c.options.study = file;
    } else if (!optionsEnded && a.size() > 1 && a.front() == '-') {
      // A lone "-" is one character long and does not come here: it is taken as the sample file.
      refuse("unknown option '" + a + "'");
    } else if (c.options.samples) {
      refuse("one sample file at most ('" + *c.options.samples + "' and '" + a + "' given)");
    } else {
      c.options.samples = a;
    }
  }
  return c;
}

std::string versionText() { return std::string("tarvolin ") + TARVOLIN_VERSION + "\n"; }

std::string helpText() {
  return R"(Usage: tarvolin [--in-sample-folder] [--study STUDY] [SAMPLES]

Tarvolin, the geostatistical study of one attribute measured at scattered points: sample
statistics and plots, experimental semivariograms and the semivariogram map, a fitted model,
inverse-distance and ordinary-kriging grids, validation and cross-validation, in one main
window.

Without SAMPLES the program asks for the sample file at start-up; with it, it opens that file
at once. With --study it then opens the study as File > Open Study does. The program writes its files (pts_varexp.dat, semivar_out.dat, the grid files) in
the current folder, or with --in-sample-folder in the folder of the sample file.

Options:
  --in-sample-folder    Change to the folder of the sample file (given or chosen at
                        start-up) before writing anything, so that the files are written
                        beside the samples. The menu entry starts the program so.
  --study STUDY         Open the study file STUDY once the samples are read, as File >
                        Open Study does: on SAMPLES when given (the study's settings
                        applied to other samples, a value beyond a slider's end set to
                        that end with a note), else on the study's own sample file.
  -h, --help            Print this help and end.
  --version             Print the version and end.
  --                    End the options (before a sample file whose name starts with "-").

Qt's own options (-platform NAME, -style NAME, ...) are accepted as well. tarvolin-batch runs
the same operations from scripts.
)";
}

}  // namespace tarvolin::app
