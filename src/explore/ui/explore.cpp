/*
 * Formats the loaded table's statistics once and opens a window on that text, so a window already
 * open does not follow later changes to the table.
 */
#include "explore/ui/explore.h"

#include "app/state.h"
#include "explore/statistics.h"
#include "platform/ui/textwindow.h"

namespace tarvolin::app {

void samplestatistics() {
  AppState& s = state();
  const std::string text = sampleStatisticsText(s.study.table, s.study.filename);
  ui::TextWindow w = ui::openTextWindow(s.master, 40, 30, QString::fromStdString(text));
  w.window->setObjectName(QStringLiteral("statisticsWindow"));
}

void sampleshistogram() {}
void sampledatashow2d() {}
void sampledatashow3d() {}

}  // namespace tarvolin::app
