#pragma once
// Start-up, loading the samples, and the end of a run.
#include <optional>
#include <string>

namespace tarvolin::app {

// Shows the file dialog and loads the chosen sample file into the study. Returns the path, or
// nothing after reporting a failure (the program then ends).
std::optional<std::string> readsamplesres();

// The start-up sequence up to the event loop. Returns nothing when the event loop should run,
// otherwise the exit status of a start-up that failed (the failure was reported).
std::optional<int> startup();

// "Exit": asks, and on yes closes every window and ends the event loop.
void quitapp();
// Closes the main window, its windows and every figure window.
void closeAllWindows();

}  // namespace tarvolin::app
