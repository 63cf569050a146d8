#pragma once
#include <cstddef>

namespace tarvolin {

// Bytes of memory the system reports as available for new allocations; 0 when unknown.
std::size_t availableMemory();

// Throws SettingsError naming `what` when `bytes` would not fit in the memory available
// (keeping a tenth in reserve); does nothing when the amount available is unknown.
void requireMemory(std::size_t bytes, const char* what);

// Asks the allocator to keep the memory a run frees for the next allocations instead of
// handing it back to the system at once (which faults it in again, page by page, when the
// next block of a computation asks for the same amount): large blocks come from the heap up
// to 64 MB, and free memory is handed back only beyond 256 MB. Call once, at start-up.
void keepFreedMemory();

}  // namespace tarvolin
