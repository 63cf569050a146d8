#pragma once
// Every event handler runs inside this guard: a failure prints its description to standard
// error and the handler returns, so the windows and the event loop live on. Refusals of
// settings that make an operation impossible are also shown in an error box, since a desktop
// user may have no console.
#include <functional>

namespace tarvolin::app {

// Runs f; returns false when it failed.
bool guarded(const std::function<void()>& f);

}  // namespace tarvolin::app
