/*
 * Reads the kernel's estimate of available memory so that oversized work is refused before it
 * starts, and sets glibc's thresholds for keeping freed blocks.
 */
#include "platform/memory.h"

#include <fmt/format.h>

#include <fstream>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/errors.h"

namespace tarvolin {

std::size_t availableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  std::size_t kb = 0;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  return 0;
}

void requireMemory(std::size_t bytes, const char* what) {
  const std::size_t avail = availableMemory();
  // Dividing before multiplying cannot overflow: with 10 GB available, a request above 9 GB
  // throws. A reading of 0 means unknown and lets every request pass.
  if (avail != 0 && bytes > avail / 10 * 9)
    throw SettingsError(fmt::format("{} needs {:.1f} GB of memory and only {:.1f} GB are available", what,
                                    static_cast<double>(bytes) / 1e9, static_cast<double>(avail) / 1e9));
}

void keepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace tarvolin
