// One file or directory sent to an in-memory remote host: which requests go out, in which order,
// what the console shows and what the failure list collects.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string_view>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "crypto/digest.h"
#include "msg/failure_texts.h"
#include "msg/progress.h"
#include "msg/terminal_console.h"
#include "testing/platform.h"
#include "testing/upload_fixture.h"

namespace deploy {
namespace {

using msg::DigestDiffers;

namespace fs = std::filesystem;

// 70000 bytes are 2 * 32768 + 4464, hence three writes. At exactly 32768 bytes the next read gives
// an empty block, which ends the loop without a write of length 0. An empty file is still created
// and closed.
TEST_F(UploadTest, FileIsSentInBlocksOf32KiB) {
  const struct {
    size_t size;
    Requests writes;
  } cases[] = {
      {70000, {"write www/f 0 32768", "write www/f 32768 32768", "write www/f 65536 4464"}},
      {32768, {"write www/f 0 32768"}},
      {0, {}},
  };
  for (const auto& test : cases) {
    std::string content(test.size, '\0');
    // The cast keeps the low byte of i * 7, which runs through all 256 values because 7 is odd.
    // The content thus includes zero bytes, line ends and bytes above 127.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    Local("f", content);
    // The host is shared by the cases, so the requests of the case before must go. www/f itself
    // stays: creating it again has to empty it, or the 32768 bytes of the second case would still
    // be there in the third.
    remote_.requests_.clear();
    out_.Clear();
    // An empty md5f gives no ExpectedDigest, so these sends are not hashed.
    uploadFile(D(), "f", "");
    Requests expected = {"create www/f"};
    expected.insert(expected.end(), test.writes.begin(), test.writes.end());
    expected.push_back("close www/f");
    EXPECT_EQ(expected, remote_.requests_) << test.size;
    EXPECT_EQ(content, remote_.files_["www/f"]) << test.size;
    EXPECT_EQ(" [file] f\n", out_.text()) << test.size;
  }
  // The list is not cleared between the cases, so one check at the end covers them all.
  EXPECT_TRUE(deployment_.errorList.empty());
}

TEST_F(UploadTest, FileFailures) {
  // 40000 bytes need two writes, of 32768 and 7232 bytes, so a copy that stops early can be told
  // from a complete one by its requests.
  Local("css/a.css", std::string(40000, 'a'));
  const std::string local = (root_ / "css/a.css").string();
  // An empty op marks the case of the missing local file. After a refused create there is no
  // handle and so no close. After a refused write the handle is still closed, but the failure
  // keeps the text of the write. A refused close fails the file although both writes succeeded.
  const struct {
    const char* name;
    std::string op, path, error;
    Requests requests;
    std::string failure;
  } cases[] = {
      {"missing local file", "", "", "", {}, ""},
      {"create refused",
       "create",
       "www/css/a.css",
       "file does not exist",
       {"create www/css/a.css"},
       "create remote file: css/a.css\n   file does not exist"},
      {"second write refused",
       "write",
       "www/css/a.css",
       "connection lost",
       {"create www/css/a.css", "write www/css/a.css 0 32768", "close www/css/a.css"},
       "upload file: css/a.css\n   connection lost"},
      {"close reports a failed write",
       "close",
       "www/css/a.css",
       "sftp: \"disk full\" (SSH_FX_FAILURE)",
       {"create www/css/a.css", "write www/css/a.css 0 32768", "write www/css/a.css 32768 7232",
        "close www/css/a.css"},
       "upload file: css/a.css\n   sftp: \"disk full\" (SSH_FX_FAILURE)"},
  };
  for (const auto& test : cases) {
    // Host, console and Deployment are new for each case, so neither a planned refusal nor a
    // failure reaches the next one.
    FakeRemoteFiles remote;
    if (!test.op.empty()) remote.Fail(test.op, test.path, test.error);
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    std::string path = test.op.empty() ? "css/missing.css" : "css/a.css";
    uploadFile(d, path, "");
    if (test.op.empty()) {
      // The local file is opened before the remote one is created, so a missing file leaves no
      // empty file on the server.
      EXPECT_EQ(Requests{}, remote.requests_) << test.name;
      // Stops the test when the list is empty, before the first element is read below.
      ASSERT_EQ(1u, d.errorList.size());
      EXPECT_EQ("open local file: css/missing.css\n   open " +
                    LocalPathOf(d.localReleasePath, "css/missing.css") + ": " +
                    testing_support::kNoSuchFile,
                d.errorList[0]);
    } else {
      EXPECT_EQ(test.requests, remote.requests_) << test.name;
      EXPECT_EQ(std::vector<std::string>{test.failure}, d.errorList) << test.name;
    }
    // CommitStep gets a failure in each case, and the "[file]" line belongs to files that were
    // sent.
    EXPECT_EQ("", out.text()) << test.name;
  }
}

// Gives lower-case digits, the form in which a failure text shows the digest of the bytes sent.
std::string md5Hex(std::string_view data) { return crypto::LowerHex(crypto::Md5Of(data)); }

// The digest of the bytes sent is checked against the entry's when the entry gives 32 hexadecimal
// digits; a file that does not match fails, and its bytes stay on the server as sent.
TEST_F(UploadTest, FileIsCheckedAgainstItsDigestWhileItIsSent) {
  const std::string content(70000, 'c');
  const std::string digest = md5Hex(content);
  std::string upper = digest;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other = md5Hex("other");
  // Digits in upper case are parsed to the same 16 bytes, so they match. Texts of 0, 1, 31 and 33
  // digits, and 32 characters ending in "G", do not parse as a digest: the file is then sent
  // unchecked instead of failing, even where the digits belong to other content.
  const struct {
    std::string md5f;
    bool sent;
  } cases[] = {
      {digest, true},
      {upper, true},
      {"", true},  // unchecked: no digest to compare with
      {"1", true},
      {digest.substr(1), true},
      {digest + "0", true},
      {other, false},
      {other.substr(0, 31) + "G", true},
  };
  Local("f.bin", content);
  for (const auto& test : cases) {
    // A fresh host, so the bytes found below come from this case and not from the one before.
    remote_ = FakeRemoteFiles();
    deployment_.errorList.clear();
    out_.Clear();
    uploadFile(D(), "f.bin", test.md5f);
    EXPECT_EQ(content, remote_.files_["www/f.bin"]) << test.md5f;
    EXPECT_EQ("close www/f.bin", remote_.requests_.back()) << test.md5f;
    // The create, three writes for 70000 bytes and the close. A mismatch costs no request and
    // saves none, because the digest is known only after the last block.
    EXPECT_EQ(5u, remote_.requests_.size()) << test.md5f;
    if (test.sent) {
      EXPECT_EQ(" [file] f.bin\n", out_.text()) << test.md5f;
      EXPECT_EQ(std::vector<std::string>{}, deployment_.errorList) << test.md5f;
    } else {
      EXPECT_EQ("", out_.text()) << test.md5f;
      EXPECT_EQ(std::vector<std::string>{"upload file: f.bin\n   " + DigestDiffers(digest, other)},
                deployment_.errorList);
    }
  }
  // The full wording is spelled out once here; the other expectations build it by calling
  // DigestDiffers.
  EXPECT_EQ(
      "the file sent has the MD5 " + digest + ", its entry in the release log says " + other +
          ": the file changed after the log was made; make the log again with quorvanelle-log, "
          "then deploy",
      DigestDiffers(digest, other));
}

// A file rewritten on disk while it is sent (a site generator running beside the deployment) is
// judged by the bytes that went out, whatever their length.
TEST_F(UploadTest, FileRewrittenWhileItIsSentFailsWithTheDigestOfWhatWasSent) {
  const std::string before(70000, 'a');
  const struct {
    // The first block is read before the file changes, so 32768 bytes of "a" go out in each case.
    // The rest comes from the new content at offset 32768: 67232 bytes of the longer file, 37232
    // of the one with the same length, and none of the shorter one, whose 10 bytes end before that
    // offset.
    const char* name;
    std::string after;  // what the file holds from the first write on
    std::string sent;
  } cases[] = {
      {"longer", std::string(100000, 'b'), std::string(32768, 'a') + std::string(67232, 'b')},
      {"shorter", std::string(10, 'b'), std::string(32768, 'a')},
      {"same length", std::string(70000, 'b'), std::string(32768, 'a') + std::string(37232, 'b')},
  };
  for (const auto& test : cases) {
    Local("gen.html", before);
    remote_ = FakeRemoteFiles();
    deployment_.errorList.clear();
    // Must be set after remote_ was replaced, since the new object starts without this hook. It
    // runs during the first write, when the first block is already in the buffer and the second is
    // not yet read.
    remote_.on_request_ = [&](const std::string& request) {
      if (request == "write www/gen.html 0 32768") Local("gen.html", test.after);
    };
    // The log's digest is that of the old content, so even the case with an unchanged length has
    // to fail.
    uploadFile(D(), "gen.html", md5Hex(before));
    EXPECT_EQ(test.sent, remote_.files_["www/gen.html"]) << test.name;
    EXPECT_EQ(std::vector<std::string>{"upload file: gen.html\n   " +
                                       DigestDiffers(md5Hex(test.sent), md5Hex(before))},
              deployment_.errorList)
        << test.name;
  }
  // The console is not cleared between the cases: none of them may show a "[file]" line.
  EXPECT_EQ("", out_.text());
}

#if !defined(_WIN32)
// Windows allows no control character in a file name; elsewhere a release may hold one.
TEST_F(UploadTest, ControlCharactersInNamesShowAsQuestionMarks) {
  // The name holds an escape sequence that would clear a terminal if it were printed as it is.
  Local("a\x1b[2J.css", "a");
  Deployment& d = D();
  uploadFile(d, "a\x1b[2J.css", "");
  MakeDirectory(d, "new\nline");
  uploadFile(d, "gone\r\xff.css", "");
  // The escape character and the line feed each become one "?", while the printable "[2J" stays.
  EXPECT_EQ(" [file] a?[2J.css\n [dir/] www/new?line\n", out_.text());
  // The requests carry the names byte for byte; the replacement is for display alone. The third
  // file is missing locally and so sends nothing.
  EXPECT_EQ(Requests({"create www/a\x1b[2J.css", "write www/a\x1b[2J.css 0 1",
                      "close www/a\x1b[2J.css", "mkdir www/new\nline"}),
            remote_.requests_);
  // The carriage return and the byte 0xFF, which is not valid UTF-8, become one "?" each, both in
  // the path of the failure and in the system's text about it.
  ASSERT_EQ(1u, d.errorList.size());
  EXPECT_EQ("open local file: gone??.css\n   open " + testing_support::Utf8Path(root_) +
                "/gone??.css: " + testing_support::kNoSuchFile,
            d.errorList[0]);
}
#endif

TEST_F(UploadTest, ProgressOnATerminalIsErasedBeforeTheFileLineOrAFailure) {
  constexpr uint64_t kSize = 5 * 32768;
  Local("big.bin", std::string(kSize, 'b'));
  // Each block takes 0.6 s: the line appears after the second block and is redrawn after each
  // later one, always at 32768 bytes per 0.6 s.
  std::string progress;
  // Starts at 2, the first block count at which a line is shown: 65536 bytes after 1.2 s. The rate
  // stays at 32768 / 0.6, about 54613 bytes per second, because each block takes the same time.
  for (uint64_t blocks = 2; blocks <= 5; ++blocks) {
    // The carriage return goes back to the start of the line, and the escape sequence clears what
    // an earlier, longer text left to the right.
    progress +=
        "\r" + msg::ProgressLine("big.bin", blocks * 32768, kSize, 32768 / 0.6, 80) + "\x1b[K";
  }
  // The closing "\r\x1b[K" is expected with a refused close too: sendBlocks finishes the progress
  // before it closes the remote file, so the line is gone by the time a failure is known.
  const struct {
    const char* name;
    bool terminal;
    std::string failing_op;
    std::string shown;
    size_t failures;
  } cases[] = {
      {"terminal, copied", true, "", progress + "\r\x1b[K [file] big.bin\n", 0},
      {"terminal, close refused", true, "close", progress + "\r\x1b[K", 1},
      {"pipe, copied", false, "", " [file] big.bin\n", 0},
  };
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    if (!test.failing_op.empty()) remote.Fail(test.failing_op, "www/big.bin", "disk full");
    msg::StringConsole raw;
    // The fixed width of 80 must equal the one given to ProgressLine above.
    msg::TerminalConsole terminal(raw, msg::StatusStyle::kEscapes, [] { return 80; });
    int64_t now = 0;
    int reads = 0;
    // The two operands have different types, so one is cast to the common base class to give the
    // conditional expression a single type.
    msg::Console& out = test.terminal ? static_cast<msg::Console&>(terminal) : raw;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    // Returns the value from before the step: 0 on the first call, then 600, 1200 and so on, in
    // milliseconds.
    d.clock = [&] {
      ++reads;
      return (now += 600) - 600;
    };
    uploadFile(d, "big.bin", "");
    EXPECT_EQ(test.shown, raw.text()) << test.name;
    EXPECT_EQ(test.failures, d.errorList.size()) << test.name;
    // One reading at the start and one after each of the five blocks. On a pipe, ProgressSize
    // gives 0 and the clock is not read at all.
    EXPECT_EQ(test.terminal ? 6 : 0, reads) << test.name;
  }
}

// A file that is not a regular one is refused when it is opened, without waiting on it (a FIFO
// would block a read for ever), and nothing is sent.
TEST_F(UploadTest, LocalFileThatIsNotRegularIsRefusedBeforeAnyRequest) {
  fs::create_directories(root_ / "adir");
  std::vector<std::string> paths = {"adir"};
#if !defined(_WIN32)
  // Nothing ever opens the FIFO for writing, so a plain blocking open or read of it would hang the
  // test rather than fail it.
  ASSERT_EQ(0, ::mkfifo((root_ / "fifo").c_str(), 0600));
  paths.push_back("fifo");
#endif
  for (const std::string& path : paths) uploadFile(D(), path, "");
  EXPECT_EQ(Requests{}, remote_.requests_);
  EXPECT_EQ("", out_.text());
  // The expected list is built from paths, so it holds one entry on Windows and two elsewhere, in
  // the order of the calls.
  std::vector<std::string> failures;
  for (const std::string& path : paths) {
    failures.push_back("open local file: " + path + "\n   not a regular file");
  }
  EXPECT_EQ(failures, deployment_.errorList);
}

// Every byte arrives as it is on disk: no text-mode translation of CR LF, no end at a ^Z, and
// names outside ASCII find their files.
TEST_F(UploadTest, BinaryContentAndNamesOutsideAsciiArriveUnchanged) {
  // The length is given because the content holds a zero byte: without it the string would end
  // after 9 of its 14 bytes.
  const std::string binary("GIF89a\x1A\r\n\0\xFF\x1A\n\r", 14);
  // The last path is UTF-8 written as escapes, so it does not depend on the encoding of this
  // source file. It has such names both for the directory and for the file.
  const struct {
    std::string path, content;
  } cases[] = {
      {"img/logo.gif", binary},
      {"css/crlf.css", "a {\r\n  color: red;\r\n}\r\n"},
      {"caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", "unicode name"},
  };
  for (const auto& test : cases) {
    Local(test.path, test.content);
    uploadFile(D(), test.path, "");
    EXPECT_EQ(test.content, remote_.files_["www/" + test.path]) << test.path;
  }
  EXPECT_EQ(std::vector<std::string>{}, deployment_.errorList);
}

TEST_F(UploadTest, PathsLeavingTheReleaseAreRefusedBeforeAnyRequest) {
  // An absolute path, a direct step up, a path that climbs out after going down, and "a/..", which
  // stays inside but names the release directory itself.
  for (std::string path : {"/etc/passwd", "../secret", "a/../../b", "a/.."}) {
    uploadFile(D(), path, "");
    MakeDirectory(D(), path);
  }
  EXPECT_EQ(Requests{}, remote_.requests_);
  // MakeDirectory normally shows its line even when the server refuses; here the path is turned
  // down before that, so there is none.
  EXPECT_EQ("", out_.text());
  // Four paths with two calls each, so file and directory failures alternate, and the first two
  // entries belong to the first path.
  ASSERT_EQ(8u, deployment_.errorList.size());
  EXPECT_EQ("open local file: /etc/passwd\n   path leaves the release directory",
            deployment_.errorList[0]);
  EXPECT_EQ("make directory: /etc/passwd\n   path leaves the release directory",
            deployment_.errorList[1]);
}

TEST_F(UploadTest, EmptyRemotePrefixUsesTheLogPathItself) {
  Local("a/b.txt", "x");
  // The remote path is remoteDir + path with no separator added, so an empty prefix must not turn
  // the relative path into "/a/b.txt".
  uploadFile(D(""), "a/b.txt", "");
  EXPECT_EQ((Requests{"create a/b.txt", "write a/b.txt 0 1", "close a/b.txt"}), remote_.requests_);
}

TEST_F(UploadTest, RefusedDirectoryIsAFailureUnlessOneIsThere) {
  const std::string refused = "sftp: \"Failure\" (SSH_FX_FAILURE)";
  // A stat follows a refused mkdir and decides the outcome: a directory there counts as success, a
  // file or nothing as failure. The failure carries the text of the mkdir, so the last case
  // expects "permission denied" and not the "file does not exist" of its stat.
  const struct {
    const char* name;
    std::string there;  // "dir", "file" or "" for nothing
    bool stat_fails;
    Requests requests;
    std::string failure;
  } cases[] = {
      {"made", "", false, {"mkdir www/d"}, ""},
      {"already a directory", "dir", false, {"mkdir www/d", "stat www/d"}, ""},
      {"a file in its place",
       "file",
       false,
       {"mkdir www/d", "stat www/d"},
       "make directory: d\n   " + refused},
      {"refused and nothing there",
       "",
       true,
       {"mkdir www/d", "stat www/d"},
       "make directory: d\n   permission denied"},
  };
  for (const auto& test : cases) {
    FakeRemoteFiles remote;
    if (test.there == "dir") remote.dirs_.insert("www/d");
    if (test.there == "file") remote.files_["www/d"] = "x";
    // With nothing at the path the in-memory host would make the directory, as the first case
    // shows, so this refusal has to be planned.
    if (test.stat_fails) {
      remote.Fail("mkdir", "www/d", "permission denied");
      remote.Fail("stat", "www/d", "file does not exist");
    }
    msg::StringConsole out;
    Deployment d{remote, out, testing_support::Utf8Path(root_), "www/", {}};
    MakeDirectory(d, "d");
    EXPECT_EQ(test.requests, remote.requests_) << test.name;
    // The line is the same in each case, failed or not, unlike the line of a file.
    EXPECT_EQ(" [dir/] www/d\n", out.text()) << test.name;
    std::vector<std::string> failures;
    if (!test.failure.empty()) failures.push_back(test.failure);
    EXPECT_EQ(failures, d.errorList) << test.name;
  }
}

// Only a refusal can mean that the directory is already there; a broken session is not asked
// again, even where a directory stands.
TEST_F(UploadTest, ALostConnectionAtMkdirIsAFailureWithoutAStat) {
  // With a directory in place a stat would succeed and hide the failure, so the case would end
  // differently if one were sent.
  remote_.dirs_.insert("www/d");
  remote_.Fail("mkdir", "www/d", sftp::Error::ConnectionLost());
  MakeDirectory(D(), "d");
  EXPECT_EQ((Requests{"mkdir www/d"}), remote_.requests_);
  EXPECT_EQ(" [dir/] www/d\n", out_.text());
  EXPECT_EQ((std::vector<std::string>{"make directory: d\n   connection lost"}),
            deployment_.errorList);
}

}  // namespace
}  // namespace deploy
