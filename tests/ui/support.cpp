#include "ui/support.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include "app/guard.h"
#include "app/lifecycle.h"
#include "app/longrun.h"
#include "app/state.h"

namespace tarvolin::testing {

WorkDir::WorkDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }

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

QString example(const QString& name) { return QStringLiteral(TARVOLIN_EXAMPLES "/") + name; }

QByteArray squareSamples() {
  return "x,y,z\n0,0,10\n100,0,14\n0,100,12\n100,100,20\n50,50,15\n25,75,13\n75,25,16\n"
         "10,40,11\n60,90,18\n90,60,19\n30,20,12.5\n";
}

}  // namespace tarvolin::testing
