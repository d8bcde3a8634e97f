// The kinds of Error and the predicates callers decide on.
#include "sftp/error.h"

#include <gtest/gtest.h>

#include "sftp/protocol.h"

namespace sftp {
namespace {

// Builds one Error in each way the type offers, reads it back through the public accessors, and so
// fixes what callers may rely on when they branch on an error. The first test runs a table in
// which kind and status decide the outcome of each predicate; the second checks that the text
// comes back unchanged. The tests share no state.
TEST(ErrorTest, PredicatesFollowTheKindAndTheStatusCode) {
  struct Case {
    const char* name;
    Error error;
    Error::Kind kind;
    uint32_t status;
    bool not_found, permission_denied;
  };
  // Three rows have the kind kRefused and differ in status: the kFxFailure row shows that a
  // refusal alone makes neither IsNotFound() nor IsPermissionDenied() true.
  const Case cases[] = {
      {"none", Error(), Error::Kind::kNone, 0, false, false},
      {"no such file", Error::Refused(kFxNoSuchFile, "file does not exist"), Error::Kind::kRefused,
       kFxNoSuchFile, true, false},
      {"permission denied", Error::Refused(kFxPermissionDenied, "permission denied"),
       Error::Kind::kRefused, kFxPermissionDenied, false, true},
      {"failure", Error::Refused(kFxFailure, "x"), Error::Kind::kRefused, kFxFailure, false, false},
      {"connection lost", Error::ConnectionLost(), Error::Kind::kConnectionLost, 0, false, false},
      {"bad reply", Error::BadReply("x"), Error::Kind::kBadReply, 0, false, false},
      {"local", Error::Local("x"), Error::Kind::kLocal, 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, c.error.kind()) << c.name;
    // The expected value is computed from the row's kind, so a predicate must hold for its own
    // kind and be false for the other four.
    EXPECT_EQ(c.kind == Error::Kind::kNone, c.error.ok()) << c.name;
    EXPECT_EQ(c.kind == Error::Kind::kRefused, c.error.IsRefused()) << c.name;
    EXPECT_EQ(c.kind == Error::Kind::kConnectionLost, c.error.IsConnectionLost()) << c.name;
    EXPECT_EQ(c.kind == Error::Kind::kBadReply, c.error.IsBadReply()) << c.name;
    EXPECT_EQ(c.kind == Error::Kind::kLocal, c.error.IsLocal()) << c.name;
    // Only a refusal carries a status code; the other rows expect 0.
    EXPECT_EQ(c.status, c.error.status()) << c.name;
    EXPECT_EQ(c.not_found, c.error.IsNotFound()) << c.name;
    EXPECT_EQ(c.permission_denied, c.error.IsPermissionDenied()) << c.name;
  }
}

TEST(ErrorTest, KeepsItsTextAsGiven) {
  EXPECT_EQ("", Error().text());
  // Without an argument ConnectionLost() supplies this text itself; an argument, as in the next
  // check, replaces it and is not appended to it.
  EXPECT_EQ("connection lost", Error::ConnectionLost().text());
  EXPECT_EQ("sftp: reading the version reply: reset",
            Error::ConnectionLost("sftp: reading the version reply: reset").text());
  EXPECT_EQ("permission denied", Error::Refused(kFxPermissionDenied, "permission denied").text());
  EXPECT_EQ("sftp: bad reply", Error::BadReply("sftp: bad reply").text());
  EXPECT_EQ("sftp: the session is closed", Error::Local("sftp: the session is closed").text());
}

}  // namespace
}  // namespace sftp
