#pragma once
// Exploratory analysis of the samples loaded at start: statistics window and plots.
#include <vector>

#include "platform/figure/figure.h"

namespace tarvolin::app {

void samplestatistics();
// Figure 4: 20-bin histogram of z1 with its normal curve scaled by the number of samples.
void sampleshistogram();
// Figure 2: the samples at (x, y) coloured by z1, naming the z1 under the pointer. Each press
// draws the figure afresh, so it always holds one scatter, one label and one hover handler.
void sampledatashow2d();
// Figure 3: the samples at (x, y, z1) in a rotatable 3-D view coloured by z1.
void sampledatashow3d();

// What the hover label of figure 2 describes: the scatter, its hidden label and the columns
// drawn, in file order.
struct HoverState {
  figure::Figure fig;
  figure::Scatter scatter;
  figure::Annotation annot;
  std::vector<double> x, y, z;
};
// Motion on figure 2. Inside the plot area, labels the first sample in file order under the
// pointer with its z1, or hides the label when no sample is under it; outside, does nothing.
void hover(const figure::Event& event, HoverState& point_info);

}  // namespace tarvolin::app
