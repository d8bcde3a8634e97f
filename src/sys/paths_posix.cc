// The path rules of POSIX systems: no volume names, and a colon is an ordinary byte.
#include "sys/paths.h"

namespace sys {

size_t VolumeNameLength(std::string_view) { return 0; }

bool HasDriveColon(std::string_view) { return false; }

}  // namespace sys
