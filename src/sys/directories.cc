/*
 * Opens a file for reading and, when it is refused as not regular, words the error by its kind.
 */
#include "sys/directories.h"

namespace sys {

bool OpenInputFile(const std::string& path, InputFile* file, std::string* err) {
  if (file->Open(path, err)) return true;
  // Any other failure keeps the words Open left in *err.
  if (!file->RefusedNotRegular()) return false;
  NodeKind kind = NodeKind::kOther;
  std::string ignored;
  if (PathKind(path, &kind, &ignored) && kind == NodeKind::kDirectory) {
    *err = "read " + path + ": is a directory";
  } else {
    *err = "open " + path + ": " + *err;
  }
  return false;
}

}  // namespace sys
