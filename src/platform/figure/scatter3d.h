#pragma once
// A numbered figure window holding a rotatable 3-D scatter coloured by height, with a colour
// bar. Without OpenGL (the offscreen platform, or no usable context) the window shows a
// message in place of the view; everything else works the same.
#include <QImage>
#include <QSize>
#include <string>
#include <vector>

namespace tarvolin::figure {

struct Scatter3D {
  std::vector<double> x{}, y{}, z{};  // z is drawn upwards and gives each point its colour
  std::string colormap = "rainbow";
  std::string title{}, xLabel{}, yLabel{}, zLabel{};
};

struct Scatter3DInfo {
  bool open = false;
  bool openGL = false;
  std::string windowTitle{}, title{}, xLabel{}, yLabel{}, zLabel{}, colormap{};
  std::string message{};      // shown instead of the view without OpenGL
  std::size_t points = 0;     // points drawn (those with finite x, y and z)
  double zMin = 0, zMax = 0;  // the colour bar's range
};

// Creates or reuses window `number`, replaces what it shows with `data` and shows it without
// blocking. Throws Error for unequal lengths or an unknown colour map.
void showScatter3D(int number, const Scatter3D& data);
Scatter3DInfo describeScatter3D(int number);
// The 3-D view rendered off screen; a null image without OpenGL or without the window.
QImage renderScatter3D(int number, QSize size);
// Whether the 3-D view can be created here.
bool openGLUsable();

}  // namespace tarvolin::figure
