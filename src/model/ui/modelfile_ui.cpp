/*
 * Two functions with empty bodies: calling either one changes nothing.
 */
#include "model/ui/modelfile_ui.h"

namespace tarvolin::app {

void savesemivar() {}
void updatesemivar() {}

}  // namespace tarvolin::app
