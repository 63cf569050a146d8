#pragma once
// The semivariogram chart (figure 1) and fitting the model by dragging its lines.

namespace tarvolin::app {

void readandshow_varexp();
void fitandshow_varfit();

}  // namespace tarvolin::app
