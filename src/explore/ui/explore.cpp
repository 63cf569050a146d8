#include "explore/ui/explore.h"

namespace tarvolin::app {

void samplestatistics() {}
void sampleshistogram() {}
void sampledatashow2d() {}
void sampledatashow3d() {}

}  // namespace tarvolin::app
