#include "sys/paths.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

#if !defined(_WIN32)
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

TEST(PathsTest, DirectoryOf) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/qv/quorvanelle", "/opt/qv"},
      {"/quorvanelle", "/"},
      {"quorvanelle", "."},
      {"a//b//quorvanelle", "a/b"},
  };
  for (const auto& [path, dir] : cases) EXPECT_EQ(dir, DirectoryOf(path)) << path;
}
#else
// Both separators are accepted and "\\" is written; a volume name is never merged or cleaned
// away, so that shares and device paths keep their leading "\\".
TEST(PathsTest, CleanPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {"a//b/./c", "a\\b\\c"},
      {"C:\\rel\\", "C:\\rel"},
      {"C:/rel/../x", "C:\\x"},
      {"C:\\..\\a", "C:\\a"},
      {"C:rel\\.", "C:rel"},
      {"C:", "C:."},
      {"\\\\server\\share\\rel\\..\\x", "\\\\server\\share\\x"},
      {"//server/share/rel", "\\\\server\\share\\rel"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\?\\C:\\rel\\\\a", "\\\\?\\C:\\rel\\a"},
      {"\\\\?\\UNC\\server\\share\\a\\.\\b", "\\\\?\\UNC\\server\\share\\a\\b"},
      {"\\\\.\\COM1", "\\\\.\\COM1"},
      {"\\rel\\..\\..", "\\"},
      {"..\\x", "..\\x"},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(clean, CleanPath(path)) << path;
}

TEST(PathsTest, JoinPath) {
  EXPECT_EQ("C:\\rel\\archive\\logrelease.json", JoinPath("C:\\rel\\", "archive/logrelease.json"));
  EXPECT_EQ("\\\\nas\\web\\rel\\css\\a.css", JoinPath("\\\\nas\\web\\rel", "css\\a.css"));
  EXPECT_EQ("\\\\?\\D:\\site\\css\\a.css", JoinPath("\\\\?\\D:\\site", "css\\a.css"));
}

TEST(PathsTest, BaseName) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\srv\\site-2.4", "site-2.4"},
      {"C:\\srv\\site-2.4\\\\", "site-2.4"},
      {"C:/srv/site", "site"},
      {"\\\\nas\\web\\site", "site"},
      {"C:\\", "\\"},
  };
  for (const auto& [path, base] : cases) EXPECT_EQ(base, BaseName(path)) << path;
}

TEST(PathsTest, DirectoryOf) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Program Files\\qv\\quorvanelle.exe", "C:\\Program Files\\qv"},
      {"C:\\quorvanelle.exe", "C:\\"},
      {"\\\\nas\\tools\\quorvanelle.exe", "\\\\nas\\tools\\"},
      {"\\\\?\\C:\\tools\\quorvanelle.exe", "\\\\?\\C:\\tools"},
      {"quorvanelle.exe", "."},
  };
  for (const auto& [path, dir] : cases) EXPECT_EQ(dir, DirectoryOf(path)) << path;
}
#endif

}  // namespace
}  // namespace sys
