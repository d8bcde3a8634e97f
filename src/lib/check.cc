/*
 * Prints the broken invariant and flushes it before aborting, since abort need not flush streams.
 */
#include "lib/check.h"

#include <cstdio>
#include <cstdlib>

namespace lib {

void CheckFailed(const char* file, int line, const char* condition, const char* what) {
  std::fprintf(stderr, "%s:%d: internal error: %s (%s)\n", file, line, what, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace lib
