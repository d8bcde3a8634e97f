// Joining and cleaning local paths, with the platform's separator. On Windows both "\\" and "/"
// separate elements, and a leading volume name (a drive "C:", a share "\\server\share", a device
// path "\\?\C:" or "\\.\COM1") is kept as it stands.
#pragma once

#include <string>
#include <string_view>

namespace sys {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
// The device that discards what is written to it and reads as empty.
inline constexpr char kNullDevice[] = "NUL";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr char kNullDevice[] = "/dev/null";
#endif

// True when `c` separates path elements: "/" everywhere, and "\\" too on Windows.
inline bool IsPathSeparator(char c) { return c == '/' || c == kPathSeparator; }

// The index of the separator that ends the element of `path` starting at `from`, or the length of
// `path` when no separator follows.
size_t ElementEnd(std::string_view path, size_t from);

// The length of the volume name at the start of `path`; always 0 on POSIX systems.
size_t VolumeNameLength(std::string_view path);

// True when `path` has a colon as its second byte, which on Windows ties it to a drive ("C:x" is
// relative to the current directory of drive C); always false on POSIX systems, where a colon is
// an ordinary byte of a name.
bool HasDriveColon(std::string_view path);

// The shortest path naming the same file lexically: repeated separators merged, "." elements
// dropped, ".." elements resolved against the element before them; "." for an empty result.
std::string CleanPath(std::string_view path);

// `dir` and `name` joined by the separator and cleaned; an empty part is left out.
std::string JoinPath(std::string_view dir, std::string_view name);

// The last element of `path`, trailing separators ignored.
std::string BaseName(std::string_view path);

// The directory part of `path`: everything before its last element, cleaned ("." when there is
// none; the volume and its root are kept).
std::string DirectoryOf(std::string_view path);

}  // namespace sys
