#pragma once
// The semivariogram map with its anisotropy ellipse (figure 5).
#include "platform/figure/figure.h"

namespace tarvolin::app {

// "Semivariogram Map": computes the map for the Range slider's value with a progress window,
// places the handles anew and draws figure 5. While it computes, the main window's panels do
// not act and a second press only raises the progress window; closing the progress window
// abandons the map and leaves everything as it was.
void semivarmapshow();
// Clears figure 5 and draws the map kept in the state over -lim_fig5 to lim_fig5.
void show_varmap();
// Draws the ellipse with half-axes a (long) and b (short), its long axis ang_rad
// counter-clockwise from east, with its handles and annotations; moves the stored short
// handle onto the drawing.
void show_ellipse_rot(double a, double b, double ang_rad);
// Press and motion on figure 5: take, drag and release the ellipse's handles.
void btpress_ellipse(const figure::Event& event);
void btmotion_ellipse(const figure::Event& event);
// A release after the pointer moved the drag distance from the press that took a handle drops it.
void btrelease_ellipse(const figure::Event& event);

}  // namespace tarvolin::app
