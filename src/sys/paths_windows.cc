// The path rules of Windows: drives, shares and device paths at the start of a path.
#include "sys/paths.h"

namespace sys {

size_t VolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  if (path.size() < 3 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return 0;
  // "\\?\C:", "\\.\PhysicalDrive0": the device prefix and its first element.
  if ((path[2] == '?' || path[2] == '.') && (path.size() == 3 || IsPathSeparator(path[3]))) {
    if (path.size() <= 4) return path.size();
    size_t end = ElementEnd(path, 4);
    std::string_view first = path.substr(4, end - 4);
    // "\\?\UNC\server\share" names a share like "\\server\share".
    if ((first == "UNC" || first == "unc") && end < path.size()) {
      end = ElementEnd(path, end + 1);
      if (end < path.size()) end = ElementEnd(path, end + 1);
    }
    return end;
  }
  // "\\server\share": both elements present.
  if (IsPathSeparator(path[2])) return 0;
  size_t server_end = ElementEnd(path, 2);
  if (server_end + 1 >= path.size() || IsPathSeparator(path[server_end + 1])) return 0;
  return ElementEnd(path, server_end + 1);
}

bool HasDriveColon(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

}  // namespace sys
