#include "sys/paths.h"

#include <vector>

namespace sys {
namespace {

bool isSeparator(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The length of the element of `path` that starts at `from`, up to the next separator.
size_t elementEnd(std::string_view path, size_t from) {
  while (from < path.size() && !isSeparator(path[from])) ++from;
  return from;
}

}  // namespace

size_t VolumeNameLength(std::string_view path) {
#if defined(_WIN32)
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
  // "\\?\C:", "\\.\PhysicalDrive0": the device prefix and its first element.
  if ((path[2] == '?' || path[2] == '.') && (path.size() == 3 || isSeparator(path[3]))) {
    if (path.size() <= 4) return path.size();
    size_t end = elementEnd(path, 4);
    std::string_view first = path.substr(4, end - 4);
    // "\\?\UNC\server\share" names a share like "\\server\share".
    if ((first == "UNC" || first == "unc") && end < path.size()) {
      end = elementEnd(path, end + 1);
      if (end < path.size()) end = elementEnd(path, end + 1);
    }
    return end;
  }
  // "\\server\share": both elements present.
  if (isSeparator(path[2])) return 0;
  size_t server_end = elementEnd(path, 2);
  if (server_end + 1 >= path.size() || isSeparator(path[server_end + 1])) return 0;
  return elementEnd(path, server_end + 1);
#else
  (void)path;
  return 0;
#endif
}

std::string CleanPath(std::string_view path) {
  const size_t volume_length = VolumeNameLength(path);
  std::string volume(path.substr(0, volume_length));
  for (char& c : volume) {
    if (isSeparator(c)) c = kPathSeparator;
  }
  path.remove_prefix(volume_length);
  if (path.empty() && !volume.empty() && volume[0] == kPathSeparator) return volume;
  if (path.empty()) return volume + ".";
  const bool rooted = isSeparator(path.front()) || (!volume.empty() && volume[0] == kPathSeparator);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    size_t start = i;
    i = elementEnd(path, i);
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string clean = volume;
  if (rooted) clean.push_back(kPathSeparator);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) clean.push_back(kPathSeparator);
    clean.append(parts[k]);
  }
  if (clean.size() == volume.size()) clean.push_back('.');
  return clean;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string joined(dir);
  joined.push_back(kPathSeparator);
  joined.append(name);
  return CleanPath(joined);
}

std::string BaseName(std::string_view path) {
  path.remove_prefix(VolumeNameLength(path));
  while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
  size_t cut = path.size();
  while (cut > 0 && !isSeparator(path[cut - 1])) --cut;
  if (path.size() == 1 && isSeparator(path[0])) return std::string(1, kPathSeparator);
  return std::string(path.substr(cut));
}

std::string DirectoryOf(std::string_view path) {
  const size_t volume_length = VolumeNameLength(path);
  size_t cut = path.size();
  while (cut > volume_length && !isSeparator(path[cut - 1])) --cut;
  std::string_view dir = path.substr(volume_length, cut - volume_length);
  while (dir.size() > 1 && isSeparator(dir.back())) dir.remove_suffix(1);
  if (dir.empty()) return std::string(path.substr(0, volume_length)) + ".";
  return CleanPath(std::string(path.substr(0, volume_length)) + std::string(dir));
}

}  // namespace sys
