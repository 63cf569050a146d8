#pragma once
// "Copy Command" of the result windows and figures: the one tarvolin-batch command line that
// makes the same result from the same files, put on the clipboard.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "study/studyfile.h"

namespace tarvolin::ui {
struct TextWindow;
}

namespace tarvolin::app {

// What a result was made from: the operation, its files and the window's settings when it
// started (in the batch tool's terms), and the model file's text then, for an operation that
// reads it.
struct ResultCommand {
  std::string operation;
  std::vector<std::string> files;
  StudySettings settings;
  std::optional<std::string> modelText;
  bool readsModel = false;
};

// Keeps the controls as the program started them for its samples: the initial values an
// option left out of a command takes.
void rememberInitialSettings();

// The window's settings now, for `operation` ("stats", "variogram", "map", "idw", "krige",
// "validate", "crossvalidate", "simulate"); `validation` is validate's second file. The
// estimations read the estimation entries' sample file and follow the model file (not the
// transform and trend boxes), as the window's do.
ResultCommand resultCommand(const std::string& operation, const std::string& validation = {});
// The kriging's command with the probability and quantile maps of the "Maps..." texts.
ResultCommand withRiskMaps(ResultCommand c, const std::string& thresholds, const std::string& quantiles);

// The command line: the operation, its files and the options it takes whose values differ from
// their initial values, quoted for a POSIX shell.
std::string commandText(const ResultCommand& c);

// Adds "Copy Command" under a result window's text (beside its other buttons, with the status
// line below), copying the command `command` gives when pressed (none: nothing to copy yet).
void offerCopyCommand(const ui::TextWindow& w, std::function<std::optional<ResultCommand>()> command);
void offerCopyCommand(const ui::TextWindow& w, const ResultCommand& command);
// Adds "Copy Command" to the toolbar of figure `fignumber`, copying `command`.
void offerCopyCommand(int fignumber, const ResultCommand& command);

}  // namespace tarvolin::app
