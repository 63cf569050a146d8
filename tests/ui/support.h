#pragma once
// Helpers for window tests: a temporary working directory, and starting and stopping the
// program with scripted dialogs.
#include <QDir>
#include <QPointF>
#include <QString>
#include <QTemporaryDir>

#include "platform/figure/figure.h"
#include "platform/ui/dialogs.h"

namespace tarvolin::testing {

// A fresh working directory for one test; the previous one is restored afterwards.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  QString path(const QString& name) const { return dir_.filePath(name); }
  // Writes a file in the directory and returns its path.
  QString write(const QString& name, const QByteArray& content) const;
  QByteArray read(const QString& name) const;
  bool exists(const QString& name) const { return QFile::exists(path(name)); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// Runs the start-up sequence with the file dialog answered by `sampleFile`; the script stays
// installed (and records every box) until stopProgram. Returns the start-up's exit status, or
// -1 when the program reached its event loop.
int startProgram(const QString& sampleFile, ui::DialogScript& script);
// Closes every window and forgets the run's state.
void stopProgram();

// Runs a handler as a press of its button does and lets the long run it starts, if any, end.
// False when it failed: the handler threw, or the run ended in an error box.
bool runToEnd(void (*handler)());

// The pixel a data point of a figure is drawn at, as the window's event path maps it.
QPointF pixelAt(figure::Figure& f, figure::Point p);
// Pixels per data unit on each axis of a figure, measured across the view's middle half.
struct Scale {
  double x = 0, y = 0;
};
Scale scaleOf(figure::Figure& f);
// Whether the two scales agree within 1%; `why` says what they are, after `when`.
bool equalScale(figure::Figure& f, const char* when, QString* why);

// The example data shipped with the sources.
QString example(const QString& name);

// The 0..100 square of the main window's worked example: corners, centre and a few more.
QByteArray squareSamples();

}  // namespace tarvolin::testing
