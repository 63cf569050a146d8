#pragma once
// The structures of a nested model in the fitting panel: the Model box and the Contribution,
// Range and Smoothness sliders show the chosen structure; the others are kept here.
#include <QString>
#include <optional>
#include <vector>

#include "model/modelfile.h"
#include "model/vgmodel.h"
#include "platform/scale.h"
#include "structure/chart.h"

namespace tarvolin::app {

// One structure's controls as they stand.
struct StructureControls {
  QString model;
  Slider contribution, range, smoothness;
};

// Copies the shown controls into the chosen structure's entry.
void storeChosenStructure();
// Shows structure `index` (0-based) in the Model box and the sliders, and redraws the chart.
void chooseStructure(int index);
// Sets the number of structures (1 to kMaxStructures): new ones copy the last; the chosen one
// stays unless it is removed.
void setStructureCount(int count);
int structureCount();
int chosenStructure();
// Every structure's controls (the shown one included).
std::vector<StructureControls> structureControls();
// The sum of the contributions before the chosen structure (0 with one structure).
double contributionsBeforeChosen();
// The model the controls make (families as named; nullopt when a structure's Model box shows
// no family, as "All" does).
std::optional<VariogramModel> controlsModel();
// The panel takes `m` (an edited model file's): as many structures, each structure's family,
// and the nugget, contribution and range sliders holding its values exactly (a Matern's
// Smoothness slider on its 0.1 steps); structure 1 is shown and the chart redrawn.
void takeModel(const VariogramModel& m);
// The model file's model lines from the controls; nullopt when a structure names no family.
std::optional<ModelSliders> controlsModelSliders();

}  // namespace tarvolin::app
