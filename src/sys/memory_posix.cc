#include "sys/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace sys {

void PreferLargePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  // Linux backs an advised range with 2 MiB pages when transparent huge pages are set to
  // "madvise" or "always"; only the whole large pages inside the buffer can be advised.
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace sys
