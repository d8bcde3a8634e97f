#include "sys/memory.h"

namespace sys {

// Windows grants large pages only to allocations made for them, with a privilege an operator
// rarely holds: nothing to ask for a buffer that exists already.
void PreferLargePages(void*, size_t) {}

}  // namespace sys
