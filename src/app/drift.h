#pragma once
// The drift raster of the semivariogram panel: "Drift raster..." chooses it (its values at the
// samples are an external drift for the residual semivariogram and the kriging), "No drift"
// clears it; figure 12 shows it.
namespace tarvolin::app {

// "Drift raster...": reads the chosen raster (a file GDAL cannot read is told in a box and
// changes nothing), shows its name under the button and the raster in figure 12, and runs the
// semivariogram again. A cancelled dialog changes nothing.
void chosedrift();
// "No drift": no external drift any more; the semivariogram runs again.
void cleardrift();

}  // namespace tarvolin::app
