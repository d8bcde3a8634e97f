// Where the running program's executable lives, whatever the working directory.
#pragma once

#include <string>

#include "sys/paths.h"

namespace sys {

// Sets *path to the absolute path of the running executable (UTF-8 on every platform); false with
// *err on failure.
bool ExecutablePath(std::string* path, std::string* err);

}  // namespace sys
