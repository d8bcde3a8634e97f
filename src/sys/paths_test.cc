/*
 * Checks the path functions against tables of inputs and expected texts. The preprocessor picks
 * the POSIX or the Windows tables, which share their names, so the tests at the end are written
 * once and serve both. EXPECT_EQ goes on after a mismatch, and the input added to its message
 * tells which row failed.
 */
#include "sys/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace sys {
namespace {

// A path and what the function gives for it.
using PathCase = std::pair<std::string, std::string>;

struct JoinCase {
  std::string dir;
  std::string name;
  std::string joined;
};

#if !defined(_WIN32)
// The rows cover what can happen to "..": it cancels the name before it ("a/../b"), stays at the
// front of a relative path ("../x/./y") or vanishes at the root ("/../a").
const PathCase kCleanPath[] = {
    {"", "."},
    {"a//b/./c", "a/b/c"},
    {"/srv/rel/", "/srv/rel"},
    {"a/../b", "b"},
    {"../x/./y", "../x/y"},
    {"/../a", "/a"},
    {"a/b/../..", "."},
    {"//", "/"},
};
const JoinCase kJoinPath[] = {
    {"/srv/rel/", "archive/logrelease.json", "/srv/rel/archive/logrelease.json"},
    {"./rel", "css//a.css", "rel/css/a.css"},
    {"/srv", "sftpConfig.json", "/srv/sftpConfig.json"},
};
// Only the root gives a separator as its base name.
const PathCase kBaseName[] = {
    {"/srv/site-2.4", "site-2.4"},
    {"/srv/site-2.4//", "site-2.4"},
    {"rel", "rel"},
    {"/", "/"},
    {"../r", "r"},
};
const PathCase kDirectoryOf[] = {
    {"/opt/qv/quorvanelle", "/opt/qv"},
    {"/quorvanelle", "/"},
    {"quorvanelle", "."},
    {"a//b//quorvanelle", "a/b"},
};
#else
// Both separators are accepted and "\\" is written; a volume name is never merged or cleaned
// away, so that shares and device paths keep their leading "\\".
const PathCase kCleanPath[] = {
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
// In the first row the doubled separator after "rel" is merged and the "/" inside the name is
// rewritten.
const JoinCase kJoinPath[] = {
    {"C:\\rel\\", "archive/logrelease.json", "C:\\rel\\archive\\logrelease.json"},
    {"\\\\nas\\web\\rel", "css\\a.css", "\\\\nas\\web\\rel\\css\\a.css"},
    {"\\\\?\\D:\\site", "css\\a.css", "\\\\?\\D:\\site\\css\\a.css"},
};
// The volume never counts as an element, so "C:\\" leaves just its root separator.
const PathCase kBaseName[] = {
    {"C:\\srv\\site-2.4", "site-2.4"},
    {"C:\\srv\\site-2.4\\\\", "site-2.4"},
    {"C:/srv/site", "site"},
    {"\\\\nas\\web\\site", "site"},
    {"C:\\", "\\"},
};
// The share row keeps the separator after "tools": it is the root of the share, and CleanPath
// writes it back even with no elements left.
const PathCase kDirectoryOf[] = {
    {"C:\\Program Files\\qv\\quorvanelle.exe", "C:\\Program Files\\qv"},
    {"C:\\quorvanelle.exe", "C:\\"},
    {"\\\\nas\\tools\\quorvanelle.exe", "\\\\nas\\tools\\"},
    {"\\\\?\\C:\\tools\\quorvanelle.exe", "\\\\?\\C:\\tools"},
    {"quorvanelle.exe", "."},
};
#endif

TEST(PathsTest, CleanPath) {
  for (const auto& [path, clean] : kCleanPath) EXPECT_EQ(clean, CleanPath(path)) << path;
}

TEST(PathsTest, JoinPath) {
  for (const JoinCase& c : kJoinPath) {
    EXPECT_EQ(c.joined, JoinPath(c.dir, c.name)) << c.dir << " + " << c.name;
  }
}

TEST(PathsTest, BaseName) {
  for (const auto& [path, base] : kBaseName) EXPECT_EQ(base, BaseName(path)) << path;
}

TEST(PathsTest, DirectoryOf) {
  for (const auto& [path, dir] : kDirectoryOf) EXPECT_EQ(dir, DirectoryOf(path)) << path;
}

}  // namespace
}  // namespace sys
