#include "estimate/ui/estimate.h"

namespace tarvolin::app {

void choseinputfile() {}
void idw() {}
void ordkrig() {}
void valid() {}
void crossvalid() {}

}  // namespace tarvolin::app
