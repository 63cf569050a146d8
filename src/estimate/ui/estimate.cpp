/*
 * Lets the user pick a sample file and fills the prediction panel's entries from it: the file
 * name, the grid's bounds and resolutions, and the search radius.
 */
#include "estimate/ui/estimate.h"

#include <QLineEdit>

#include "app/state.h"
#include "estimate/settings.h"
#include "platform/files.h"
#include "platform/numfmt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"

namespace tarvolin::app {

void choseinputfile() {
  AppState& s = state();
  const std::string path = ui::openSampleFileDialog(s.master, QStringLiteral("Select the input file")).toStdString();
  if (!fileExists(path)) {
    ui::errorBox(s.master, QStringLiteral("error"), QStringLiteral("Could not read csv file of samples"));
    return;
  }
  // The table is read before any entry is set, so an exception here leaves the panel as it was.
  // The radius below comes from the slider's current value, not from the file.
  const GridTexts g = gridTextsFromTable(readTable(path));
  auto q = [](const std::string& t) { return QString::fromStdString(t); };
  s.entrysamplename->setText(q(path));
  s.entrybbxmin->setText(q(g.xmin));
  s.entrybbxmax->setText(q(g.xmax));
  s.entrybbymin->setText(q(g.ymin));
  s.entrybbymax->setText(q(g.ymax));
  s.entryresx->setText(q(g.resx));
  s.entryresy->setText(q(g.resy));
  s.entryradius->setText(q(shortest(s.w_rg->read())));
}

void idw() {}
void ordkrig() {}
void valid() {}
void crossvalid() {}

}  // namespace tarvolin::app
