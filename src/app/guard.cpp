#include "app/guard.h"

#include <exception>
#include <iostream>

#include "app/state.h"
#include "platform/errors.h"
#include "platform/ui/dialogs.h"

namespace tarvolin::app {

bool guarded(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const SettingsError& e) {
    std::cerr << e.what() << std::endl;
    ui::errorBox(state().master, QStringLiteral("error"), QString::fromStdString(e.what()));
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  } catch (...) {
    std::cerr << "unknown failure" << std::endl;
  }
  return false;
}

}  // namespace tarvolin::app
