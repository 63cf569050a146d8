#pragma once
// The estimation operations of the prediction panel and the two grid services they share.
#include <QString>
#include <cstddef>
#include <string>

#include "estimate/grid.h"
#include "estimate/mask.h"
#include "estimate/settings.h"
#include "platform/figure/figure.h"

class QLabel;
class QPushButton;

namespace tarvolin::app {

// "Sample File...:": another sample file for the estimations; refills the panel's entries.
void choseinputfile();
// "Duplicates": what becomes of samples that share a place (`index` in duplicatesChoices()),
// for the samples of every operation: the samples are read again (the semivariogram's and the
// estimations') and the semivariogram run again; a refusal shows its message and changes nothing.
void choseduplicates(int index);
// "Mask...": a polygon layer that clips the grids of the estimations (checked when chosen; a
// cancelled dialog changes nothing); its file's name is shown beside the button.
void chosemask();
// "No mask": the estimations cover the whole grid again.
void clearmask();
// The four estimations run off the window thread, one at a time, reading their settings when
// they start; figures and files are drawn and written when a run completes.
// "Inv. Dist. Weighted": figure 6 and grid_idw.grx (grid_nears.grx for one neighbour).
void idw();
// "Ordinary Kriging": variances in figure 8 and grid_ok_std.grx, then estimates in figure 7
// and grid_ok_est.grx.
void ordkrig();
// "OK Validation" and "OK Cross Validation": error statistics in a result window.
void valid();
void crossvalid();
// "Simulation": sequential Gaussian simulation with the saved model (fitted on normal scores), the
// entries' realisations, neighbours and seed; writes the summaries' grid files (mean, variance,
// the probabilities above the "Maps..." thresholds) and shows a realisation in figure 10 (with
// steps through the others) and a summary map in figure 11.
void simulation();

// The prediction settings as the entries hold them now.
PredictionSettings readPredictionSettings();
// Draws `grid` (row 0 north) over the bounding box of the settings the run started with, with the
// points of `data` on top; `name` and `bar`, when given, name the figure and its colour bar
// instead of the figure number's own ("kriging estimates", "estimate").
// With `outline`, its polygons' rings are drawn as black lines over the image.
void plot_grid(int fignumber, const Grid& grid, const PointSet& data, const GridTexts& t,
               const std::string& name = {}, const std::string& bar = {}, const Mask* outline = nullptr);
// Writes the first nlins rows and ncols columns of `grid` as a grid file for the settings the run
// started with; a file that cannot be written is reported ("Answer" box) and the operation goes on.
// "Export grid..." of figure 6, 7, 8 or 9 (the map it shows): its grid as last computed, through the export
// dialog (GeoTIFF or ASCII grid, and a coordinate system kept for the rest of the run).
void exportgrid(int fignumber);
void save_grid_grx(const std::string& filename, const Grid& grid, const GridTexts& t);
// The samples' markers on a map: crosses, or one-pixel dots for many samples.
figure::ScatterStyle sampleMarkers(std::size_t count);
// A chosen file's row ("Mask...", "Drift raster..."): its name in `label` (the whole path as the
// tooltip), `none` without one, and the clearing button enabled only with one.
void showChosenFile(const QString& path, QLabel* label, QPushButton* clear, const QString& none);

}  // namespace tarvolin::app
