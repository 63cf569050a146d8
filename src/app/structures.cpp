/*
 * Keeps one entry per structure of the model, while the panel has a single set of controls that
 * shows the chosen entry. The shown controls are therefore copied back into their entry before
 * another is loaded, the list is resized or the whole model is read; without that copy the last
 * slider moves would be lost. The nugget belongs to the model as a whole and stays in its own
 * slider, outside the entries.
 */
#include "app/structures.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

#include "app/chart.h"
#include "app/state.h"
#include "app/variogram.h"
#include "model/modelsliders.h"
#include "platform/ui/sliderwidget.h"

namespace tarvolin::app {
namespace {

StructureControls shown() {
  const AppState& s = state();
  return {s.varmodel.get(), s.w_c0->slider(), s.w_rg->slider(), s.w_sm->slider()};
}

// The Structure box lists 1..K and shows the chosen one.
void showStructureBoxes() {
  AppState& s = state();
  const int k = static_cast<int>(s.structures.size());
  if (s.spinStructures) {
    // Blocked, as here and below the boxes follow the list and no user has chosen anything;
    // clearing and refilling would otherwise signal passing index changes.
    const QSignalBlocker block(s.spinStructures);
    s.spinStructures->setValue(k);
  }
  if (s.comboboxStructure) {
    const QSignalBlocker block(s.comboboxStructure);
    s.comboboxStructure->clear();
    for (int i = 1; i <= k; ++i) s.comboboxStructure->addItem(QString::number(i));
    s.comboboxStructure->setCurrentIndex(s.chosenStructure);
  }
}

// Puts an entry on the controls without storing the one shown, so the caller must have called
// storeChosenStructure first and `index` must lie within the list. The nugget slider is handed
// back as it stands.
void load(int index) {
  AppState& s = state();
  s.chosenStructure = index;
  const StructureControls& c = s.structures[static_cast<std::size_t>(index)];
  s.varmodel.set(c.model);
  installModelSliders({s.w_ne->slider(), c.contribution, c.range});
  if (s.w_sm) s.w_sm->setValue(c.smoothness.real());
}

}  // namespace

void storeChosenStructure() {
  AppState& s = state();
  if (!s.w_c0 || !s.w_rg || !s.w_sm) return;
  if (s.structures.empty()) s.structures.push_back(shown());
  // Keeps the index inside the list: with 2 entries, an index of 2 becomes 1.
  s.chosenStructure = std::clamp(s.chosenStructure, 0, static_cast<int>(s.structures.size()) - 1);
  s.structures[static_cast<std::size_t>(s.chosenStructure)] = shown();
}

void chooseStructure(int index) {
  AppState& s = state();
  storeChosenStructure();
  // A combo box reports -1 when nothing is selected. That, an index past the end or the structure
  // already shown only refreshes the boxes, without a redraw.
  if (index < 0 || index >= static_cast<int>(s.structures.size()) || index == s.chosenStructure) {
    showStructureBoxes();
    return;
  }
  load(index);
  showStructureBoxes();
  fitandshow_varfit();
}

void setStructureCount(int count) {
  AppState& s = state();
  storeChosenStructure();
  count = std::clamp(count, 1, kMaxStructures);
  while (static_cast<int>(s.structures.size()) < count) s.structures.push_back(s.structures.back());
  // The list has at least `count` entries by now, so this can only drop entries from its end.
  s.structures.resize(static_cast<std::size_t>(count), s.structures.back());
  // The shown structure was dropped: with structure 3 shown and a count of 2, load(1) shows the
  // last one left.
  if (s.chosenStructure >= count) load(count - 1);
  showStructureBoxes();
  fitandshow_varfit();
}

void takeModel(const VariogramModel& m) {
  AppState& s = state();
  if (!s.w_ne || !s.w_c0 || !s.w_rg || m.structures.empty()) return;
  storeChosenStructure();
  // Added entries start as copies of the last one, and keep its smoothness unless their own family
  // is Matern.
  s.structures.resize(m.structures.size(), s.structures.back());
  for (std::size_t i = 0; i < m.structures.size(); ++i) {
    const Structure& st = m.structures[i];
    StructureControls& c = s.structures[i];
    c.model = QString::fromUtf8(modelDisplayName(st.kind).data());
    c.contribution.hold(st.contribution);
    c.range.hold(st.range);
    if (st.kind == ModelKind::Matern) c.smoothness.set(st.smoothness);
  }
  Slider nugget = s.w_ne->slider();
  nugget.hold(m.nugget);
  s.chosenStructure = 0;
  const StructureControls& first = s.structures.front();
  s.varmodel.set(first.model);
  // load is not used here because it would pass on the nugget slider's present value instead of
  // the model's.
  installModelSliders({nugget, first.contribution, first.range});
  if (s.w_sm) s.w_sm->setValue(first.smoothness.real());
  showStructureBoxes();
  fitandshow_varfit();
}

int structureCount() {
  const AppState& s = state();
  return std::max(1, static_cast<int>(s.structures.size()));
}

int chosenStructure() { return structureCount() > 1 ? state().chosenStructure : 0; }

std::vector<StructureControls> structureControls() {
  storeChosenStructure();
  return state().structures;
}

double contributionsBeforeChosen() {
  const AppState& s = state();
  if (s.structures.size() < 2) return 0.0;
  double sum = 0.0;
  // Entries before the chosen one are not on the controls, so they are current without storing
  // first. With contributions 2, 3 and 5 and the third chosen, the sum is 5.
  for (int i = 0; i < s.chosenStructure && i < static_cast<int>(s.structures.size()); ++i)
    sum += s.structures[static_cast<std::size_t>(i)].contribution.real();
  return sum;
}

std::optional<VariogramModel> controlsModel() {
  const AppState& s = state();
  VariogramModel m;
  m.nugget = s.w_ne->real();
  for (const StructureControls& c : structureControls()) {
    const std::optional<ModelKind> kind = modelKindFromExactName(c.model.toStdString());
    if (!kind) return std::nullopt;
    m.structures.push_back({*kind, c.contribution.real(), c.range.real(), c.smoothness.real()});
  }
  return m;
}

std::optional<ModelSliders> controlsModelSliders() {
  const AppState& s = state();
  const std::vector<StructureControls> all = structureControls();
  ModelSliders m{all.front().model.toStdString(), s.w_ne->read(), all.front().contribution.read(),
                 all.front().range.read()};
  // The first structure's name, contribution and range already fill the main fields, so index 0
  // adds only its smoothness; the others go whole into `further`.
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::optional<ModelKind> kind = modelKindFromExactName(all[i].model.toStdString());
    if (!kind) return std::nullopt;
    const std::optional<Number> smoothness =
        kind == ModelKind::Matern ? std::optional(all[i].smoothness.read()) : std::nullopt;
    if (i == 0)
      m.smoothness = smoothness;
    else
      m.further.push_back(
          {all[i].model.toStdString(), all[i].contribution.read(), all[i].range.read(), smoothness});
  }
  return m;
}

}  // namespace tarvolin::app
