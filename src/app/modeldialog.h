#pragma once
// Saving the model file from the controls, and its view and edit dialog.
#include <QString>

#include "model/modelfile.h"

class QWidget;

namespace tarvolin::app {

// "Semivar Save": writes the model file from the controls and confirms; refuses "All", which
// names no model.
void savesemivar();
// "Semivar Edit": opens a further view and edit dialog on the model file's model section.
void updatesemivar();
// The dialog's Save: checks every field (model/modeledit.h; a refusal throws and writes
// nothing), rewrites the model section through the temporary file, keeping the old file as the
// backup, shows the edited model in the main window's box, sliders and chart, and confirms.
void save_semivarupdt(const ModelTexts& edit);
// The dialog's Exit.
void exit_win(QWidget* win);

}  // namespace tarvolin::app
