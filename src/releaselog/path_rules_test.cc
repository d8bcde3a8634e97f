#include "releaselog/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace releaselog {
namespace {

#if defined(_WIN32)
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// One path, and what each rule decides for it: whether the upload refuses it (on POSIX systems
// and on Windows, where "\\" separates too and a drive colon ties a path to a drive), and the
// fault --check reports ("" for none).
struct PathCase {
  std::string path;
  bool upload_refuses_posix;
  bool upload_refuses_windows;
  std::string check_fault;
};

TEST(PathRulesTest, EachRuleDecidesForItsPurpose) {
  const std::string kAbsolute = "starts with \"/\"";
  const std::string kDotDot = "has a \"..\" component";
  const std::string kEmptyOrDot = "has an empty or \".\" component";
  const std::vector<PathCase> cases = {
      // Paths as the log tool writes them: both rules let them through.
      {"index.html", false, false, ""},
      {"asset/css/a.css", false, false, ""},
      {"a..b/c", false, false, ""},
      {"..a", false, false, ""},
      {"a/b..", false, false, ""},
      {"...", false, false, ""},
      {".hidden/x", false, false, ""},
      // Leaving the release: both refuse.
      {"/etc/passwd", true, true, kAbsolute},
      {"../secret", true, true, kDotDot},
      {"a/../../b", true, true, kDotDot},
      {"a/..", true, true, kDotDot},
      {"..", true, true, kDotDot},
      // Inside the release but not as the tool writes it: only --check flags them.
      {"", false, false, "empty"},
      {"a//b", false, false, kEmptyOrDot},
      {"./x", false, false, kEmptyOrDot},
      {"a/./b", false, false, kEmptyOrDot},
      {"a/", false, false, kEmptyOrDot},
      {".", false, false, kEmptyOrDot},
      // Windows names: the upload there refuses what would leave the release on Windows; to
      // --check, which knows only "/", they are names like any other.
      {"a\\..\\b", false, true, ""},
      {"\\srv\\x", false, true, ""},
      {"C:x", false, true, ""},
      {"C:/x", false, true, ""},
      {"a\\b", false, false, ""},
  };
  for (const PathCase& c : cases) {
    const bool refuses = kOnWindows ? c.upload_refuses_windows : c.upload_refuses_posix;
    EXPECT_EQ(refuses, LeavesReleaseDirectory(c.path)) << '"' << c.path << '"';
    EXPECT_EQ(c.check_fault, WrittenFormFault(c.path)) << '"' << c.path << '"';
    // --check flags every path that the upload refuses on POSIX systems.
    if (c.upload_refuses_posix) {
      EXPECT_NE("", WrittenFormFault(c.path)) << '"' << c.path << '"';
    }
  }
}

}  // namespace
}  // namespace releaselog
