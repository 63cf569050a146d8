#pragma once
// A numbered figure window holding a rotatable 3-D scatter coloured by height, with a colour
// bar and a toolbar: Home (the starting camera), Save (a PNG of the window's figure, at a
// chosen size), the program's note and a note of the mouse controls. A clicked point keeps its
// colour, a black arrow points down at it and its values show beside it. Without OpenGL (the
// offscreen platform, or no usable context) the window shows a message in place of the view; everything else
// works the same.
#include <QImage>
#include <QSize>
#include <string>
#include <vector>

#include "platform/figure/figure.h"

class QWidget;

namespace tarvolin::figure {

struct Scatter3D {
  std::vector<double> x{}, y{}, z{};  // z is drawn upwards and gives each point its colour
  std::string colormap = "rainbow";
  std::string title{}, xLabel{}, yLabel{}, zLabel{};
  std::string name{};  // the content's name in the window title, as Figure::setName
  std::string note{};  // shown in the toolbar ("20,000 of 100,000 samples shown"); "" for none
};

struct Scatter3DInfo {
  bool open = false;
  bool openGL = false;
  std::string windowTitle{}, title{}, xLabel{}, yLabel{}, zLabel{}, colormap{};
  std::string message{};      // shown instead of the view without OpenGL
  std::string controls{};     // the toolbar's note of what the mouse does
  std::string note{};         // the program's note in the toolbar
  std::size_t points = 0;     // points drawn (those with finite x, y and z)
  double zMin = 0, zMax = 0;  // the colour bar's range
};

// Creates or reuses window `number`, replaces what it shows with `data` and shows it without
// blocking. Throws Error for unequal lengths or an unknown colour map.
void showScatter3D(int number, const Scatter3D& data);
Scatter3DInfo describeScatter3D(int number);
// The 3-D view rendered off screen; a null image without OpenGL or without the window.
QImage renderScatter3D(int number, QSize size);
// Writes the window's figure (title, view and colour bar) as a PNG of `size` pixels, as its
// Save button does; throws Error for a closed window or a bad size, FileError when the file
// cannot be written.
void saveScatter3D(int number, const std::string& path, ImageSize size);
QWidget* scatter3DWindow(int number);  // null unless window `number` is an open 3-D figure
// Whether the 3-D view can be created here.
bool openGLUsable();

}  // namespace tarvolin::figure
