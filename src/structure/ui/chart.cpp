/*
 * Defines two functions with empty bodies; calling them has no effect.
 */
#include "structure/ui/chart.h"

namespace tarvolin::app {

void readandshow_varexp() {}
void fitandshow_varfit() {}

}  // namespace tarvolin::app
