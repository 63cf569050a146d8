/*
 * Runs the real program inside a test process: startProgram answers the start-up's file dialog
 * from a script, runToEnd presses a handler and waits for its work, and stopProgram tears the
 * windows down. Working directory, application state and installed script are process-wide, so
 * stopProgram must come before the next start. The figure probes send pointer motions to learn how
 * data units map to pixels.
 */
#include "ui/support.h"

#include <QApplication>
#include <QFile>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/guard.h"
#include "app/lifecycle.h"
#include "app/longrun.h"
#include "app/state.h"

namespace tarvolin::testing {

WorkDir::WorkDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }

// Leaves the directory before dir_ is destroyed, because QTemporaryDir then deletes the folder and
// some platforms refuse to remove a current directory.
WorkDir::~WorkDir() { QDir::setCurrent(previous_); }

QString WorkDir::write(const QString& name, const QByteArray& content) const {
  QFile f(path(name));
  if (f.open(QIODevice::WriteOnly)) f.write(content);
  return path(name);
}

QByteArray WorkDir::read(const QString& name) const {
  QFile f(path(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int startProgram(const QString& sampleFile, ui::DialogScript& script) {
  app::resetState();
  ui::setDialogScript(&script);
  script.files.push_front(sampleFile);
  const std::optional<int> failed = app::startup();
  QApplication::processEvents();
  return failed ? *failed : -1;
}

void stopProgram() {
  app::closeAllWindows();
  QApplication::processEvents();
  // processEvents leaves DeferredDelete events queued, so they are sent by hand, here and again
  // after the loop below has marked more widgets.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!w->parentWidget()) w->deleteLater();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app::resetState();
  ui::setDialogScript(nullptr);
}

bool runToEnd(void (*handler)()) {
  const ui::DialogScript* script = ui::dialogScript();
  const qsizetype errors = script ? script->errorTexts().size() : 0;
  const bool ok = app::guarded(handler);
  app::waitForLongRuns();
  return ok && (!script || script->errorTexts().size() == errors);
}

QPointF pixelAt(figure::Figure& f, figure::Point p) {
  figure::Event seen;
  f.connect(figure::EventKind::Motion, "probe", [&](const figure::Event& e) { seen = e; });
  f.sendMotion(p);
  return {seen.pixel.x, seen.pixel.y};
}

Scale scaleOf(figure::Figure& f) {
  const figure::FigureInfo d = f.describe();
  const double x0 = d.xMin + (d.xMax - d.xMin) / 4, x1 = d.xMax - (d.xMax - d.xMin) / 4;
  const double y0 = d.yMin + (d.yMax - d.yMin) / 4, y1 = d.yMax - (d.yMax - d.yMin) / 4;
  const QPointF a = pixelAt(f, {x0, y0}), b = pixelAt(f, {x1, y1});
  return {std::abs(b.x() - a.x()) / std::abs(x1 - x0), std::abs(b.y() - a.y()) / std::abs(y1 - y0)};
}

bool equalScale(figure::Figure& f, const char* when, QString* why) {
  const Scale s = scaleOf(f);
  // Scales of 0 and 0 would agree, so s.x > 0 rejects a probe that never moved. For 2.00 and 2.01
  // the gap of 0.01 is within 0.0201; for 2.00 and 2.03 it is not.
  const bool ok = s.x > 0 && std::abs(s.x - s.y) <= 0.01 * std::max(s.x, s.y);
  *why = QString("%1: %2 pixels per unit on x, %3 on y").arg(when).arg(s.x).arg(s.y);
  return ok;
}

QString example(const QString& name) { return QStringLiteral(TARVOLIN_EXAMPLES "/") + name; }

QByteArray squareSamples() {
  return "x,y,z\n0,0,10\n100,0,14\n0,100,12\n100,100,20\n50,50,15\n25,75,13\n75,25,16\n"
         "10,40,11\n60,90,18\n90,60,19\n30,20,12.5\n";
}

}  // namespace tarvolin::testing
