/*
 * Checks the exact text of the stop screen and how far WaitForEnter reads. Both tests run a table
 * of cases against functions that return; ExitOnEvent and EndRun, which end the process, are not
 * called.
 */
#include "deploy/stop.h"

#include <gtest/gtest.h>

#include "testing/string_source.h"

namespace deploy {
namespace {

const std::string kSep = " ===========================================\n";
const std::string kExit = "                         Press Enter to exit\n";

// StopScreen adds its own line feed after the message, so a message that already ends with one
// leaves an empty line before what follows. The row with percent signs shows that the message is
// written as it stands, not read as a format.
TEST(StopScreenTest, Layout) {
  const struct {
    std::string message;
    std::optional<std::string> error;
    std::string expected;
  } cases[] = {
      {"The release r is up-to-date\n Local and remote log files are identical\n", std::nullopt,
       kSep + "\n The release r is up-to-date\n Local and remote log files are identical\n\n" +
           kSep + kExit},
      {"Failed to open SFTP session\n", "connection lost",
       kSep + "\n Failed to open SFTP session\n\n connection lost\n" + kSep + kExit},
      {"no final line feed", "boom", kSep + "\n no final line feed\n boom\n" + kSep + kExit},
      {"no final line feed", std::nullopt, kSep + "\n no final line feed\n" + kSep + kExit},
      {"100% %s %d\n", std::nullopt, kSep + "\n 100% %s %d\n\n" + kSep + kExit},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.expected, StopScreen(test.message, test.error)) << test.message;
  }
}

// Characters are judged whole: the three bytes of the euro sign are consumed together and leave
// "rest", while "abc" loses only its first letter.
TEST(WaitForEnterTest, EndsAtLineFeedFirstNonBlankOrEndOfInput) {
  const struct {
    std::string input;
    std::string left_over;
  } cases[] = {
      {"\nnext", "next"},
      {"  \t\r\nnext", "next"},
      {"abc\nnext", "bc\nnext"},               // ends at the first letter
      {"\xC2\xA0\xE2\x80\x83\nnext", "next"},  // no-break space and em space are blanks
      {"\xE2\x82\xAC"
       "rest",
       "rest"},  // the euro sign is not a blank
      {"", ""},
      {"   ", ""},
  };
  for (const auto& test : cases) {
    lib::StringSource source(test.input);
    lib::BufferedInput input(&source);
    WaitForEnter(input);
    std::string rest;
    char c;
    while (input.ReadByte(&c)) rest.push_back(c);
    EXPECT_EQ(test.left_over, rest) << test.input;
  }
}

}  // namespace
}  // namespace deploy
