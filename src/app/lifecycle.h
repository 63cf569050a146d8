#pragma once
// Start-up, loading the samples, and the end of a run.
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "app/commandline.h"

namespace tarvolin::app {

// Loads the sample file into the study: the one given in `options`, else the one chosen in the
// file dialog; with inSampleFolder, first changes to its folder. Returns the path, or nothing
// after reporting a failure (the program then ends).
std::optional<std::string> readsamplesres(const StartOptions& options = {});

// Runs `work` on another thread while window events go on, showing a progress window titled
// "Loading samples" when it has taken a second; rethrows its failure.
void whileShowingProgress(const std::function<void()>& work, const QString& what);

// The start-up sequence up to the event loop, then the study of --study opened on the samples.
// Returns nothing when the event loop should run,
// otherwise the exit status of a start-up that failed (the failure was reported).
std::optional<int> startup(const StartOptions& options = {});

// "Exit": asks, and on yes closes every window and ends the event loop.
void quitapp();
// Closes the main window, its windows and every figure window.
void closeAllWindows();

}  // namespace tarvolin::app
