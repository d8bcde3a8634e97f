/*
 * Checks the file routines against a real file system on POSIX and Windows. The tests build files
 * and directories under a scratch directory with standard streams and std::filesystem, pass their
 * UTF-8 paths to the routines, and compare the content, status, error text or byte totals that
 * come back. Preprocessor branches choose the setup or the expected value where the platforms
 * differ. The link and access-list cases skip themselves where the system cannot set them up.
 */
#include "sys/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <aclapi.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "sys/paths.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for every test, so names such as "tree" or "dir" can be reused
// between tests without clashing.
class FilesTest : public testing::Test {
 protected:
  // Gives back access to the directory that the unlistable-directory test locks, before scratch_
  // is destroyed. Tests without a "locked" entry land here too, hence the error code instead of an
  // exception.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ignored);
  }
  std::string Path(const std::string& name) {
    return testing_support::Utf8Path(root_ / fs::u8path(name));
  }
  // A file of `size` bytes that takes no disk space.
  void MakeFile(const std::string& name, uintmax_t size) {
    const fs::path path = root_ / fs::u8path(name);
    fs::create_directories(path.parent_path());
    // resize_file needs an existing file, so an empty one is made first.
    std::ofstream(path).close();
    fs::resize_file(path, size);
  }
  std::string Content(const std::string& name) {
    std::string content;
    // ReadFile returns true even when opening or reading fails, so this catches only a path whose
    // status cannot be read; a failed read shows up as wrong content in the caller's comparison.
    EXPECT_TRUE(ReadFile(Path(name), &content)) << name;
    return content;
  }

  // Must stay declared before root_, which is bound to this object's path during construction.
  testing_support::ScratchDir scratch_;
  const fs::path& root_ = scratch_.path();
};

TEST_F(FilesTest, ReadFile) {
  std::ofstream(Path("full")) << "{\"a\": 1}";
  std::ofstream(Path("empty")).close();
  fs::create_directory(Path("dir"));
  const struct {
    std::string name;
    bool exists;
    std::string content;
    std::string read_err;
  } cases[] = {
      {"full", true, "{\"a\": 1}", ""},        {"empty", true, "", ""},
      {"dir", true, "", "not a regular file"}, {"missing", false, "", ""},
      {"missing/below", false, "", ""},
  };
  for (const auto& test : cases) {
    // The stale values prove that both outputs are cleared, even for a missing path, where
    // ReadFile returns false before opening anything.
    std::string content = "stale", read_err = "stale";
    EXPECT_EQ(test.exists, ReadFile(Path(test.name), &content, &read_err)) << test.name;
    EXPECT_EQ(test.content, content) << test.name;
    EXPECT_EQ(test.read_err, read_err) << test.name;
  }
}

// Text-mode reading would end a Windows file at its first ^Z and turn CR LF into LF.
TEST_F(FilesTest, FilesAreReadAsBytes) {
  // The length is given because the text holds a NUL, at which a plain literal would end. The
  // literal is split after \x1A since the following "c" would be taken as another hex digit.
  const std::string bytes(
      "a\r\nb\x1A"
      "c\n\r\0d\xFF",
      11);
  std::ofstream(Path("bytes.bin"), std::ios::binary) << bytes;
  EXPECT_EQ(bytes, Content("bytes.bin"));

  InputFile file;
  std::string err;
  ASSERT_TRUE(file.Open(Path("bytes.bin"), &err)) << err;
  char buffer[64];
  EXPECT_EQ(static_cast<long>(bytes.size()), file.Read(buffer, sizeof buffer, &err));
  EXPECT_EQ(bytes, std::string(buffer, bytes.size()));
  EXPECT_EQ(0, file.Read(buffer, sizeof buffer, &err));
}

TEST_F(FilesTest, NamesOutsideAsciiReachTheFile) {
  // The names cover UTF-8 sequences of two, three and four bytes; the last needs a surrogate pair
  // in UTF-16. The second also has a directory outside ASCII. Each file holds its own name, so
  // reading the wrong one would be noticed.
  for (const std::string name :
       {"caf\xC3\xA9.css", "\xE6\x97\xA5\xE6\x9C\xAC/\xD0\xB6.js", "emoji-\xF0\x9F\x98\x80.txt"}) {
    fs::create_directories((root_ / fs::u8path(name)).parent_path());
    std::ofstream(root_ / fs::u8path(name), std::ios::binary) << name;
    EXPECT_EQ(name, Content(name)) << name;
    EXPECT_EQ(PathStatus::kExists, StatPath(Path(name))) << name;
    InputFile file;
    std::string err;
    EXPECT_TRUE(file.Open(Path(name), &err)) << name << ": " << err;
  }
}

TEST_F(FilesTest, StatPath) {
  std::ofstream(Path("file")).close();
  EXPECT_EQ(PathStatus::kExists, StatPath(Path("file")));
  EXPECT_EQ(PathStatus::kExists, StatPath(root_.string()));
  EXPECT_EQ(PathStatus::kMissing, StatPath(Path("missing")));
  EXPECT_EQ(PathStatus::kMissing, StatPath(Path("missing/below")));
}

TEST_F(FilesTest, OnlyRegularFilesAreOpened) {
  fs::create_directory(Path("dir"));
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
  // A FIFO without a writer: opening it for reading in the ordinary way would wait for ever.
  ASSERT_EQ(0, ::mkfifo(Path("fifo").c_str(), 0600));
  InputFile fifo;
  std::string fifo_err;
  EXPECT_FALSE(fifo.Open(Path("fifo"), &fifo_err));
  EXPECT_EQ("not a regular file", fifo_err);
  std::string content = "stale", read_err;
  // True, because the status of the FIFO can be read; the refusal is reported through read_err
  // alone.
  EXPECT_TRUE(ReadFile(Path("fifo"), &content, &read_err));
  EXPECT_EQ("", content);
  EXPECT_EQ("not a regular file", read_err);
#endif
  for (const std::string& path : {Path("dir"), device}) {
    InputFile file;
    std::string err;
    EXPECT_FALSE(file.Open(path, &err)) << path;
    EXPECT_EQ("not a regular file", err) << path;
    EXPECT_TRUE(file.RefusedNotRegular()) << path;
  }
  InputFile missing;
  std::string err;
  EXPECT_FALSE(missing.Open(Path("missing"), &err));
  EXPECT_EQ("open " + Path("missing") + ": " + testing_support::kNoSuchFile, err);
  // A failed open is not a refusal: the flag is set only once something was opened and found not
  // to be a regular file.
  EXPECT_FALSE(missing.RefusedNotRegular());
}

TEST_F(FilesTest, WritePrivateFileCreatesAnOwnerOnlyFileOrTruncatesOne) {
  std::string err;
  ASSERT_TRUE(WritePrivateFile(Path("out.json"), "a longer first text", &err)) << err;
  // Shorter than the first text, so a missing truncation would leave its tail behind.
  ASSERT_TRUE(WritePrivateFile(Path("out.json"), "{\n\t\"a\": 1\n}", &err)) << err;
  EXPECT_EQ("{\n\t\"a\": 1\n}", Content("out.json"));
  std::string why;
  EXPECT_TRUE(testing_support::IsOwnerOnly(Path("out.json"), &why)) << why;

  // Here a directory on the way is missing, which Windows words differently from a missing file.
  const std::string target = Path("no") + kPathSeparator + "such" + kPathSeparator + "dir.json";
  EXPECT_FALSE(WritePrivateFile(target, "x", &err));
  EXPECT_EQ("open " + target + ": " + testing_support::kNoSuchPath, err);
}

TEST_F(FilesTest, DirSizeMBThresholds) {
  const struct {
    uintmax_t bytes;
    std::string text;
  } cases[] = {
      {0, ""},
      {1048575, ""},
      {1048576, " (1 MB)"},
      {5 * 1048576 + 1048576 / 2, " (5 MB)"},
      {10 * 1048576 - 1, " (9 MB)"},
      {1000000, ""},
  };
  for (const auto& test : cases) {
    fs::remove_all(Path("tree"));
    // The size is split over two depths, so the total is right only if the walk descends and adds.
    // For 1048575 the parts are 524287 and 524288, one byte short of a mebibyte, which gives the
    // empty text.
    MakeFile("tree/a/one", test.bytes / 2);
    MakeFile("tree/b", test.bytes - test.bytes / 2);
    EXPECT_EQ(test.text, DirSizeMB(Path("tree"))) << test.bytes;
  }
  EXPECT_EQ("", DirSizeMB(Path("missing")));
  // A path that names a file instead of a directory counts as that file's own size.
  MakeFile("single", 3 * 1048576);
  EXPECT_EQ(" (3 MB)", DirSizeMB(Path("single")));
  MakeFile(
      "\xC3\xBC"
      "ber/f",
      2 * 1048576);
  EXPECT_EQ(" (2 MB)", DirSizeMB(Path("\xC3\xBC"
                                      "ber")));
}

TEST_F(FilesTest, DirSizeCountsLinksAsEntriesWithoutFollowingThem) {
  MakeFile("tree/f", 100);
  // Large enough that following the link would be unmistakable in the total.
  MakeFile("big", 50 * 1048576);
  std::error_code link_err;
  fs::create_symlink(Path("big"), Path("tree/link"), link_err);
  if (link_err) GTEST_SKIP() << "symbolic links cannot be made here: " << link_err.message();
#if defined(_WIN32)
  // A link's own size is 0 on Windows.
  EXPECT_EQ(100, TreeBytes(Path("tree")));
#else
  // A link's own size is the length of the path it holds.
  EXPECT_EQ(100 + static_cast<int64_t>(Path("big").size()), TreeBytes(Path("tree")));
#endif
}

#if defined(_WIN32)
// Denies the current user the listing of `path`; false when the access list cannot be set.
bool denyListing(const std::string& path) {
  testing_support::UserSidBuffer user_buffer;
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions = FILE_LIST_DIRECTORY;
  deny.grfAccessMode = DENY_ACCESS;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(testing_support::CurrentUserSid(&user_buffer));
  PACL acl = nullptr;
  // With no old list to merge, the deny entry is the only one in the new list. The list is
  // allocated by this call and released with LocalFree below.
  if (SetEntriesInAclW(1, &deny, nullptr, &acl) != ERROR_SUCCESS) return false;
  std::wstring wide = fs::u8path(path).wstring();
  DWORD result = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  return result == ERROR_SUCCESS;
}
#endif

// Only the siblings' 10 + 100 bytes may be counted; 1110 would mean that the locked directory was
// read after all. Names on both sides of "locked" catch a walk that stops there when entries come
// in name order.
TEST_F(FilesTest, DirSizeWalkGoesOnPastADirectoryThatCannotBeListed) {
  MakeFile("a_before", 10);
  MakeFile("locked/inside", 1000);
  MakeFile("z_after", 100);
#if defined(_WIN32)
  if (!denyListing(Path("locked"))) GTEST_SKIP() << "the access list cannot be set here";
  std::error_code listed;
  // Setting the list can succeed without having any effect, so the listing is tried first.
  fs::directory_iterator probe(Path("locked"), listed);
  if (!listed) GTEST_SKIP() << "this system does not enforce access lists (wine)";
  EXPECT_EQ(110, TreeBytes(Path(".")));
#else
  fs::permissions(Path("locked"), fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(110, TreeBytes(Path(".")));
    return;
  }
  // Root lists any directory: walk as an unprivileged user in a child process instead.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. An exit status
    // keeps only eight bits, so 1110 would arrive as 86; capping at 254 avoids that and keeps 255
    // for a failed switch. _exit skips destructors and exit handlers, leaving the scratch
    // directory to the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(static_cast<int>(std::min<int64_t>(TreeBytes(Path(".")), 254)));
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(110, WEXITSTATUS(status));
#endif
}

}  // namespace
}  // namespace sys
