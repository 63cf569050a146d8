#pragma once
// The semivariogram map with its anisotropy ellipse (figure 5).

namespace tarvolin::app {

void semivarmapshow();

}  // namespace tarvolin::app
