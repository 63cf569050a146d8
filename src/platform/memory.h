#pragma once
#include <cstddef>

namespace tarvolin {

// Bytes of memory the system reports as available for new allocations; 0 when unknown.
std::size_t availableMemory();

// Throws SettingsError naming `what` when `bytes` would not fit in the memory available
// (keeping a tenth in reserve); does nothing when the amount available is unknown.
void requireMemory(std::size_t bytes, const char* what);

}  // namespace tarvolin
