/*
 * Settles the options a sample file is read with. A table gets the current options with the
 * layer's choices emptied, while a vector file's layers and their numeric fields are listed in a
 * dialog that starts from the current options.
 */
#include "app/samplelayer.h"

#include <QFileInfo>
#include <QString>

#include "app/state.h"
#include "platform/ui/dialogs.h"
#include "platform/vector.h"

namespace tarvolin::app {
namespace {
QString q(const std::string& t) { return QString::fromStdString(t); }
}  // namespace

SampleOptions optionsFor(const std::string& path, SampleOptions options) {
  if (!isVectorFile(path)) {
    options.layer.clear();
    options.field.clear();
    options.field2.clear();
    options.toCrs.clear();
  }
  return options;
}

std::optional<SampleOptions> askSampleOptions(const std::string& path, const SampleOptions& current) {
  if (!isVectorFile(path)) return optionsFor(path, current);
  std::vector<ui::SampleLayerInfo> layers;
  for (const VectorLayerInfo& l : vectorLayers(path)) {
    ui::SampleLayerInfo info{q(l.name), {}};
    for (const std::string& f : l.numericFields) info.fields << q(f);
    layers.push_back(std::move(info));
  }
  const std::optional<ui::SampleLayerChoice> choice =
      ui::sampleLayerDialog(state().master, QFileInfo(q(path)).fileName(), layers,
                            {q(current.layer), q(current.field), q(current.field2), q(current.toCrs)});
  if (!choice) return std::nullopt;
  // Starts from a copy so that options the dialog does not offer, such as the rule for duplicates,
  // stay as they were; only the four chosen texts are replaced.
  SampleOptions options = current;
  options.layer = choice->layer.toStdString();
  options.field = choice->field.toStdString();
  options.field2 = choice->field2.toStdString();
  options.toCrs = choice->toCrs.toStdString();
  return options;
}

}  // namespace tarvolin::app
