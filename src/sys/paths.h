// Joining and cleaning local paths, with the platform's separator.
#pragma once

#include <string>
#include <string_view>

namespace sys {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The shortest path naming the same file lexically: repeated separators merged, "." elements
// dropped, ".." elements resolved against the element before them; "." for an empty result.
std::string CleanPath(std::string_view path);

// `dir` and `name` joined by the separator and cleaned; an empty part is left out.
std::string JoinPath(std::string_view dir, std::string_view name);

// The last element of `path`, trailing separators ignored.
std::string BaseName(std::string_view path);

}  // namespace sys
