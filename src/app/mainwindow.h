#pragma once
// The main window: five framed panels of controls, built in the start-up order.
#include <string>
#include <vector>

namespace tarvolin::app {

inline constexpr const char* kMainTitle =
    "Tarvolin - Exploratory/Structural Analysis and Estimations for Spatial Attributes ";

void createMainWindow();
void buildExpAnalysisPanel();
void buildVarCreatePanel();
void buildVarFitPanel();
void buildSaveExitPanel();
void buildVarPredictPanel();
void createReportWindow();
// Fixes the main window's size to its panels', or to the screen's where that is smaller (the
// panels then scroll inside it).
void fitMainWindowToScreen();
// The status line at the foot of the main window: the notes of the last sample file read (its
// duplicates, a system overridden, ...), joined; empty clears it. The whole text is its tooltip.
void showStatus(const std::vector<std::string>& notes);
// A message of the sample reading in the window's words: the choice "--duplicates mean or first"
// names the "Duplicates" box.
std::string windowWords(std::string text);

}  // namespace tarvolin::app
