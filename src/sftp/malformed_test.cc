// Replies that cannot be understood: each gives a clear error, breaks the session, and nothing
// more is sent afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "sftp/client.h"
#include "sftp/protocol.h"
#include "testing/fake_sftp_server.h"

namespace sftp {
namespace {

// Runs one client call per table row against a fake server that answers a single chosen request
// with bytes the client must reject. The script hook waits for the first request of the trigger
// type, puts the row's reply in place of the normal one and leaves other requests to the server.
// The call must then fail with the exact text in the row, and the client must keep that text as
// the reason the session broke. A further Mkdir shows that the broken client sends nothing more.
struct Case {
  const char* name;
  uint8_t trigger;  // the request type whose first occurrence gets the bad reply
  // Gets the id of the intercepted request, so a row can echo it, shift it or ignore it, and
  // returns the raw bytes to put on the stream, length field included.
  std::function<std::string(uint32_t id)> reply;
  std::function<bool(Client*, Error*)> op;
  // The whole error text, compared with both the error of the call and broken_reason().
  const char* want;
};

// Mkdir sends one request and expects a plain status, so the rows about framing and ids use it.
bool doMkdir(Client* c, Error* err) { return c->Mkdir("d", err); }
bool doOpen(Client* c, Error* err) {
  std::string h;
  return c->OpenRead("f", &h, err);
}
bool doStat(Client* c, Error* err) {
  Attributes a;
  return c->Stat("f", &a, err);
}
// The directory is opened before the first SSH_FXP_READDIR, and that exchange runs normally
// because only the trigger type is intercepted.
bool doList(Client* c, Error* err) {
  std::vector<DirEntry> entries;
  return c->ListDir("", &entries, err);
}
// ReadAll needs a handle, so the open goes first and must succeed; the rows that use this trigger
// on SSH_FXP_READ. A failed open would skip the read and show up as a wrong text.
bool doReadAll(Client* c, Error* err) {
  std::string h, out;
  return c->OpenRead("f", &h, err) && c->ReadAll(h, &out, err);
}

TEST(MalformedReplyTest, BreaksTheSessionWithAClearText) {
  // Mkdir is the first request with an id after Init, so it has id 1 and id + 5 gives the 6 in the
  // first text. The length limit is 256 * 1024 + 1024 = 263168, which makes 263169 the smallest
  // length that is too long, and 0xFFFFFFF0 prints as 4294967280.
  const Case cases[] = {
      {"wrong id", kFxpMkdir, [](uint32_t id) { return RawStatus(id + 5, 0, ""); }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: answer to request 6 while request 1 was waiting"},
      {"unexpected type", kFxpMkdir, [](uint32_t id) { return RawHandle(id, "h"); }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: SSH_FXP_HANDLE where SSH_FXP_STATUS was expected"},
      {"unknown type", kFxpMkdir, [](uint32_t id) { return RawPacket(77, U32(id)); }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: packet type 77 where SSH_FXP_STATUS was expected"},
      {"status without code", kFxpMkdir,
       [](uint32_t id) { return RawPacket(kFxpStatus, U32(id) + "\x00\x00"); }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: SSH_FXP_STATUS cut short"},
      {"status message past the end", kFxpMkdir,
       [](uint32_t id) { return RawPacket(kFxpStatus, U32(id) + U32(4) + U32(100) + "abc"); },
       doMkdir, "sftp: bad reply to SSH_FXP_MKDIR: SSH_FXP_STATUS cut short"},
      {"no request id", kFxpMkdir, [](uint32_t) { return RawPacket(kFxpStatus, "\x00"); }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: SSH_FXP_STATUS without a request id"},
      {"zero length", kFxpMkdir, [](uint32_t) { return U32(0); }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: declared packet length 0 is outside 1 to 263168"},
      {"absurd length", kFxpMkdir, [](uint32_t) { return U32(0xFFFFFFF0) + "\x65"; }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: declared packet length 4294967280 is outside 1 to "
       "263168"},
      {"just over the limit", kFxpMkdir, [](uint32_t) { return U32(263169); }, doMkdir,
       "sftp: bad reply to SSH_FXP_MKDIR: declared packet length 263169 is outside 1 to "
       "263168"},
      {"status OK for an open", kFxpOpen, [](uint32_t id) { return RawStatus(id, 0, ""); }, doOpen,
       "sftp: bad reply to SSH_FXP_OPEN: status OK where a handle was expected"},
      {"handle cut short", kFxpOpen,
       [](uint32_t id) { return RawPacket(kFxpHandle, U32(id) + U32(50) + "ab"); }, doOpen,
       "sftp: bad reply to SSH_FXP_OPEN: SSH_FXP_HANDLE cut short"},
      {"data for an open", kFxpOpen, [](uint32_t id) { return RawData(id, "x"); }, doOpen,
       "sftp: bad reply to SSH_FXP_OPEN: SSH_FXP_DATA where SSH_FXP_HANDLE or SSH_FXP_STATUS "
       "was expected"},
      {"attributes cut short", kFxpStat,
       [](uint32_t id) { return RawPacket(kFxpAttrs, U32(id) + U32(kAttrSize) + "\0\0"); }, doStat,
       "sftp: bad reply to SSH_FXP_STAT: SSH_FXP_ATTRS cut short"},
      {"extended attributes past the end", kFxpStat,
       [](uint32_t id) {
         // The count promises 4294967295 extended pairs but the body ends after one string, so
         // parsing must stop where the bytes end and not rely on the count.
         return RawPacket(kFxpAttrs, U32(id) + U32(kAttrExtended) + U32(0xFFFFFFFF) + Str("a"));
       },
       doStat, "sftp: bad reply to SSH_FXP_STAT: SSH_FXP_ATTRS cut short"},
      {"status OK for a stat", kFxpStat, [](uint32_t id) { return RawStatus(id, 0, ""); }, doStat,
       "sftp: bad reply to SSH_FXP_STAT: status OK where attributes were expected"},
      {"absurd name count", kFxpReaddir,
       [](uint32_t id) {
         // One complete entry follows the count: a name, its long form and attributes with no
         // flags set. The second of the 4294967295 announced entries is already missing, which
         // must give an error and not a short listing.
         return RawPacket(kFxpName, U32(id) + U32(0xFFFFFFFF) + Str("a") + Str("b") + U32(0));
       },
       doList, "sftp: bad reply to SSH_FXP_READDIR: SSH_FXP_NAME cut short"},
      {"handle for a listing", kFxpReaddir, [](uint32_t id) { return RawHandle(id, "x"); }, doList,
       "sftp: bad reply to SSH_FXP_READDIR: SSH_FXP_HANDLE where SSH_FXP_NAME or "
       "SSH_FXP_STATUS was expected"},
      {"more data than asked for", kFxpRead,
       [](uint32_t id) { return RawData(id, std::string(40000, 'x')); }, doReadAll,
       "sftp: bad reply to SSH_FXP_READ: 40000 bytes of data for a read of 32768"},
      {"data cut short", kFxpRead,
       [](uint32_t id) { return RawPacket(kFxpData, U32(id) + U32(10) + "abc"); }, doReadAll,
       "sftp: bad reply to SSH_FXP_READ: SSH_FXP_DATA cut short"},
      {"read answered for no request", kFxpRead, [](uint32_t) { return RawData(999, "x"); },
       doReadAll, "sftp: bad reply to SSH_FXP_READ: answer to request 999, which is not waiting"},
      {"attributes for a read", kFxpRead,
       [](uint32_t id) { return RawPacket(kFxpAttrs, U32(id) + U32(0)); }, doReadAll,
       "sftp: bad reply to SSH_FXP_READ: SSH_FXP_ATTRS where SSH_FXP_DATA or SSH_FXP_STATUS was "
       "expected"},
      {"status OK for a read", kFxpRead, [](uint32_t id) { return RawStatus(id, 0, ""); },
       doReadAll, "sftp: bad reply to SSH_FXP_READ: status OK where data was expected"},
  };
  // Each row gets its own server and client, because a broken session cannot be used again and the
  // texts count on ids that start from 1.
  for (const Case& c : cases) {
    FakeServer server;
    // The file must exist so that the open before a read succeeds and the SSH_FXP_READ is reached.
    server.AddFile("f", "content");
    bool fired = false;
    server.set_script([&](const RecordedRequest& r, std::string* reply) {
      // Returning false hands the request to the server's normal handling. Once fired is set this
      // holds for later requests of the trigger type too, so a row spoils exactly one reply.
      if (fired || r.type != c.trigger) return false;
      fired = true;
      *reply = c.reply(r.id);
      return true;
    });
    Client client(&server);
    Error err;
    // A failed Init would make the remaining checks meaningless, so it ends the test.
    ASSERT_TRUE(client.Init(&err)) << c.name << ": " << err.text();
    EXPECT_FALSE(c.op(&client, &err)) << c.name;
    EXPECT_EQ(c.want, err.text()) << c.name;
    EXPECT_TRUE(err.IsBadReply()) << c.name;
    EXPECT_TRUE(client.broken()) << c.name;
    EXPECT_EQ(c.want, client.broken_reason()) << c.name;
    // Counted after the failed call, so that only the Mkdir below could raise the number.
    const size_t sent = server.requests().size();
    // The later call reports the lost connection and not the bad reply again; the original cause
    // stays available in broken_reason().
    EXPECT_FALSE(client.Mkdir("x", &err)) << c.name;
    EXPECT_EQ("connection lost", err.text()) << c.name;
    EXPECT_TRUE(err.IsConnectionLost()) << c.name;
    EXPECT_EQ(sent, server.requests().size()) << c.name;
  }
}

}  // namespace
}  // namespace sftp
