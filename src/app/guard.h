#pragma once
// Every event handler runs inside this guard: a failure's description is shown in an error box
// titled "error" and written to standard error, and the handler returns, so the windows and the
// event loop live on.
#include <functional>

namespace tarvolin::app {

// Runs f; returns false when it failed.
bool guarded(const std::function<void()>& f);

}  // namespace tarvolin::app
