// Where the running program's executable lives, whatever the working directory.
#pragma once

#include <string>

namespace sys {

// Sets *path to the absolute path of the running executable; false with *err on failure.
bool ExecutablePath(std::string* path, std::string* err);

// The directory part of `path`: everything before its last separator ("." when there is none).
std::string DirectoryOf(const std::string& path);

}  // namespace sys
