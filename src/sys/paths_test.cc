#include "sys/paths.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

TEST(PathsTest, CleanPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {"a//b/./c", "a/b/c"},
      {"/srv/rel/", "/srv/rel"},
      {"a/../b", "b"},
      {"../x/./y", "../x/y"},
      {"/../a", "/a"},
      {"a/b/../..", "."},
      {"//", "/"},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(clean, CleanPath(path)) << path;
}

TEST(PathsTest, JoinPath) {
  EXPECT_EQ("/srv/rel/archive/logrelease.json", JoinPath("/srv/rel/", "archive/logrelease.json"));
  EXPECT_EQ("rel/css/a.css", JoinPath("./rel", "css//a.css"));
  EXPECT_EQ("/srv/sftpConfig.json", JoinPath("/srv", "sftpConfig.json"));
}

TEST(PathsTest, BaseName) {
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/site-2.4", "site-2.4"},
      {"/srv/site-2.4//", "site-2.4"},
      {"rel", "rel"},
      {"/", "/"},
      {"../r", "r"},
  };
  for (const auto& [path, base] : cases) EXPECT_EQ(base, BaseName(path)) << path;
}

}  // namespace
}  // namespace sys
