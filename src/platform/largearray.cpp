/*
 * Maps and unmaps private anonymous pages, which the system hands over zero-filled, and asks for
 * huge pages only from 2 MiB up.
 */
#include "platform/largearray.h"

#include <sys/mman.h>

namespace tarvolin {

void* mapLarge(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (bytes >= (std::size_t{2} << 20)) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void unmapLarge(void* p, std::size_t bytes) noexcept { munmap(p, bytes); }

}  // namespace tarvolin
