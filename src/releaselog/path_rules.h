// The two rules a log path is held to. They differ on purpose, and each is named for its use:
// - the upload refuses only a path that would reach outside the release directory or the remote
//   prefix, so that whatever else a producer writes is deployed as it stands;
// - the log tool's --check holds a log to the form the tool writes, so that a hand-edited log is
//   caught before a deployment creates "a//b" or "./x" on the server.
// path_rules_test.cc shows both decisions side by side for the same paths.
#pragma once

#include <string_view>

namespace releaselog {

// The upload's rule: true when `path` is absolute (a leading separator, or a drive colon on
// Windows) or has a ".." component, separators being the platform's (path_rules_test shows both).
bool LeavesReleaseDirectory(std::string_view path);

// The --check rule: what keeps `path` from the form the log tool writes, or the empty text when
// nothing does. Only "/" separates; the texts are "empty", "starts with \"/\"", "has a \"..\"
// component" and "has an empty or \".\" component". Every path the upload refuses on POSIX
// systems gets one of them.
std::string_view WrittenFormFault(std::string_view path);

}  // namespace releaselog
