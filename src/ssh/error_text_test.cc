/*
 * Runs SafeLibraryText over a table of library texts and compares each result with the exact words
 * expected. Rows with one of the three server forms must come back with our wording and the
 * server's part in quotes; the remaining rows match no form and must come back unquoted.
 */
#include "ssh/error_text.h"

#include <gtest/gtest.h>

namespace ssh {
namespace {

// The "2:a:b" row pins that only the first colon ends the code, so the reason stays "a:b".
TEST(SafeLibraryTextTest, ServerWordsAreQuotedAndOurOwnKept) {
  // The \x9b literal is split before "31m" because a hex escape takes in every hex digit after it.
  const struct {
    const char* library;
    const char* shown;
  } cases[] = {
      {"Received SSH_MSG_DISCONNECT: 2:Too many authentication failures",
       "the server closed the connection: \"Too many authentication failures\""},
      {"Received SSH_MSG_DISCONNECT: 11:bye\x1b]0;owned\x07\x1b[2J",
       "the server closed the connection: \"bye\\x1b]0;owned\\a\\x1b[2J\""},
      {"Received SSH_MSG_DISCONNECT: 2:a:b", "the server closed the connection: \"a:b\""},
      {"Channel opening failure: channel 43 error (1) no (more) sessions\x9b"
       "31m",
       "the server refused the channel: \"no (more) sessions\\x9b31m\""},
      {"Channel opening failure: channel 43 error (4) caf\xc3\xa9",
       "the server refused the channel: \"caf\xc3\xa9\""},
      {"Protocol mismatch: HTTP/1.1 400\r", "the server does not speak SSH-2: \"HTTP/1.1 400\\r\""},
      // Texts of the library's own stay as they were, only control bytes are escaped.
      {"Connection refused", "Connection refused"},
      {"Socket error: disconnected", "Socket error: disconnected"},
      {"kex error : no match for method kex algos: server [\"x\"\x1b[1m]",
       "kex error : no match for method kex algos: server [\"x\"\\x1b[1m]"},
      {"bad \xff byte", "bad \\xff byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, SafeLibraryText(c.library)) << c.library;
}

}  // namespace
}  // namespace ssh
