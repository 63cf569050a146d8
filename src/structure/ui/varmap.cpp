/*
 * Defines one function with an empty body; calling it does nothing.
 */
#include "structure/ui/varmap.h"

namespace tarvolin::app {

void semivarmapshow() {}

}  // namespace tarvolin::app
