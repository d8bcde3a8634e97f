/*
 * Works on paths as text alone and never asks the file system. CleanPath does the main work: it
 * sets the volume name aside, resolves the elements on a stack and writes them back with
 * kPathSeparator. JoinPath passes its result through it, as does DirectoryOf when a directory part
 * remains; BaseName only cuts.
 */
#include "sys/paths.h"

#include <vector>

namespace sys {

size_t ElementEnd(std::string_view path, size_t from) {
  while (from < path.size() && !IsPathSeparator(path[from])) ++from;
  return from;
}

std::string CleanPath(std::string_view path) {
  const size_t volume_length = VolumeNameLength(path);
  std::string volume(path.substr(0, volume_length));
  for (char& c : volume) {
    if (IsPathSeparator(c)) c = kPathSeparator;
  }
  path.remove_prefix(volume_length);
  // A volume that starts with a separator, such as a share, stands as its own root; a bare "C:" is
  // relative and becomes "C:.".
  if (path.empty() && !volume.empty() && volume[0] == kPathSeparator) return volume;
  if (path.empty()) return volume + ".";
  const bool rooted =
      IsPathSeparator(path.front()) || (!volume.empty() && volume[0] == kPathSeparator);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsPathSeparator(path[i])) ++i;
    size_t start = i;
    i = ElementEnd(path, i);
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only a real name is cancelled. With none left, ".." stays in a relative path ("../../a" is
      // kept whole) and is dropped at a root ("/../a" gives "/a").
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
  // Joined as it is, an empty `dir` would put a separator first and turn "a" into "/a".
  if (dir.empty()) return CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string joined(dir);
  joined.push_back(kPathSeparator);
  joined.append(name);
  return CleanPath(joined);
}

std::string BaseName(std::string_view path) {
  path.remove_prefix(VolumeNameLength(path));
  while (path.size() > 1 && IsPathSeparator(path.back())) path.remove_suffix(1);
  size_t cut = path.size();
  while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
  // For a root the scan stops with cut at 1, which would give an empty name.
  if (path.size() == 1 && IsPathSeparator(path[0])) return std::string(1, kPathSeparator);
  return std::string(path.substr(cut));
}

std::string DirectoryOf(std::string_view path) {
  const size_t volume_length = VolumeNameLength(path);
  size_t cut = path.size();
  while (cut > volume_length && !IsPathSeparator(path[cut - 1])) --cut;
  std::string_view dir = path.substr(volume_length, cut - volume_length);
  while (dir.size() > 1 && IsPathSeparator(dir.back())) dir.remove_suffix(1);
  if (dir.empty()) return std::string(path.substr(0, volume_length)) + ".";
  return CleanPath(std::string(path.substr(0, volume_length)) + std::string(dir));
}

}  // namespace sys
