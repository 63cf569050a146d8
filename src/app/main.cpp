#include <QApplication>

#include "app/lifecycle.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarvolin"));
  QApplication::setQuitOnLastWindowClosed(false);
  if (std::optional<int> failed = tarvolin::app::startup()) return *failed;
  return QApplication::exec();
}
