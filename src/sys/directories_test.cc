/*
 * Checks the directory and file calls against real entries made in scratch directories: kinds seen
 * through links, identities, exact error sentences, and what replacing a file leaves behind. Small
 * helpers write and read whole files in binary, turn kinds into words so that a failed comparison
 * can be read, and ask the system for a directory's identity by a separate route. Where a platform
 * cannot make links or special entries, the tests that need them skip or leave that part out.
 */
#include "sys/directories.h"

#include <gtest/gtest.h>

#include "sys/files.h"

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, destroyed at the end of the statement, so the content is flushed and
// the file closed before the test goes on. An existing file is truncated.
void Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* KindName(NodeKind kind) {
  // Without a default case, a compiler that warns about unhandled enumerators can point here when
  // NodeKind grows; the return after the switch serves values outside the enum.
  switch (kind) {
    case NodeKind::kDirectory:
      return "directory";
    case NodeKind::kFile:
      return "file";
    case NodeKind::kBrokenLink:
      return "broken link";
    case NodeKind::kLinkLoop:
      return "link loop";
    case NodeKind::kOther:
      return "other";
  }
  return "?";
}

// The identity of directory `path` as the system reports it, asked in another way than the code
// under test asks.
DirectoryId OwnId(const fs::path& path) {
  DirectoryId id;
#if defined(_WIN32)
  // Access 0 asks for metadata only, and CreateFileW opens a directory only with
  // FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE h = CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
    id.device = info.dwVolumeSerialNumber;
    // Widened before the shift, since moving a 32-bit value by 32 is undefined: halves 1 and 2
    // give 0x100000002.
    id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
  struct stat st;
  // On failure the identity stays all zero, which callers have to rule out themselves.
  if (::stat(path.c_str(), &st) == 0) {
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
  }
#endif
  return id;
}

TEST(ListDirectoryTest, GivesEachNameWithItsKindThroughLinks) {
  testing_support::ScratchDir scratch;
  const fs::path dir = scratch.path();
  Write(dir / "file", "x");
  fs::create_directory(dir / "sub");
  std::string why;
  // The first link shows whether links can be made here at all; once it succeeds, failing to make
  // the others is an error and no reason to skip.
  if (!testing_support::MakeSymlink("file", dir / "link-to-file", false, &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(testing_support::MakeSymlink("sub", dir / "link-to-dir", true, &why)) << why;
  ASSERT_TRUE(testing_support::MakeSymlink("nowhere", dir / "broken", false, &why)) << why;
  // A link that names itself is the shortest chain without an end.
  ASSERT_TRUE(testing_support::MakeSymlink("self", dir / "self", false, &why)) << why;
  std::string other_name, other_kind;
  const bool other = testing_support::MakeNonFile(dir, &other_name, &other_kind);

  std::vector<DirectoryEntry> entries;
  DirectoryId id;
  std::string err;
  ASSERT_TRUE(ListDirectory(dir.string(), &entries, &id, &err)) << err;
  // Keyed by name, because the listing comes in no fixed order.
  std::map<std::string, std::string> kinds;
  for (const DirectoryEntry& e : entries)
    kinds[e.name] = KindName(e.kind) + std::string(" ") + e.other;
  // `other` is empty for these kinds, so their values end in the space that joins the two parts.
  std::map<std::string, std::string> want = {
      {"file", "file "},          {"sub", "directory "},
      {"link-to-file", "file "},  {"link-to-dir", "directory "},
      {"broken", "broken link "}, {"self", "link loop "},
  };
  if (other) want[other_name] = "other " + other_kind;
  EXPECT_EQ(want, kinds);

  EXPECT_EQ(OwnId(dir), id);
  // Rules out that the two identities above agreed only because both were left at zero.
  EXPECT_NE(DirectoryId(), id);
  DirectoryId through_link;
  // The same directory reached by link and by name must give one identity, or a link back into its
  // own tree would go unnoticed. ListDirectory clears `entries` first, so the vector can be
  // reused.
  ASSERT_TRUE(ListDirectory((dir / "link-to-dir").string(), &entries, &through_link, &err));
  DirectoryId sub;
  ASSERT_TRUE(ListDirectory((dir / "sub").string(), &entries, &sub, &err));
  EXPECT_EQ(sub, through_link);
}

// Entries that are neither directories nor files, listed without links in the way, so that
// systems without symbolic links check them too.
TEST(ListDirectoryTest, NamesWhatIsNeitherDirectoryNorFile) {
  testing_support::ScratchDir scratch;
  std::string name, what;
  // `what` serves twice: as the reason for skipping when no such entry can be made, otherwise as
  // the text expected in `other`.
  if (!testing_support::MakeNonFile(scratch.path(), &name, &what)) GTEST_SKIP() << what;
  Write(scratch.path() / "file", "x");
  std::vector<DirectoryEntry> entries;
  DirectoryId id;
  std::string err;
  ASSERT_TRUE(ListDirectory(scratch.path().string(), &entries, &id, &err)) << err;
  std::map<std::string, std::string> kinds;
  for (const DirectoryEntry& e : entries)
    kinds[e.name] = KindName(e.kind) + std::string(" ") + e.other;
  EXPECT_EQ((std::map<std::string, std::string>{{name, "other " + what}, {"file", "file "}}),
            kinds);
  // Starts at a kind that is not the expected one, so that an output left unset fails the test.
  NodeKind kind = NodeKind::kFile;
  ASSERT_TRUE(PathKind((scratch.path() / name).string(), &kind, &err)) << err;
  EXPECT_EQ(std::string("other"), KindName(kind));
}

#if defined(_WIN32)
TEST(ListDirectoryTest, NamesASocket) {
  GTEST_SKIP() << "a socket in a directory needs AF_UNIX of Windows 10, which wine does not have";
}
#else
TEST(ListDirectoryTest, NamesASocket) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch.path() / "sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // Strictly less, because the copy below brings no terminator: at least one byte of the zeroed
  // address must remain to end the path.
  ASSERT_LT(name.size(), sizeof address.sun_path);
  std::copy(name.begin(), name.end(), address.sun_path);
  // Binding is what creates the name in the directory; the socket need not listen.
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  std::vector<DirectoryEntry> entries;
  DirectoryId id;
  std::string err;
  ASSERT_TRUE(ListDirectory(scratch.path().string(), &entries, &id, &err)) << err;
  ::close(fd);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(NodeKind::kOther, entries[0].kind);
  EXPECT_EQ("a socket", entries[0].other);
}
#endif

TEST(ListDirectoryTest, MissingDirectoryIsAnError) {
  testing_support::ScratchDir scratch;
  const std::string missing = (scratch.path() / "missing").string();
  std::vector<DirectoryEntry> entries;
  DirectoryId id;
  std::string err;
  EXPECT_FALSE(ListDirectory(missing, &entries, &id, &err));
  // The directory is opened before its identity or names are read, hence "open" in the sentence.
  EXPECT_EQ("open " + missing + ": " + testing_support::kNoSuchFile, err);
}

TEST(PathKindTest, FollowsLinksAndNamesMissingPaths) {
  testing_support::ScratchDir scratch;
  const fs::path dir = scratch.path();
  fs::create_directory(dir / "sub");
  Write(dir / "file", "");
  std::string why;
  if (!testing_support::MakeSymlink("sub", dir / "link", true, &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(testing_support::MakeSymlink("gone", dir / "broken", false, &why)) << why;
  const std::vector<std::pair<std::string, NodeKind>> cases = {{"sub", NodeKind::kDirectory},
                                                               {"file", NodeKind::kFile},
                                                               {"link", NodeKind::kDirectory},
                                                               {"broken", NodeKind::kBrokenLink}};
  for (const auto& [name, want] : cases) {
    // None of the cases expects kOther, so a kind that was never set cannot pass.
    NodeKind kind = NodeKind::kOther;
    std::string err;
    ASSERT_TRUE(PathKind((dir / name).string(), &kind, &err)) << name << ": " << err;
    EXPECT_EQ(KindName(want), std::string(KindName(kind))) << name;
  }
  NodeKind kind;
  std::string err;
  // Here the name itself is missing, which is an error; "broken" exists as a link and therefore
  // has a kind.
  EXPECT_FALSE(PathKind((dir / "none").string(), &kind, &err));
  EXPECT_EQ("stat " + (dir / "none").string() + ": " + testing_support::kNoSuchFile, err);
}

TEST(OpenInputFileTest, ReadsInPiecesToTheEnd) {
  testing_support::ScratchDir scratch;
  Write(scratch.path() / "f", "abcdefg");
  InputFile file;
  std::string err;
  ASSERT_TRUE(OpenInputFile((scratch.path() / "f").string(), &file, &err)) << err;
  std::string pieces;
  // Smaller than the content on purpose: seven bytes come as 3, 3 and 1, and the next read gives 0
  // for the end.
  char buffer[3];
  for (;;) {
    const long got = file.Read(buffer, sizeof buffer, &err);
    ASSERT_LE(0, got) << err;
    if (got == 0) break;
    pieces += std::string(buffer, static_cast<size_t>(got)) + "|";
  }
  EXPECT_EQ("abc|def|g|", pieces);
}

TEST(OpenInputFileTest, NamesTheFileThatIsMissing) {
  testing_support::ScratchDir scratch;
  const std::string path = (scratch.path() / "none").string();
  InputFile file;
  std::string err;
  EXPECT_FALSE(OpenInputFile(path, &file, &err));
  // "open <path>: " must stand here once; OpenInputFile adds it only to a refusal for not being a
  // regular file.
  EXPECT_EQ("open " + path + ": " + testing_support::kNoSuchFile, err);
}

TEST(OpenInputFileTest, ADirectoryReadsAsOneThatCannotBeRead) {
  testing_support::ScratchDir scratch;
  const std::string path = scratch.path().string();
  InputFile file;
  std::string err;
  EXPECT_FALSE(OpenInputFile(path, &file, &err));
  // PathKind finds a directory, so this sentence replaces whatever Open had put in `err`.
  EXPECT_EQ("read " + path + ": is a directory", err);
}

#if !defined(_WIN32)
TEST(OpenInputFileTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  testing_support::ScratchDir scratch;
  const std::string path = (scratch.path() / "fifo").string();
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  InputFile file;
  std::string err;
  // A blocking open of a FIFO for reading waits until somebody writes, so a regression here would
  // show as a hanging test.
  EXPECT_FALSE(OpenInputFile(path, &file, &err));
  EXPECT_EQ("open " + path + ": not a regular file", err);
}
#endif

TEST(ReplaceFileContentTest, PutsTheWholeNewContentInPlaceAndLeavesNothingElse) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch.path() / "log.json";
  // Longer than the new content, so that writing over it without truncating would leave a tail and
  // fail the comparison.
  Write(path, "old content, longer than the new");
  std::string err;
  ASSERT_TRUE(ReplaceFileContent(path.string(), "new", &err)) << err;
  EXPECT_EQ("new", Read(path));
  // The one entry is log.json; a leftover temporary file would make it two.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()));
}

TEST(ReplaceFileContentTest, FailureInAMissingDirectoryLeavesNoFile) {
  testing_support::ScratchDir scratch;
  const std::string path = (scratch.path() / "no" / "log.json").string();
  std::string err;
  EXPECT_FALSE(ReplaceFileContent(path, "x", &err));
  // Position 0 means that the sentence starts this way. The name being created goes on after the
  // dot, and the test leaves that part open.
  EXPECT_EQ(0u, err.find("create " + path + "."));
  EXPECT_NE(std::string::npos, err.find(std::string(": ") + testing_support::kNoSuchPath));
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(ReplaceFileContentTest, FailedRenameRemovesTheNewFile) {
  testing_support::ScratchDir scratch;
  // A non-empty directory in the way cannot be replaced by a file.
  fs::create_directories(scratch.path() / "log.json" / "inside");
  std::string err;
  EXPECT_FALSE(ReplaceFileContent((scratch.path() / "log.json").string(), "x", &err));
  EXPECT_NE(std::string::npos, err.find("rename ")) << err;
  // Counts the top level only: the log.json directory is still there, and nothing was left beside
  // it.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()));
}

TEST(MakeDirectoryTest, MakesOnceAndAcceptsAnExistingOne) {
  testing_support::ScratchDir scratch;
  const std::string path = (scratch.path() / "archive").string();
  std::string err;
  ASSERT_TRUE(MakeDirectory(path, &err)) << err;
  ASSERT_TRUE(MakeDirectory(path, &err)) << err;
  EXPECT_TRUE(fs::is_directory(path));
  // Only the last component is made, so a missing parent "a" is a failure.
  EXPECT_FALSE(MakeDirectory((scratch.path() / "a" / "b").string(), &err));
  EXPECT_EQ("mkdir " + (scratch.path() / "a" / "b").string() + ": " + testing_support::kNoSuchPath,
            err);
}

}  // namespace
}  // namespace sys
