#pragma once
// The main window's File menu: "Save Study...", "Open Study..." and "Open Recent", the study's
// name in the window title (with "*" while the controls differ from the study as saved or
// opened), and the question before closing with unsaved changes.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/samplefile.h"
#include "model/vgmodel.h"
#include "study/studyfile.h"

namespace tarvolin::app {

// Adds the File menu to the main window and starts following the controls for the title.
void buildFileMenu();

// Every control of the main window an operation reads, in the batch tool's terms.
StudySettings studyFromControls();
// Records the layer, fields and coordinate systems of o that are given (the options a vector
// file is read with).
void setLayerOptions(StudySettings& study, const SampleOptions& o);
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
// changes nothing. A sample file that is not found is asked for. A study of another sample file
// than the window's is offered to a new window of the program (`tarvolin SAMPLES --study
// STUDY`); this one stays as it is.
void openStudyFile(const std::string& path);
// The same on the window's samples, whatever sample file the study names (`tarvolin SAMPLES
// --study STUDY`): the study's settings applied to these samples.
void openStudyOnLoadedSamples(const std::string& path);

// Starts a program detached from this one, with its arguments as a list (no shell), in the
// current folder; false with the reason in `error`.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& args, QString& error)>;
// Replaces the starter of new windows (a test's); an empty one restores the real one.
void setProgramStarter(ProgramStarter starter);
// Whether the window may close: true without unsaved changes of an open or saved study, else
// what the user answers to the question.
bool mayCloseWithStudy();
// The window title for the current study (none: the program's title).
void refreshStudyTitle();

}  // namespace tarvolin::app
