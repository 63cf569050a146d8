#pragma once
// Saving the model file from the controls, and its view and edit dialog.

namespace tarvolin::app {

void savesemivar();
void updatesemivar();

}  // namespace tarvolin::app
