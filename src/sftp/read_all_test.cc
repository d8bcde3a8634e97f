// Reading a whole file: request sizes, the window of 64 reads in flight, short replies, replies
// out of order, the end of the file, and a refusal or a break part-way.
#include <gtest/gtest.h>

#include "sftp/client.h"
#include "sftp/protocol.h"
#include "testing/fake_sftp_server.h"

namespace sftp {
namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class ReadAllTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client_.Init(&err_)) << err_.text(); }

  // Opens `path` and reads it whole; returns false with err_ set on failure.
  bool ReadFile(const std::string& path, std::string* out) {
    std::string h;
    if (!client_.OpenRead(path, &h, &err_)) return false;
    return client_.ReadAll(h, out, &err_);
  }

  std::vector<RecordedRequest> Reads() const {
    std::vector<RecordedRequest> reads;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.type == kFxpRead) reads.push_back(r);
    }
    return reads;
  }

  FakeServer server_;
  Client client_{&server_};
  Error err_;
};

TEST_F(ReadAllTest, ReadsFilesOfEverySizeWhole) {
  const size_t sizes[] = {0,     1,          32767,          32768,          32769,
                          70000, 64 * 32768, 64 * 32768 + 1, 100 * 32768 + 5};
  for (size_t size : sizes) {
    // Appended, not "literal" + string: GCC 12.2 at -O3 takes that for an overlapping copy (GCC bug
    // 105651).
    const std::string path = std::string("f").append(std::to_string(size));
    server_.AddFile(path, pattern(size));
    std::string out = "stale";
    ASSERT_TRUE(ReadFile(path, &out)) << size << ": " << err_.text();
    EXPECT_EQ(size, out.size()) << size;
    EXPECT_TRUE(out == pattern(size)) << size;
  }
  for (const RecordedRequest& r : Reads()) EXPECT_LE(r.length, 32768u) << r.offset;
}

TEST_F(ReadAllTest, AFileThatEndsMidChunkIsAskedOnceMoreAtItsEnd) {
  server_.AddFile("f", pattern(70000));
  std::string out;
  ASSERT_TRUE(ReadFile("f", &out)) << err_.text();
  EXPECT_EQ(pattern(70000), out);
  std::vector<std::string> log = server_.Log();
  ASSERT_EQ(2u + 64u + 1u, log.size());
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ("READ h1 " + std::to_string(i * 32768) + " 32768", log[2 + i]) << i;
  }
  // The reply at 65536 held 4464 bytes; the rest of that range is asked for and meets the end.
  EXPECT_EQ("READ h1 70000 28304", log[66]);
}

TEST_F(ReadAllTest, KeepsExactlySixtyFourReadsInFlight) {
  server_.set_one_reply_per_read(true);
  const std::string content = pattern(200 * 32768 + 100);
  server_.AddFile("big", content);
  std::string out;
  ASSERT_TRUE(ReadFile("big", &out)) << err_.text();
  EXPECT_TRUE(out == content);
  EXPECT_EQ(64u, server_.max_in_flight());
  // Whole chunks in order, up to the window of 64 past the end, and one read of the last gap.
  std::vector<RecordedRequest> reads = Reads();
  ASSERT_EQ(201u + 63u + 1u, reads.size());
  for (size_t i = 0; i + 1 < reads.size(); ++i) EXPECT_EQ(i * 32768, reads[i].offset) << i;
  EXPECT_EQ(200u * 32768 + 100, reads.back().offset);
}

TEST_F(ReadAllTest, ShortRepliesAreContinuedFromTheRealOffset) {
  server_.AddFile("f", pattern(5000));
  server_.set_max_read_reply(3000);
  std::string out;
  ASSERT_TRUE(ReadFile("f", &out)) << err_.text();
  EXPECT_EQ(pattern(5000), out);
  std::vector<std::string> log = server_.Log();
  ASSERT_EQ(2u + 64u + 2u, log.size());
  EXPECT_EQ("READ h1 0 32768", log[2]);
  EXPECT_EQ("READ h1 2064384 32768", log[65]);
  EXPECT_EQ("READ h1 3000 29768", log[66]);
  EXPECT_EQ("READ h1 5000 27768", log[67]);
  // INIT, OPEN, the first 64 reads in one write, then one write for each gap.
  EXPECT_EQ(5, server_.write_calls());
}

TEST_F(ReadAllTest, ShortRepliesAcrossManyChunks) {
  const std::string content = pattern(150 * 32768 + 77);
  server_.AddFile("f", content);
  server_.set_max_read_reply(10000);
  server_.set_one_reply_per_read(true);
  std::string out;
  ASSERT_TRUE(ReadFile("f", &out)) << err_.text();
  EXPECT_TRUE(out == content);
  EXPECT_LE(server_.max_in_flight(), 64u);
  for (const RecordedRequest& r : Reads()) EXPECT_LE(r.length, 32768u) << r.offset;
}

TEST_F(ReadAllTest, RepliesOutOfOrderLandInPlace) {
  const std::string content = pattern(90 * 32768 + 3);
  server_.AddFile("f", content);
  server_.set_reverse_replies(true);
  server_.set_max_read_reply(20000);
  std::string out;
  ASSERT_TRUE(ReadFile("f", &out)) << err_.text();
  EXPECT_TRUE(out == content);
}

TEST_F(ReadAllTest, EmptyDataMeansEndOfFile) {
  server_.AddFile("f", pattern(40000));
  server_.set_script([](const RecordedRequest& r, std::string* reply) {
    if (r.type != kFxpRead || r.offset < 32768) return false;
    *reply = RawData(r.id, "");
    return true;
  });
  std::string out;
  ASSERT_TRUE(ReadFile("f", &out)) << err_.text();
  EXPECT_EQ(pattern(32768), out);
}

TEST_F(ReadAllTest, RefusalPartWayKeepsThePrefixAndTheSessionInStep) {
  server_.AddFile("f", pattern(10 * 32768));
  server_.set_script([](const RecordedRequest& r, std::string* reply) {
    if (r.type != kFxpRead || r.offset != 2 * 32768) return false;
    *reply = RawStatus(r.id, kFxFailure, "read failed");
    return true;
  });
  std::string out;
  EXPECT_FALSE(ReadFile("f", &out));
  EXPECT_EQ("sftp: \"read failed\" (SSH_FX_FAILURE)", err_.text());
  EXPECT_EQ(pattern(2 * 32768), out);
  EXPECT_FALSE(client_.broken());
  // Every reply owed was read: the next request gets its own answer.
  EXPECT_TRUE(client_.Mkdir("d", &err_)) << err_.text();
  EXPECT_TRUE(server_.IsDir("d"));
}

TEST_F(ReadAllTest, BreakPartWayKeepsThePrefix) {
  server_.AddFile("f", pattern(100 * 32768));
  server_.set_one_reply_per_read(true);
  server_.EndStreamAfter(2 + 3);  // INIT, OPEN and three reads are answered
  std::string out;
  EXPECT_FALSE(ReadFile("f", &out));
  EXPECT_EQ("connection lost", err_.text());
  EXPECT_EQ(pattern(3 * 32768), out);
  EXPECT_TRUE(client_.broken());
}

TEST_F(ReadAllTest, AFileLongerThanTheLimitIsReadNoFurther) {
  const struct {
    size_t size, limit;
    bool too_large;
    size_t reads;  // 0: not checked
  } cases[] = {
      {0, 0, false, 1},
      {1, 0, true, 1},
      {1000, 1000, false, 0},
      {1000, 1001, false, 2},  // one read to the end, one that meets it
      {1001, 1000, true, 1},
      {70000, 65536, true, 0},
      {200 * 32768, 70000, true, 3},  // reads start at or below the limit only
      {64 * 32768 + 5, 64 * 32768 + 5, false, 0},
  };
  for (const auto& test : cases) {
    const std::string limit = std::to_string(test.limit);
    const std::string path = std::string("f").append(std::to_string(test.size)) + "-" + limit;
    server_.AddFile(path, pattern(test.size));
    const size_t reads_before = Reads().size();
    std::string h, out;
    ASSERT_TRUE(client_.OpenRead(path, &h, &err_)) << path;
    const bool ok = client_.ReadAll(h, &out, &err_, test.limit);
    EXPECT_EQ(!test.too_large, ok) << path << ": " << err_.text();
    if (test.too_large) {
      EXPECT_TRUE(err_.IsTooLarge()) << path;
      EXPECT_EQ("the file is larger than " + limit + " bytes", err_.text()) << path;
      EXPECT_TRUE(pattern(test.size).compare(0, out.size(), out) == 0) << path;
    } else {
      EXPECT_TRUE(out == pattern(test.size)) << path;
    }
    EXPECT_LE(out.capacity(), std::max<size_t>(test.limit, 30)) << path;
    if (test.reads != 0) {
      EXPECT_EQ(test.reads, Reads().size() - reads_before) << path;
    }
    for (size_t i = reads_before; i < Reads().size(); ++i) {
      EXPECT_LE(Reads()[i].offset, test.limit) << path;
    }
    // The replies still owed were drained: the session answers the next request in step.
    EXPECT_TRUE(client_.CloseHandle(h, &err_)) << path << ": " << err_.text();
  }
}

// Comparing a file with bytes held in memory, without keeping the file: any difference of
// content or length, in any piece and whatever order the pieces come in, makes it differ; a longer
// file costs no more than one read beyond the expected length.
TEST_F(ReadAllTest, MatchesComparesWithoutKeepingTheFile) {
  const std::string base = pattern(3 * 32768 + 100);
  std::string changed_late = base;
  changed_late[3 * 32768 + 50] ^= 1;
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
    bool reverse;
    bool same;
  } cases[] = {
      {"identical", base, base, false, true},
      {"identical, replies reversed", base, base, true, true},
      {"both empty", "", "", false, true},
      {"a byte changed in the last piece", changed_late, base, true, false},
      {"shorter by one byte", base.substr(0, base.size() - 1), base, false, false},
      {"longer by one byte", base + "x", base, false, false},
      {"much longer", base + pattern(200 * 32768), base, false, false},
      {"empty where bytes are expected", "", base, false, false},
  };
  for (const Case& c : cases) {
    FakeServer server;
    Client client(&server);
    ASSERT_TRUE(client.Init(&err_)) << c.name;
    server.AddFile("f", c.file);
    server.set_reverse_replies(c.reverse);
    server.set_max_read_reply(20000);
    std::string h;
    ASSERT_TRUE(client.OpenRead("f", &h, &err_)) << c.name;
    bool same = !c.same;
    ASSERT_TRUE(client.ReadAllMatches(h, c.expected, &same, &err_)) << c.name << ": "
                                                                     << err_.text();
    EXPECT_EQ(c.same, same) << c.name;
    for (const RecordedRequest& r : server.requests()) {
      if (r.type == kFxpRead) {
        EXPECT_LE(r.offset, c.expected.size()) << c.name;
      }
    }
    // The session stays in step: the next request gets its own answer.
    EXPECT_TRUE(client.CloseHandle(h, &err_)) << c.name << ": " << err_.text();
  }
}

TEST_F(ReadAllTest, MatchesReportsABreakAsAFailure) {
  server_.AddFile("f", pattern(100000));
  server_.set_one_reply_per_read(true);
  server_.EndStreamAfter(2 + 1);  // INIT, OPEN and one read are answered
  std::string h;
  ASSERT_TRUE(client_.OpenRead("f", &h, &err_));
  bool same = true;
  EXPECT_FALSE(client_.ReadAllMatches(h, pattern(100000), &same, &err_));
  EXPECT_FALSE(same);
  EXPECT_EQ("connection lost", err_.text());
}

TEST_F(ReadAllTest, StatusOfTheHandleIsReported) {
  std::string out;
  EXPECT_FALSE(client_.ReadAll("nosuch", &out, &err_));
  EXPECT_EQ("sftp: \"Bad handle\" (SSH_FX_FAILURE)", err_.text());
  EXPECT_EQ("", out);
  EXPECT_FALSE(client_.broken());
}

}  // namespace
}  // namespace sftp

namespace sftp {
namespace {

// With the size asked with the first reads, a reply short of its length that ends where the size
// says ends the file: no read of the rest. Whatever the replies, the file arrives whole.
TEST_F(ReadAllTest, TheSizeAskedWithTheFirstReadsSparesTheLastRead) {
  struct Server {
    const char* name;
    size_t max_reply;  // 0: whole replies
    bool reversed;
    bool refuses_fstat;
  };
  const Server servers[] = {{"whole replies", 0, false, false},
                            {"short replies", 3000, false, false},
                            {"replies in reverse", 20000, true, false},
                            {"no FSTAT", 0, false, true}};
  const size_t sizes[] = {0, 1, 5000, 32768, 70000, 64 * 32768 + 1, 100 * 32768 + 5};
  for (const Server& how : servers) {
    FakeServer server;
    Client client(&server);
    Error err;
    ASSERT_TRUE(client.Init(&err)) << err.text();
    client.set_size_with_reads(true);
    if (how.max_reply > 0) server.set_max_read_reply(how.max_reply);
    server.set_reverse_replies(how.reversed);
    for (size_t size : sizes) {
      const std::string where = std::string(how.name) + ", " + std::to_string(size) + " bytes";
      const std::string path = std::string("f").append(std::to_string(size));
      server.AddFile(path, pattern(size));
      if (how.refuses_fstat) server.Refuse(kFxpFstat, path, kFxOpUnsupported, "no");
      const size_t before = server.requests().size();
      std::string h, out;
      ASSERT_TRUE(client.OpenRead(path, &h, &err)) << where;
      ASSERT_TRUE(client.ReadAll(h, &out, &err)) << where << ": " << err.text();
      EXPECT_TRUE(out == pattern(size)) << where;
      size_t fstats = 0;
      bool read_at_end = false;
      for (size_t i = before; i < server.requests().size(); ++i) {
        const RecordedRequest& r = server.requests()[i];
        fstats += r.type == kFxpFstat;
        read_at_end = read_at_end || (r.type == kFxpRead && r.offset == size && size % 32768 != 0);
      }
      EXPECT_EQ(1u, fstats) << where;
      // Whole replies of a file that ends inside a read: its end is known from the size.
      if (how.max_reply == 0 && !how.refuses_fstat) {
        EXPECT_FALSE(read_at_end) << where;
      }
      if (how.refuses_fstat && size % 32768 != 0) {
        EXPECT_TRUE(read_at_end) << where << ": without a size, the end is read";
      }
      ASSERT_TRUE(client.CloseHandle(h, &err)) << where << ": the session is in step";
    }
  }
}

TEST_F(ReadAllTest, TheSizeAskedWithTheReadsOfAComparison) {
  client_.set_size_with_reads(true);
  server_.AddFile("f", pattern(5000));
  const struct {
    std::string expected;
    bool same;
  } cases[] = {{pattern(5000), true}, {pattern(4999), false}, {pattern(5000) + "x", false},
               {"", false}};
  for (const auto& c : cases) {
    std::string h;
    bool same = !c.same;
    ASSERT_TRUE(client_.OpenRead("f", &h, &err_));
    ASSERT_TRUE(client_.ReadAllMatches(h, c.expected, &same, &err_)) << err_.text();
    EXPECT_EQ(c.same, same) << c.expected.size();
    ASSERT_TRUE(client_.CloseHandle(h, &err_));
  }
}

}  // namespace
}  // namespace sftp
