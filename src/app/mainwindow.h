#pragma once
// The main window: five framed panels of controls, built in the start-up order.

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

}  // namespace tarvolin::app
