/*
 * Parses the command line twice: before Qt exists, so that help and version answer without a
 * display, and again once QApplication has taken its own options out. A run then passes through
 * startup, which may end it with a status, into the event loop.
 */
#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/lifecycle.h"
#include "app/longrun.h"
#include "platform/memory.h"

namespace {

std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace

int main(int argc, char** argv) {
  tarvolin::keepFreedMemory();
  using tarvolin::app::CommandLine;
  // --help and --version need no display: answered before Qt is started.
  CommandLine line = tarvolin::app::parseCommandLine(arguments(argc, argv));
  if (line.action == CommandLine::Action::Help || line.action == CommandLine::Action::Version) {
    std::cout << (line.action == CommandLine::Action::Help ? tarvolin::app::helpText()
                                                           : tarvolin::app::versionText())
              << std::flush;
    return std::cout ? 0 : 1;
  }

  QApplication app(argc, argv);  // takes Qt's own options out of argv
  // The first parse's error was ignored, since it may concern an option of Qt's; this result
  // decides.
  line = tarvolin::app::parseCommandLine(arguments(argc, argv));
  if (line.action != CommandLine::Action::Run) {
    std::cerr << "tarvolin: " << line.error << " (see tarvolin --help)\n";
    return 2;
  }
  QApplication::setApplicationName(QStringLiteral("Tarvolin"));
  // The installed menu entry and icon (nothing changes where they are not installed).
  QApplication::setDesktopFileName(QStringLiteral("tarvolin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarvolin")));
  // Closing or hiding windows does not end the loop; the main window's close event calls quit
  // itself.
  QApplication::setQuitOnLastWindowClosed(false);
  if (std::optional<int> failed = tarvolin::app::startup(line.options)) return *failed;
  const int status = QApplication::exec();
  // _Exit runs no static destructors, so nothing global is destroyed under a run still working; it
  // may not flush either.
  if (tarvolin::app::longRunsLeftRunning()) {
    std::cout << std::flush;
    std::cerr << std::flush;
    std::_Exit(status);
  }
  return status;
}
