#pragma once
// Exploratory analysis of the samples loaded at start: statistics window and plots.

namespace tarvolin::app {

void samplestatistics();
void sampleshistogram();
void sampledatashow2d();
void sampledatashow3d();

}  // namespace tarvolin::app
