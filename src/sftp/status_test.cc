// The texts a refused request ends with.
#include "sftp/status.h"

#include <gtest/gtest.h>

#include "sftp/client.h"
#include "sftp/protocol.h"
#include "testing/fake_sftp_server.h"

namespace sftp {
namespace {

// A refused MKDIR with each status code and message, through the whole client.
TEST(StatusTextTest, RefusalTexts) {
  struct Case {
    uint32_t code;
    std::string message;
    std::string want;
  };
  // Code 0 is absent because OK is no refusal. Codes 9 and 24 lie past the name table and give
  // "unknown", and 24 keeps that name although the protocol header has a constant for it. The last
  // case shows the quoting: quote, newline, tab and the byte 0xff each come out as a visible
  // escape.
  const Case cases[] = {
      {1, "End of file", R"(sftp: "End of file" (SSH_FX_EOF))"},
      {2, "No such file", "file does not exist"},
      {3, "Permission denied", "permission denied"},
      {4, "Failure", R"(sftp: "Failure" (SSH_FX_FAILURE))"},
      {5, "Bad message", R"(sftp: "Bad message" (SSH_FX_BAD_MESSAGE))"},
      {6, "No connection", R"(sftp: "No connection" (SSH_FX_NO_CONNECTION))"},
      {7, "Connection lost", R"(sftp: "Connection lost" (SSH_FX_CONNECTION_LOST))"},
      {8, "Operation unsupported", R"(sftp: "Operation unsupported" (SSH_FX_OP_UNSUPPORTED))"},
      {9, "Invalid handle", R"(sftp: "Invalid handle" (unknown))"},
      {24, "Is a directory", R"(sftp: "Is a directory" (unknown))"},
      {4, "", R"(sftp: "" (SSH_FX_FAILURE))"},
      {4, "disk \"full\"\n\tat /var\xff",
       R"(sftp: "disk \"full\"\n\tat /var\xff" (SSH_FX_FAILURE))"},
  };
  for (const Case& c : cases) {
    FakeServer server;
    server.Refuse(kFxpMkdir, "d", c.code, c.message);
    Client client(&server);
    Error err;
    ASSERT_TRUE(client.Init(&err)) << err.text();
    EXPECT_FALSE(client.Mkdir("d", &err)) << c.code;
    EXPECT_EQ(c.want, err.text()) << c.code << " " << c.message;
    EXPECT_TRUE(err.IsRefused()) << c.code;
    EXPECT_EQ(c.code, err.status()) << c.code;
    EXPECT_EQ(c.code == kFxNoSuchFile, err.IsNotFound()) << c.code;
    EXPECT_EQ(c.code == kFxPermissionDenied, err.IsPermissionDenied()) << c.code;
    // The server answered in full, so a refusal must not mark the connection as broken.
    EXPECT_FALSE(client.broken()) << c.code;
  }
}

// The reply is built by hand with only the request id and the code, so ParseStatusBody takes its
// early return and the message is empty.
TEST(StatusTextTest, StatusWithoutMessageIsTolerated) {
  FakeServer server;
  server.set_script([](const RecordedRequest& r, std::string* reply) {
    // Returning false leaves a request to the fake server's normal handling, which Init and the
    // later MKDIR of "e" need.
    if (r.type != kFxpMkdir || r.path != "d") return false;
    *reply = RawPacket(kFxpStatus, U32(r.id) + U32(kFxFailure));
    return true;
  });
  Client client(&server);
  Error err;
  ASSERT_TRUE(client.Init(&err)) << err.text();
  EXPECT_FALSE(client.Mkdir("d", &err));
  EXPECT_EQ(R"(sftp: "" (SSH_FX_FAILURE))", err.text());
  EXPECT_FALSE(client.broken());
  // A second request on the same client shows that it is still in step after the short reply.
  EXPECT_TRUE(client.Mkdir("e", &err)) << err.text();
}

}  // namespace
}  // namespace sftp
