#include "app/guard.h"

#include <exception>
#include <iostream>

#include "app/state.h"
#include "platform/errors.h"
#include "platform/ui/dialogs.h"

namespace tarvolin::app {
namespace {

// A desktop user has no console: every failure is shown in a box as well as written to standard
// error. Messages quote what the user typed cut to a readable length already; a box text is cut
// once more so that no message makes the box unreadable or slow to build.
void report(const std::string& what) {
  std::cerr << what << std::endl;
  std::string text = what;
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  ui::errorBox(state().master, QStringLiteral("error"), QString::fromStdString(excerpt(text, 2000)));
}

}  // namespace

bool guarded(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown failure");
  }
  return false;
}

}  // namespace tarvolin::app
