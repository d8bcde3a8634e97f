/*
 * Both rules walk a path component by component and return at the first fault.
 */
#include "releaselog/path_rules.h"

#include "sys/paths.h"

namespace releaselog {

bool LeavesReleaseDirectory(std::string_view path) {
  if (!path.empty() && sys::IsPathSeparator(path[0])) return true;
  if (sys::HasDriveColon(path)) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = sys::ElementEnd(path, start);
    if (path.substr(start, end - start) == "..") return true;
    if (end == path.size()) return false;
    start = end + 1;
  }
}

std::string_view WrittenFormFault(std::string_view path) {
  if (path.empty()) return "empty";
  if (path.front() == '/') return "starts with \"/\"";
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    // For the last component `end` is npos, and substr cuts the oversized length to what remains.
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return "has a \"..\" component";
    if (part.empty() || part == ".") return "has an empty or \".\" component";
    // Tested after the component, so that "a/" is caught: its last part is empty.
    if (end == std::string_view::npos) return "";
    start = end + 1;
  }
}

}  // namespace releaselog
