/*
 * Holds the console screens and stop messages to their complete expected text, so that a changed
 * blank, line feed or word fails a test. The first test runs a table of lambdas, each printing one
 * screen into a StringConsole, and compares what was collected. The last test compares strings
 * directly, since the message builders return their text and need no console. A text changed on
 * purpose in the program has to be changed in these tables as well.
 */
#include "msg/screens.h"

#include <gtest/gtest.h>

#include <functional>

namespace msg {
namespace {

// Spelled out here instead of built from kSeparatorLine, so that a change to the constant shows up
// as a difference in the screens. The line feed is part of the string: 45 bytes, against 44 for
// the constant.
const std::string kSep = " ===========================================\n";
const std::string kExit = "                         Press Enter to exit\n";
const std::string kHint = "               Type a letter and press Enter\n";

// One row of the table: `print` makes the call under test on the console it is given, and `name`
// identifies the row when it fails.
struct ScreenCase {
  const char* name;
  std::function<void(Console&)> print;
  // Owns its text, because many rows join it from temporaries with +, and a view of those would
  // dangle once the table is built.
  std::string expected;
};

TEST(ScreensTest, WholeScreensByteForByte) {
  const ScreenCase cases[] = {
      {"PrintStart",
       [](Console& c) { PrintStart(c, "Tellibrookian", "Quorvanelle", "            v0.1"); },
       "\n" + kSep + " Tellibrookian * Quorvanelle            v0.1\n\n"},
      {"PrintConnect with size",
       [](Console& c) {
         // The size brings its own leading blank and parentheses; the screen puts it straight
         // after the release name, giving "site-2.4 (12 MB)".
         PrintConnect(c, "sftpConfig.json", "site-2.4", " (12 MB)", "example.org", "deploy",
                      /*deleteRemoved=*/false);
       },
       " * sftpConfig.json\n" + kSep +
           " Release: site-2.4 (12 MB)\n"
           "    Host: example.org\n"
           "    User: deploy\n"
           "\n"
           " Synchronize with the remote host?\n" +
           kSep + " y : yes\n q : quit the program\n" + kSep + kHint + ":"},
      {"PrintConnect without size",
       [](Console& c) {
         // With an empty size the release line ends right after the name, with no blank or empty
         // parentheses left over.
         PrintConnect(c, "sftpConfig.json", "rel", "", "h", "u", /*deleteRemoved=*/false);
       },
       " * sftpConfig.json\n" + kSep + " Release: rel\n    Host: h\n    User: u\n\n" +
           " Synchronize with the remote host?\n" + kSep + " y : yes\n q : quit the program\n" +
           kSep + kHint + ":"},
      {"PrintConnect with DeleteRemoved",
       [](Console& c) {
         // Same arguments as the first PrintConnect row but for the flag, so the Delete line
         // between the user and the empty line is the only difference expected.
         PrintConnect(c, "sftpConfig.json", "site-2.4", " (12 MB)", "example.org", "deploy",
                      /*deleteRemoved=*/true);
       },
       " * sftpConfig.json\n" + kSep +
           " Release: site-2.4 (12 MB)\n"
           "    Host: example.org\n"
           "    User: deploy\n"
           "  Delete: files the release dropped, on host\n"
           "\n"
           " Synchronize with the remote host?\n" +
           kSep + " y : yes\n q : quit the program\n" + kSep + kHint + ":"},
      {"PrintConnecting", [](Console& c) { PrintConnecting(c, "logrelease.json"); },
       "\n * Connecting...\n * Reading remote file logrelease.json...\n"},
      {"PrintUploadAllRequired", [](Console& c) { PrintUploadAllRequired(c, "logrelease.json"); },
       kSep + "\n logrelease.json file not found on remote host\n A full upload is required\n\n" +
           kSep + " y : yes, go on with full upload\n q : quit the program\n" + kSep + kHint + ":"},
      {"PrintRemoteLogDamaged",
       [](Console& c) {
         PrintRemoteLogDamaged(c, "logrelease.json", "syntax error at line 3, column 1: end of text");
       },
       kSep + "\n logrelease.json on remote host is damaged\n"
              "   syntax error at line 3, column 1: end of text\n A full upload is required\n\n" +
           kSep + " y : yes, go on with full upload\n q : quit the program\n" + kSep + kHint + ":"},
      {"PrintUploadAll", [](Console& c) { PrintUploadAll(c); },
       kSep + "\n * Upload all...\n" + kSep},
      {"PrintSynchronize", [](Console& c) { PrintSynchronize(c); },
       kSep + "\n * Synchronize...\n" + kSep},
      {"PrintErrorList with two texts",
       [](Console& c) {
         // An element may hold a line feed. Only its first line gets " * "; the second keeps the
         // three blanks it already has in the element, so whoever builds the list supplies that
         // indent.
         PrintErrorList(c, {"open local file: a.css\n   open /r/a.css: no such file or directory",
                            "create remote file: b/c.js\n   permission denied"});
       },
       "\n [error] Failed to: ************************\n"
       " * open local file: a.css\n   open /r/a.css: no such file or directory\n"
       " * create remote file: b/c.js\n   permission denied\n"
       " *******************************************\n\n"},
      {"PrintDone", [](Console& c) { PrintDone(c); }, "\n Done!\n" + kSep + kExit + "\n"},
      {"PrintGoodbye", [](Console& c) { PrintGoodbye(c); }, "\n Bye!\n\n"},
      {"PrintWrongInput", [](Console& c) { PrintWrongInput(c); },
       "                     Wrong input, try again!\n:"},
      {"PrintEnter2Exit", [](Console& c) { PrintEnter2Exit(c); }, kSep + kExit},
      {"PrintMakeDir", [](Console& c) { PrintMakeDir(c, "www/css"); }, " [dir/] www/css\n"},
      {"PrintUloadFile", [](Console& c) { PrintUloadFile(c, "css/site.css"); },
       " [file] css/site.css\n"},
      {"text with percent signs is not a format", [](Console& c) { PrintMakeDir(c, "a%sb%d"); },
       " [dir/] a%sb%d\n"},
      {"control characters in a directory name",
       [](Console& c) { PrintMakeDir(c, "www/a\nb\x1b[2J"); }, " [dir/] www/a?b?[2J\n"},
      {"control characters in a file name",
       [](Console& c) { PrintUloadFile(c, "a\rb\xc2\x9b\xff.css"); }, " [file] a?b??.css\n"},
  };
  for (const ScreenCase& test : cases) {
    StringConsole console;
    test.print(console);
    // The rows share this line, so the streamed name is what tells which one failed.
    EXPECT_EQ(test.expected, console.text()) << test.name;
  }
}

TEST(ScreensTest, FramedLinesAre44CharactersWide) {
  // size() counts bytes, which equals columns here because the lines are pure ASCII; a multi-byte
  // character in one would break the equality. The constants hold no line feed, which would count
  // as a 45th.
  for (std::string_view line : {kSeparatorLine, kStarLine, kErrorListHeader, kAnswerHint,
                                kWrongInputLine, kExitHint, kDeleteRemovedLine}) {
    EXPECT_EQ(44u, line.size()) << line;
  }
}

// The two ErrorRemoteDirNotFound rows show that the directory is made printable in both places it
// appears: the escape byte of "www\x1b[2J" turns into "?", while "[2J" stays as ordinary text.
TEST(ScreensTest, MessageBuilders) {
  const std::pair<std::string, std::string> cases[] = {
      {ConfigCreated("sftpConfig.json"),
       "Welcome!\n SFTP configuration file 'sftpConfig.json' has been created\n"
       " Set your connection data abd run the program again\n"},
      {ErrorJsonFormat("sftpConfig.json"),
       "Error in 'sftpConfig.json' syntax\n Check for quotes, commas or backslashes\n"},
      {ErrorEmptyValue("sftpConfig.json", "Host"),
       "Error in 'sftpConfig.json' configuration file\n Key \"Host\" is empty!\n"},
      {ErrorReleaseNotFound("/srv/rel", "sftpConfig.json"),
       "Error: /srv/rel\n Release directory not found!\n 1. Does release path exist?\n"
       " 2. Is \"LocalReleasePath\" correctly set in sftpConfig.json?\n"},
      {ErrorPortValue("sftpConfig.json"),
       "Error in 'sftpConfig.json' configuration file\n Key \"Port\": is not a valid number!\n"},
      {ErrorRequestsInFlightValue("sftpConfig.json"),
       "Error in 'sftpConfig.json' configuration file\n"
       " Key \"RequestsInFlight\": is not a number from 1 to 1024!\n"},
      {ErrorChannelsValue("sftpConfig.json"),
       "Error in 'sftpConfig.json' configuration file\n"
       " Key \"Channels\": is not a number from 1 to 16!\n"},
      {ErrorLocalLogNotFound("/srv/rel/archive/logrelease.json"),
       "Error: local release log file not found!\n /srv/rel/archive/logrelease.json\n"},
      {ErrorConnection("sftpConfig.json"),
       "Failed to connect to server\n 1. Check your internet connection\n"
       " 2. Check data in 'sftpConfig.json' file\n"},
      {PrintUpToDate("site-2.4"),
       "The release site-2.4 is up-to-date\n Local and remote log files are identical\n"},
      {ErrorJsonSys("Unmarshal(local)", "logrelease.json"),
       "JSON Unmarshal(local) error: logrelease.json\n"},
      {ErrorRemoteLogUnknown("logrelease.json"),
       "Error: the remote file logrelease.json could not be read\n"
       " Nothing was changed on the remote host; run the program again\n"},
      {ErrorRemoteDirNotFound("/srv/www/site", "sftpConfig.json"),
       "Error: remote directory '/srv/www/site' not found on remote host\n"
       " Nothing was changed on the remote host. Either\n"
       " 1. create the directory '/srv/www/site' on the remote host, or\n"
       " 2. set \"RemotetDirectoryName\" in sftpConfig.json to the right directory\n"},
      {ErrorRemoteDirNotFound("www\x1b[2J", "sftpConfig.json"),
       "Error: remote directory 'www?[2J' not found on remote host\n"
       " Nothing was changed on the remote host. Either\n"
       " 1. create the directory 'www?[2J' on the remote host, or\n"
       " 2. set \"RemotetDirectoryName\" in sftpConfig.json to the right directory\n"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(expected, actual);
}

}  // namespace
}  // namespace msg
