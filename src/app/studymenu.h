#pragma once
// The main window's File menu: "Save Study...", "Open Study..." and "Open Recent", the study's
// name in the window title (with "*" while the controls differ from the study as saved or
// opened), and the question before closing with unsaved changes.
#include <optional>
#include <string>
#include <vector>

#include "model/vgmodel.h"
#include "study/studyfile.h"

namespace tarvolin::app {

// Adds the File menu to the main window and starts following the controls for the title.
void buildFileMenu();

// Every control of the main window an operation reads, in the batch tool's terms.
StudySettings studyFromControls();
// What a study sets in the model controls once their sliders are built for its semivariogram.
struct StudyModel {
  std::optional<VariogramModel> model;  // none: the model box names no family ("All")
  std::string modelName;
  int chosenStructure = 0;
  bool fixNugget = false;
};
// Sets the controls but the model's from the study: refuses (throws tarvolin::Error, naming the
// field) a study whose values the controls cannot take, before changing anything. Adds notes of
// values set to a slider's end to `notes`; returns the model's settings, for
// restoreModelControls.
StudyModel applyStudyToControls(const StudySettings& study, std::vector<std::string>& notes);
void restoreModelControls(const StudyModel& m);

// "Save Study...": asks for a file (the study's own when one is open) and writes the study.
void savestudy();
// "Open Study...": asks for a study file and opens it.
void openstudy();
// Opens the study file: restores the controls, writes the model file from its text (keeping the
// previous one as the backup) and runs the semivariogram once; a refusal shows its message and
// changes nothing. A sample file that is not found is asked for.
void openStudyFile(const std::string& path);
// Whether the window may close: true without unsaved changes of an open or saved study, else
// what the user answers to the question.
bool mayCloseWithStudy();
// The window title for the current study (none: the program's title).
void refreshStudyTitle();

}  // namespace tarvolin::app
