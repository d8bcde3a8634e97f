// The requests each operation puts on the wire, the session's start and end, and what a broken
// connection does to the requests after it.
#include "sftp/client.h"

#include <gtest/gtest.h>

#include "sftp/protocol.h"
#include "sftp/remove_tree.h"
#include "testing/fake_sftp_server.h"

namespace sftp {
namespace {

// Runs the SFTP client against a fake server held in memory and compares packet bytes, the
// server's request log and file contents with literal expectations. The fixture serves tests that
// need a working session: its set-up performs the handshake, so the INIT is already request 0 and
// the first operation in a test body gets id 1. Tests of the handshake itself and of broken
// connections build their own server and client, and so decide when, or whether, Init runs.
// Failures are checked by kind as well as by text, because callers decide on the kind.
class ClientTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so the bodies can rely on a session
  // that is ready. The INIT recorded by this call also means that requests().back() has an element
  // to return.
  void SetUp() override { ASSERT_TRUE(client_.Init(&err_)) << err_.text(); }

  // The raw bytes of the last request the server received.
  std::string LastRaw() const { return server_.requests().back().raw; }

  // Must stay declared before client_, which is constructed with its address; members are
  // destroyed in reverse order, so the server also outlives the client.
  FakeServer server_;
  Client client_{&server_};
  Error err_;
};

TEST_F(ClientTest, InitSendsVersionThreeAlone) {
  // INIT carries the protocol version where other requests carry an id, which is why ids start at
  // 1 with the first operation after it.
  EXPECT_EQ(RawPacket(kFxpInit, U32(3)), server_.requests().at(0).raw);
  EXPECT_EQ(1u, server_.requests().size());
}

TEST_F(ClientTest, EachOperationSendsItsExactBytes) {
  server_.AddDir("site");
  server_.AddFile("site/a.txt", "hello");
  std::string h;
  Attributes attrs;

  ASSERT_TRUE(client_.OpenRead("site/a.txt", &h, &err_)) << err_.text();
  // The body is the request id, the path with its length, the open flags, and a zero attribute
  // word meaning that no attributes follow.
  EXPECT_EQ(RawPacket(kFxpOpen, U32(1) + Str("site/a.txt") + U32(kFxfRead) + U32(0)), LastRaw());
  EXPECT_EQ("h1", h);
  ASSERT_TRUE(client_.CloseHandle(h, &err_)) << err_.text();
  // The id grows by one with each request, so inserting an operation into this sequence shifts the
  // ids expected after it.
  EXPECT_EQ(RawPacket(kFxpClose, U32(2) + Str("h1")), LastRaw());

  ASSERT_TRUE(client_.Create("site/b.txt", &h, &err_)) << err_.text();
  // 0x1B is read (0x01), write (0x02), create (0x08) and truncate (0x10): Create empties a file
  // that already exists.
  EXPECT_EQ(RawPacket(kFxpOpen, U32(3) + Str("site/b.txt") + U32(0x1B) + U32(0)), LastRaw());
  ASSERT_TRUE(client_.Write(h, 70000, "xyz", &err_)) << err_.text();
  // The offset travels as 64 bits. 70000 does not fit in 16 bits, so a truncated offset would show
  // up in the bytes.
  EXPECT_EQ(RawPacket(kFxpWrite, U32(4) + Str(h) + U64(70000) + Str("xyz")), LastRaw());

  ASSERT_TRUE(client_.Mkdir("site/new", &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpMkdir, U32(5) + Str("site/new") + U32(0)), LastRaw());

  ASSERT_TRUE(client_.Stat("site/a.txt", &attrs, &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpStat, U32(6) + Str("site/a.txt")), LastRaw());
  EXPECT_EQ(5u, attrs.size);
  EXPECT_FALSE(attrs.IsDirectory());

  ASSERT_TRUE(client_.OpenDir("site/new", &h, &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpOpendir, U32(7) + Str("site/new")), LastRaw());
  std::vector<DirEntry> entries;
  bool eof = false;
  ASSERT_TRUE(client_.ReadDir(h, &entries, &eof, &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpReaddir, U32(8) + Str(h)), LastRaw());

  ASSERT_TRUE(client_.Remove("site/a.txt", &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpRemove, U32(9) + Str("site/a.txt")), LastRaw());
  ASSERT_TRUE(client_.Rmdir("site/new", &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpRmdir, U32(10) + Str("site/new")), LastRaw());

  // One write of the channel per request, and nothing else sent.
  EXPECT_EQ(11, server_.write_calls());
  // INIT plus the requests with ids 1 to 10 make 11. Having as many writes as requests shows that
  // a packet's header and body go out together.
  EXPECT_EQ(11u, server_.requests().size());
}

TEST_F(ClientTest, LstatAndTheTwoRenamesSendTheirExactBytes) {
  server_.AddDir("site");
  server_.AddDir("outside");
  server_.AddLink("site/link", "outside");
  server_.AddFile("site/a.part", "new");
  server_.AddFile("site/a", "old");
  Attributes attrs;

  ASSERT_TRUE(client_.Lstat("site/link", &attrs, &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpLstat, U32(1) + Str("site/link")), LastRaw());
  // 0120000 is the symbolic link file type and 0777 its mode: Lstat describes the link itself,
  // whereas the Stat of the same path below follows it to the directory. Code that deletes or
  // walks trees depends on this difference.
  EXPECT_EQ(0120777u, attrs.permissions);
  EXPECT_FALSE(attrs.IsDirectory());
  ASSERT_TRUE(client_.Stat("site/link", &attrs, &err_)) << err_.text();
  EXPECT_TRUE(attrs.IsDirectory());

  // The target exists, so the plain rename is refused. A refusal is an ordinary answer and leaves
  // the session usable, which the PosixRename of the same two paths then relies on. The id is 3
  // because the Stat above used 2.
  EXPECT_FALSE(client_.Rename("site/a.part", "site/a", &err_));
  EXPECT_EQ(RawPacket(kFxpRename, U32(3) + Str("site/a.part") + Str("site/a")), LastRaw());
  EXPECT_EQ("sftp: \"Failure\" (SSH_FX_FAILURE)", err_.text());
  EXPECT_FALSE(client_.broken());

  ASSERT_TRUE(client_.PosixRename("site/a.part", "site/a", &err_)) << err_.text();
  EXPECT_EQ(RawPacket(kFxpExtended, U32(4) + Str("posix-rename@openssh.com") + Str("site/a.part") +
                                        Str("site/a")),
            LastRaw());
  // The target now holds the source's content and the source name is gone, so the extension
  // replaced the old file in one request.
  EXPECT_EQ("new", server_.Content("site/a"));
  EXPECT_FALSE(server_.Exists("site/a.part"));

  EXPECT_FALSE(client_.Rename("site/missing", "site/b", &err_));
  EXPECT_EQ("file does not exist", err_.text());
  // This refusal has the status for a missing file, so its text is the plain phrase rather than
  // the quoted server message seen for SSH_FX_FAILURE.
  EXPECT_TRUE(err_.IsNotFound());
  ASSERT_TRUE(client_.Rename("site/a", "site/b", &err_)) << err_.text();
  EXPECT_EQ("new", server_.Content("site/b"));
}

TEST(ClientInitTest, KeepsTheExtensionsOfTheVersionReply) {
  using Extensions = std::vector<std::pair<std::string, std::string>>;
  // The rows cover a name that comes second in the list, and one that is a single character short
  // of the real name, which a prefix comparison would wrongly accept.
  const struct {
    const char* name;
    Extensions announced;
    bool posix_rename;
  } cases[] = {
      {"none", {}, false},
      {"posix-rename alone", {{"posix-rename@openssh.com", "1"}}, true},
      {"among others", {{"statvfs@openssh.com", "2"}, {"posix-rename@openssh.com", "1"}}, true},
      {"a similar name", {{"posix-rename@openssh.co", "1"}}, false},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.set_extensions(c.announced);
    Client client(&server);
    Error err;
    ASSERT_TRUE(client.Init(&err)) << c.name << ": " << err.text();
    EXPECT_EQ(c.posix_rename, client.HasExtension(kPosixRenameExtension)) << c.name;
    EXPECT_FALSE(client.HasExtension("")) << c.name;
  }
}

TEST_F(ClientTest, StatReportsDirectories) {
  server_.AddDir("d");
  Attributes attrs;
  ASSERT_TRUE(client_.Stat("d", &attrs, &err_)) << err_.text();
  EXPECT_TRUE(attrs.IsDirectory());
  // 040000 is the directory file type and 0755 the access bits; the type is part of the same
  // permissions field.
  EXPECT_EQ(040755u, attrs.permissions);
}

TEST_F(ClientTest, OverwriteKeepsWhatTheFileHoldsAndCreatesAMissingOne) {
  server_.AddFile("old", "0123456789");
  std::string h;
  ASSERT_TRUE(client_.Overwrite("old", &h, &err_)) << err_.text();
  // 0x0B is the flag value of Create without truncate (0x10), so existing bytes survive, while
  // create (0x08) still makes a missing file.
  EXPECT_EQ(RawPacket(kFxpOpen, U32(1) + Str("old") + U32(0x0B) + U32(0)), LastRaw());
  ASSERT_TRUE(client_.Write(h, 0, "abc", &err_)) << err_.text();
  // Three bytes written at offset 0 replace "012", and the remaining seven of the ten stay.
  EXPECT_EQ("abc3456789", server_.Content("old"));
  ASSERT_TRUE(client_.Overwrite("new", &h, &err_)) << err_.text();
  EXPECT_TRUE(server_.Exists("new"));
}

TEST_F(ClientTest, WorkWhileWaitingRunsAfterTheWriteIsSentAndBeforeItsAnswer) {
  std::string h;
  ASSERT_TRUE(client_.Create("f", &h, &err_)) << err_.text();
  server_.Refuse(kFxpWrite, "f", kFxFailure, "disk full");
  // Taken after Create has read its reply, so an unchanged count inside the callback proves that
  // the client has not yet begun to read the answer to the write.
  const int reads_before = server_.read_calls();
  int runs = 0;
  EXPECT_FALSE(client_.Write(h, 0, "xyz", &err_, [&] {
    ++runs;
    EXPECT_EQ(kFxpWrite, server_.requests().back().type);
    EXPECT_EQ(reads_before, server_.read_calls());
  }));
  // The callback runs once even though the server refuses the write, and the refusal still reaches
  // the caller afterwards.
  EXPECT_EQ(1, runs);
  EXPECT_EQ("sftp: \"disk full\" (SSH_FX_FAILURE)", err_.text());
}

TEST_F(ClientTest, WriteOfThirtyTwoKibibytesIsOneRequestAndLargerIsRefused) {
  std::string h;
  ASSERT_TRUE(client_.Create("f", &h, &err_)) << err_.text();
  std::string block(32768, 'a');
  ASSERT_TRUE(client_.Write(h, 0, block, &err_)) << err_.text();
  EXPECT_EQ(block, server_.requests().back().data);
  // INIT, OPEN and a single WRITE: a block of exactly the limit is not split.
  EXPECT_EQ(3, server_.write_calls());

  // One byte above the limit. The check comes before sending, so the request count stays at 3, the
  // error is local, and the session and the file's content are unaffected.
  EXPECT_FALSE(client_.Write(h, 32768, std::string(32769, 'b'), &err_));
  EXPECT_EQ("sftp: a write of 32769 bytes exceeds the limit of 32768 bytes per request",
            err_.text());
  EXPECT_TRUE(err_.IsLocal());
  EXPECT_EQ(3u, server_.requests().size());
  EXPECT_FALSE(client_.broken());
  EXPECT_EQ(block, server_.Content("f"));
}

TEST_F(ClientTest, ListDirReadsUntilEndThenCloses) {
  server_.AddDir("d");
  server_.AddFile("d/z", "");
  server_.AddDir("d/a");
  server_.AddFile("d/m", "");
  // Five names at two per reply arrive as 2, 2 and 1, and a fourth READDIR is needed to learn of
  // the end. Hence the four READDIR entries in the log below.
  server_.set_names_per_reply(2);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(client_.ListDir("d", &entries, &err_)) << err_.text();
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name + (e.attrs.IsDirectory() ? "/" : ""));
  // The server's order is kept and "." and ".." are passed on, so a caller that descends into
  // directories has to skip those two itself.
  EXPECT_EQ((std::vector<std::string>{"./", "../", "z", "a/", "m"}), names);
  EXPECT_EQ((std::vector<std::string>{"INIT 3", "OPENDIR d", "READDIR d1", "READDIR d1",
                                      "READDIR d1", "READDIR d1", "CLOSE d1"}),
            server_.Log());
}

TEST_F(ClientTest, ListDirClosesTheHandleWhenAListingFails) {
  server_.AddDir("d");
  server_.Refuse(kFxpReaddir, "d", kFxFailure, "disk on fire");
  std::vector<DirEntry> entries;
  EXPECT_FALSE(client_.ListDir("d", &entries, &err_));
  // The error is that of the failed READDIR; the CLOSE sent after it does not replace it.
  EXPECT_EQ("sftp: \"disk on fire\" (SSH_FX_FAILURE)", err_.text());
  EXPECT_EQ((std::vector<std::string>{"INIT 3", "OPENDIR d", "READDIR d1", "CLOSE d1"}),
            server_.Log());
}

TEST_F(ClientTest, CloseSendsEofWaitsAndIsIdempotent) {
  client_.Close();
  EXPECT_TRUE(server_.eof_received());
  EXPECT_EQ(5000, server_.wait_closed_ms());
  client_.Close();
  EXPECT_FALSE(client_.Mkdir("x", &err_));
  EXPECT_EQ("sftp: the session is closed", err_.text());
  // Just the INIT: closing sends no SFTP request, and the Mkdir is refused before it reaches the
  // channel.
  EXPECT_EQ(1u, server_.requests().size());
}

// Each way of losing the connection: that request and all later ones fail with
// "connection lost", and nothing more is written to the channel.
TEST(ClientBrokenTest, EveryLaterRequestFailsWithConnectionLost) {
  struct Case {
    const char* name;
    std::function<void(FakeServer*)> break_it;
  };
  // In each row INIT and OPENDIR are still answered and the MKDIR, as third request, meets the
  // failure. This shows that a session which was working can break.
  const Case cases[] = {
      {"end of stream", [](FakeServer* s) { s->EndStreamAfter(2); }},
      {"read error", [](FakeServer* s) { s->EndStreamAfter(2, "Socket error: reset"); }},
      {"end inside a reply",
       [](FakeServer* s) {
         s->set_script([](const RecordedRequest& r, std::string* reply) {
           // Returning false leaves the request to the fake's normal handling, so the handshake
           // and OPENDIR still succeed.
           if (r.type != kFxpMkdir) return false;
           *reply = RawStatus(r.id, 0, "").substr(0, 9);
           return true;
         });
       }},
  };
  for (const Case& c : cases) {
    FakeServer server;
    server.AddDir("d");
    c.break_it(&server);
    Client client(&server);
    Error err;
    ASSERT_TRUE(client.Init(&err)) << c.name << ": " << err.text();
    std::string h;
    ASSERT_TRUE(client.OpenDir("d", &h, &err)) << c.name << ": " << err.text();
    EXPECT_FALSE(client.Mkdir("d/x", &err)) << c.name;
    EXPECT_EQ("connection lost", err.text()) << c.name;
    EXPECT_TRUE(err.IsConnectionLost()) << c.name;
    EXPECT_TRUE(client.broken()) << c.name;
    // Counted after the Mkdir that found the break, so the comparison at the end covers just the
    // later calls.
    const int writes = server.write_calls();

    std::string content;
    Attributes attrs;
    std::vector<DirEntry> entries;
    bool eof;
    // The literal handles need not be open on the server, since these calls must fail before
    // anything is sent. A new client operation belongs in this table too.
    const std::vector<std::pair<const char*, std::function<bool()>>> later = {
        {"OpenRead", [&] { return client.OpenRead("d/f", &h, &err); }},
        {"ReadAll", [&] { return client.ReadAll("h1", &content, &err); }},
        {"Create", [&] { return client.Create("d/f", &h, &err); }},
        {"Write", [&] { return client.Write("h1", 0, "x", &err); }},
        {"CloseHandle", [&] { return client.CloseHandle("h1", &err); }},
        {"Mkdir", [&] { return client.Mkdir("d/y", &err); }},
        {"Stat", [&] { return client.Stat("d", &attrs, &err); }},
        {"Lstat", [&] { return client.Lstat("d", &attrs, &err); }},
        {"Rename", [&] { return client.Rename("d/f", "d/g", &err); }},
        {"PosixRename", [&] { return client.PosixRename("d/f", "d/g", &err); }},
        {"OpenDir", [&] { return client.OpenDir("d", &h, &err); }},
        {"ReadDir", [&] { return client.ReadDir("d1", &entries, &eof, &err); }},
        {"ListDir", [&] { return client.ListDir("d", &entries, &err); }},
        {"Remove", [&] { return client.Remove("d/f", &err); }},
        {"Rmdir", [&] { return client.Rmdir("d", &err); }},
        {"RemoveTree", [&] { return RemoveTree(&client, "d", &err); }},
    };
    for (const auto& [op, call] : later) {
      // Without this reset, the "connection lost" left by the previous call would satisfy the
      // checks for an operation that failed without setting its error.
      err = Error();
      EXPECT_FALSE(call()) << c.name << ", " << op;
      EXPECT_EQ("connection lost", err.text()) << c.name << ", " << op;
      EXPECT_TRUE(err.IsConnectionLost()) << c.name << ", " << op;
    }
    EXPECT_EQ(writes, server.write_calls()) << c.name;
  }
}

TEST(ClientBrokenTest, WriteErrorBreaksTheSession) {
  FakeServer server;
  Client client(&server);
  Error err;
  ASSERT_TRUE(client.Init(&err)) << err.text();
  // Set after Init, so the handshake goes through and the Mkdir is the first write to fail.
  server.set_write_error("Socket error: broken pipe");
  EXPECT_FALSE(client.Mkdir("a", &err));
  EXPECT_EQ("connection lost", err.text());
  EXPECT_TRUE(err.IsConnectionLost());
  // The caller's error has just the general text; the cause is kept in broken_reason().
  EXPECT_EQ("sending a request: Socket error: broken pipe", client.broken_reason());
  EXPECT_FALSE(client.Mkdir("b", &err));
  EXPECT_EQ("connection lost", err.text());
  // The INIT and the failed attempt for "a"; the request for "b" is not tried.
  EXPECT_EQ(2, server.write_calls());
}

TEST(ClientInitTest, RefusesAnythingButAVersionThreeReply) {
  struct Case {
    const char* name;
    std::function<void(FakeServer*)> setup;
    const char* want;
    Error::Kind want_kind;
  };
  // Both lambdas copy the reply: the parameter is gone once scripted returns, and the script
  // itself runs later, during Init.
  auto scripted = [](std::string reply) {
    return [reply](FakeServer* s) {
      s->set_script([reply](const RecordedRequest&, std::string* r) {
        *r = reply;
        return true;
      });
    };
  };
  // The expected kind separates a reply that arrived but cannot be used (kBadReply) from a channel
  // that failed or ended before one came (kConnectionLost).
  const Case cases[] = {
      {"version 6", [](FakeServer* s) { s->set_version(6); },
       "sftp: the server speaks protocol version 6; version 3 is required", Error::Kind::kBadReply},
      {"version 2", [](FakeServer* s) { s->set_version(2); },
       "sftp: the server speaks protocol version 2; version 3 is required", Error::Kind::kBadReply},
      {"status instead", scripted(RawStatus(0, kFxFailure, "no")),
       "sftp: the server answered the initialisation with SSH_FXP_STATUS instead of "
       "SSH_FXP_VERSION",
       Error::Kind::kBadReply},
      {"unknown type", scripted(RawPacket(99, U32(3))),
       "sftp: the server answered the initialisation with packet type 99 instead of "
       "SSH_FXP_VERSION",
       Error::Kind::kBadReply},
      {"version cut short", scripted(RawPacket(kFxpVersion, "\x00\x00")),
       "sftp: bad reply to SSH_FXP_INIT: SSH_FXP_VERSION cut short", Error::Kind::kBadReply},
      {"extension without its data",
       scripted(RawPacket(kFxpVersion, U32(3) + Str("posix-rename@openssh.com"))),
       "sftp: bad reply to SSH_FXP_INIT: SSH_FXP_VERSION extension cut short",
       Error::Kind::kBadReply},
      {"no reply", scripted(""), "sftp: the server ended the session before sending its version",
       Error::Kind::kConnectionLost},
      {"read error", [](FakeServer* s) { s->EndStreamAfter(0, "Socket error: reset"); },
       "sftp: reading the version reply: Socket error: reset", Error::Kind::kConnectionLost},
      {"write error", [](FakeServer* s) { s->set_write_error("Socket error: closed"); },
       "sftp: sending the initialisation: Socket error: closed", Error::Kind::kConnectionLost},
  };
  for (const Case& c : cases) {
    FakeServer server;
    c.setup(&server);
    Client client(&server);
    Error err;
    EXPECT_FALSE(client.Init(&err)) << c.name;
    EXPECT_EQ(c.want, err.text()) << c.name;
    EXPECT_EQ(c.want_kind, err.kind()) << c.name;
    // Any failed handshake breaks the session, even one where the channel still works, such as a
    // server that speaks version 6. Later requests then give the general text instead of Init's
    // detailed one.
    EXPECT_TRUE(client.broken()) << c.name;
    EXPECT_FALSE(client.Mkdir("x", &err)) << c.name;
    EXPECT_EQ("connection lost", err.text()) << c.name;
    // The one write is the INIT, counted even in the row where that write fails.
    EXPECT_EQ(1, server.write_calls()) << c.name;
  }
}

TEST(ClientInitTest, RequestsBeforeInitAreRefusedUnsent) {
  FakeServer server;
  Client client(&server);
  Error err;
  EXPECT_FALSE(client.Mkdir("x", &err));
  EXPECT_EQ("sftp: the session is not initialised", err.text());
  // The kind is local, not a lost connection: the client refuses the call itself because Init has
  // not run, and the channel is left untouched.
  EXPECT_TRUE(err.IsLocal());
  EXPECT_EQ(0, server.write_calls());
}

}  // namespace
}  // namespace sftp
