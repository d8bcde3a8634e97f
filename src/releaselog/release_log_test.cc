#include "releaselog/release_log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/entries_for_test.h"

namespace releaselog {
namespace {

TEST(ReleaseLogTest, EntriesViewTheLogsOwnBytesAndTexts) {
  // Short enough to sit inside the string object itself: the log must hold its own copy.
  std::string short_log = R"([{"path":"a"}])";
  ReleaseLog log;
  std::string err;
  ASSERT_TRUE(log.Read(short_log, &err)) << err;
  short_log.assign(short_log.size(), 'x');
  EXPECT_EQ(Entries({{"a", ""}}), AsPairs(log.entries()));
  EXPECT_EQ(log.bytes().data() + 10, log.entries()[0].Path.data());

  // A long log handed over is kept in the buffer it arrived in, not copied; a text written with
  // an escape is kept by the log.
  std::string long_log = R"([{"path": "b\u0063", "md5f": ")" + std::string(4000, 'f') + "\"}]";
  const char* const buffer = long_log.data();
  ASSERT_TRUE(log.Read(std::move(long_log), &err)) << err;
  EXPECT_EQ(buffer, log.bytes().data());
  EXPECT_EQ(Entries({{"bc", std::string(4000, 'f')}}), AsPairs(log.entries()));
  EXPECT_EQ(buffer + 30, log.entries()[0].MD5f.data());
}

TEST(ReleaseLogTest, AFaultLeavesTheLogEmpty) {
  ReleaseLog log;
  std::string err;
  ASSERT_TRUE(log.Read(R"([{"path": "a"}])", &err)) << err;
  EXPECT_FALSE(log.Read(R"([{"path": 5}])", &err));
  EXPECT_EQ(R"(entry 1 ("path") at line 1: expected a text, found a number)", err);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_TRUE(log.bytes().empty());
}

TEST(ReleaseLogTest, AppendedEntriesKeepTheirTextsWhileTheListGrows) {
  ReleaseLog log;
  Entries want;
  for (int i = 0; i < 1000; ++i) {
    // Short texts, which move with a string that moves: the log must not keep them in one.
    std::string path = std::string("d").append(std::to_string(i));
    std::string md5f = i % 3 == 0 ? "" : std::string("m").append(std::to_string(i));
    want.emplace_back(path, md5f);
    log.Append(std::move(path), std::move(md5f));
  }
  EXPECT_EQ(want, AsPairs(log.entries()));
  EXPECT_TRUE(log.bytes().empty());

  log.Clear();
  EXPECT_TRUE(log.entries().empty());
  log.Append("archive", "");
  EXPECT_EQ(Entries({{"archive", ""}}), AsPairs(log.entries()));
}

TEST(LogsIdenticalTest, ComparesLengthAndEveryByte) {
  const std::string a = "[{\"path\": \"a\", \"md5f\": \"x\"}]";
  struct Case {
    std::string left, right;
    bool identical;
  };
  const std::vector<Case> cases = {
      {a, a, true},
      {"", "", true},
      {a, a + "\n", false},
      {a, "[{\"path\": \"a\", \"md5f\": \"X\"}]", false},
      {a, "[{\"md5f\": \"x\", \"path\": \"a\"}]", false},
      {"[]\n", "[]\r\n", false},
      {std::string("[\0]", 3), std::string("[\0]", 3), true},
      {std::string("[\0]", 3), std::string("[\1]", 3), false},
      {"[]", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.identical, LogsIdentical(c.left, c.right)) << c.left << " / " << c.right;
    EXPECT_EQ(c.identical, LogsIdentical(c.right, c.left)) << c.right << " / " << c.left;
  }
}

}  // namespace
}  // namespace releaselog
