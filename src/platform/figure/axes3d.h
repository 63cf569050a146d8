#pragma once
// Readable axes for the 3-D scatter: round tick values, as many as fit their labels' width,
// and labels in dark text on a light background that turn towards the viewer.
#include <QString>
#include <vector>

class Q3DScatter;

namespace tarvolin::figure {

struct Ticks {
  std::vector<double> values;  // ascending, within the range
  std::vector<QString> labels;
};

// Round values (1, 2, 2.5 or 5 times a power of ten) inside [lo, hi], at most `most` of them
// (at least 2 for a range that holds them), written with the decimals their step needs.
Ticks roundTicks(double lo, double hi, int most);
// How many ticks fit along an axis whose labels are `chars` characters long.
int ticksForLabelWidth(int chars);

// Gives the graph's axes round ticks and readable labels; `points` is the labels' font size.
void styleAxes3D(Q3DScatter* graph, double points);

}  // namespace tarvolin::figure
