// The queued form of the client: many requests in one write of the channel, answers taken in the
// order the server sends them, each request answered once whatever breaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sftp/client.h"
#include "sftp/protocol.h"
#include "testing/fake_sftp_server.h"

namespace sftp {
namespace {

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.AddDir("d");
    ASSERT_TRUE(client_.Init(&err_)) << err_.text();
  }

  // Takes every outstanding answer, in the order they come.
  std::vector<Client::Completion> Drain() {
    std::vector<Client::Completion> all;
    Client::Completion done;
    while (client_.NextCompletion(&done)) all.push_back(done);
    return all;
  }

  FakeServer server_;
  Client client_{&server_};
  Error err_;
};

TEST_F(PipelineTest, QueuedRequestsTravelInOneWriteAndAreAnsweredInTheServersOrder) {
  server_.set_reverse_replies(true);
  const uint32_t a = client_.QueueCreate("d/a");
  const uint32_t b = client_.QueueCreate("d/b");
  EXPECT_EQ(2u, client_.outstanding());
  const int writes = server_.write_calls();
  ASSERT_TRUE(client_.Flush(&err_)) << err_.text();
  EXPECT_EQ(writes + 1, server_.write_calls());
  std::vector<Client::Completion> opened = Drain();
  ASSERT_EQ(2u, opened.size());
  EXPECT_EQ(b, opened[0].id);
  EXPECT_EQ(a, opened[1].id);
  EXPECT_TRUE(opened[0].error.ok() && opened[1].error.ok());
  EXPECT_EQ(0u, client_.outstanding());
  // The same requests as the waiting form: flags READ, WRITE, CREAT, TRUNC and no attributes.
  EXPECT_EQ(0x1Bu, server_.requests()[1].pflags);

  const std::string handle_a = opened[1].handle, handle_b = opened[0].handle;
  client_.QueueWrite(handle_a, 0, "hello ");
  client_.QueueWrite(handle_b, 0, "other");
  client_.QueueWrite(handle_a, 6, "world");
  client_.QueueClose(handle_a);
  client_.QueueClose(handle_b);
  for (const Client::Completion& done : Drain()) EXPECT_TRUE(done.error.ok()) << done.id;
  EXPECT_EQ("hello world", server_.Content("d/a"));
  EXPECT_EQ("other", server_.Content("d/b"));
}

TEST_F(PipelineTest, ARefusalAnswersItsOwnRequestAlone) {
  server_.AddFile("d/x", "0123456789");
  server_.Refuse(kFxpRemove, "d/gone", kFxNoSuchFile, "no such file");
  const uint32_t stat = client_.QueueStat("d/x");
  const uint32_t remove = client_.QueueRemove("d/gone");
  const uint32_t mkdir = client_.QueueMkdir("d/new");
  const uint32_t overwrite = client_.QueueOverwrite("d/x");
  const uint32_t large = client_.QueueWrite("h1", 0, std::string(32769, 'x'));
  std::vector<Client::Completion> all = Drain();
  ASSERT_EQ(5u, all.size());
  // Answered before anything was sent: the write that is too large, which never goes out.
  EXPECT_EQ(large, all[0].id);
  EXPECT_EQ("sftp: a write of 32769 bytes exceeds the limit of 32768 bytes per request",
            all[0].error.text());
  EXPECT_TRUE(all[0].error.IsLocal());
  EXPECT_EQ(stat, all[1].id);
  EXPECT_EQ(10u, all[1].attrs.size);
  EXPECT_EQ(remove, all[2].id);
  EXPECT_TRUE(all[2].error.IsNotFound());
  EXPECT_EQ(mkdir, all[3].id);
  EXPECT_TRUE(all[3].error.ok());
  EXPECT_TRUE(server_.IsDir("d/new"));
  EXPECT_EQ(overwrite, all[4].id);
  EXPECT_FALSE(all[4].handle.empty());
  EXPECT_EQ(0x0Bu, server_.requests().back().pflags);
  EXPECT_EQ(5u, server_.requests().size());  // INIT and the four sent
}

// A stream that ends with requests outstanding: those answered before the end keep their
// answers, every other request is answered "connection lost" in the order it was queued, and so
// is every request queued later, which is not sent.
TEST_F(PipelineTest, ABreakAnswersEveryOutstandingRequestOnce) {
  server_.EndStreamAfter(3);  // INIT and two more are answered
  std::vector<uint32_t> ids;
  for (const char* path : {"d/1", "d/2", "d/3", "d/4"}) ids.push_back(client_.QueueMkdir(path));
  std::vector<Client::Completion> all = Drain();
  ASSERT_EQ(4u, all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(ids[i], all[i].id) << i;
    EXPECT_EQ(i < 2 ? "" : kConnectionLost, all[i].error.text()) << i;
  }
  EXPECT_TRUE(client_.broken());
  const size_t sent = server_.requests().size();
  const uint32_t late = client_.QueueMkdir("d/5");
  Client::Completion done;
  ASSERT_TRUE(client_.NextCompletion(&done));
  EXPECT_EQ(late, done.id);
  EXPECT_TRUE(done.error.IsConnectionLost());
  EXPECT_EQ(sent, server_.requests().size());
  EXPECT_FALSE(client_.NextCompletion(&done));
}

TEST_F(PipelineTest, AnAnswerToNoOutstandingRequestBreaksTheSession) {
  server_.set_script([](const RecordedRequest& r, std::string* reply) {
    if (r.type != kFxpMkdir) return false;
    *reply = RawPacket(kFxpStatus, U32(r.id + 100) + U32(kFxOk) + Str("") + Str(""));
    return true;
  });
  const uint32_t first = client_.QueueMkdir("d/a");
  const uint32_t second = client_.QueueMkdir("d/b");
  std::vector<Client::Completion> all = Drain();
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(first, all[0].id);
  EXPECT_TRUE(all[0].error.IsBadReply());
  EXPECT_EQ("sftp: bad reply to SSH_FXP_MKDIR: answer to request " + std::to_string(first + 100) +
                ", which is not outstanding",
            all[0].error.text());
  EXPECT_EQ(second, all[1].id);
  EXPECT_TRUE(all[1].error.IsConnectionLost());
}

// What the channel still takes: its window less the requests queued and not yet sent, and less
// those the server holds until their replies are read.
TEST_F(PipelineTest, SendRoomIsTheWindowLessWhatIsQueuedAndHeld) {
  server_.set_window(100000);
  EXPECT_EQ(100000u, client_.SendRoom());
  client_.QueueCreate("d/a");
  const std::vector<Client::Completion> opened = Drain();
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(100000u, client_.SendRoom());
  // Length, type, id, the handle with its length, offset, the data's length and the data.
  const size_t write_bytes = 4 + 1 + 4 + 4 + opened[0].handle.size() + 8 + 4 + 32768;
  client_.QueueWrite(opened[0].handle, 0, std::string(32768, 'x'));
  EXPECT_EQ(100000u - write_bytes, client_.SendRoom()) << "queued";
  client_.QueueWrite(opened[0].handle, 32768, std::string(32768, 'y'));
  EXPECT_EQ(100000u - 2 * write_bytes, client_.SendRoom()) << "queued";
  ASSERT_TRUE(client_.Flush(&err_)) << err_.text();
  EXPECT_EQ(100000u - 2 * write_bytes, client_.SendRoom()) << "sent, held by the server";
  EXPECT_EQ(2 * write_bytes, server_.max_bytes_held());
  for (const Client::Completion& done : Drain()) EXPECT_TRUE(done.error.ok()) << done.id;
  EXPECT_EQ(100000u, client_.SendRoom()) << "answered";
  EXPECT_EQ(std::string(32768, 'x') + std::string(32768, 'y'), server_.Content("d/a"));
}

// A handle given again is a fault unless its CLOSE went before the OPEN that gets it: also when the
// server answers that CLOSE before the earlier OPEN.
TEST_F(PipelineTest, AHandleStillOpenWhenItsOpenWasSentBreaksTheSession) {
  client_.QueueCreate("d/a");
  Client::Completion a;
  ASSERT_TRUE(client_.NextCompletion(&a));
  ASSERT_TRUE(a.error.ok()) << a.error.text();
  // The OPEN of b goes before the CLOSE of a; the server answers the CLOSE first, then gives b
  // a's handle.
  server_.set_script([&](const RecordedRequest& r, std::string* reply) {
    if (r.type == kFxpOpen) return true;  // held back
    if (r.type != kFxpClose) return false;
    *reply = RawStatus(r.id, kFxOk, "") + RawHandle(r.id - 1, a.handle);
    return true;
  });
  client_.QueueCreate("d/b");
  client_.QueueClose(a.handle);
  std::vector<Client::Completion> answers = Drain();
  ASSERT_EQ(2u, answers.size());
  EXPECT_TRUE(answers[0].error.ok()) << answers[0].error.text();
  EXPECT_TRUE(answers[1].error.IsBadReply()) << answers[1].error.text();
  EXPECT_TRUE(client_.broken());

  // Given after a CLOSE that went first, the name is free again.
  FakeServer server;
  server.AddDir("d");
  server.set_reuse_handles(true);
  Client client(&server);
  ASSERT_TRUE(client.Init(&err_));
  client.QueueCreate("d/a");
  Client::Completion first, second;
  ASSERT_TRUE(client.NextCompletion(&first));
  client.QueueClose(first.handle);
  client.QueueCreate("d/b");
  ASSERT_TRUE(client.NextCompletion(&second) && client.NextCompletion(&second));
  EXPECT_EQ(first.handle, second.handle);
  EXPECT_TRUE(second.error.ok()) << second.error.text();
}

// Requests queued when the session is closed are answered with that, and nothing is written.
TEST_F(PipelineTest, NothingGoesOutAfterClose) {
  client_.QueueCreate("d/a");
  client_.Close();
  const int writes = server_.write_calls();
  std::vector<Client::Completion> answers = Drain();
  ASSERT_EQ(1u, answers.size());
  EXPECT_EQ("sftp: the session is closed", answers[0].error.text());
  EXPECT_EQ(writes, server_.write_calls());
}

TEST_F(PipelineTest, NoWaitingRequestWhileQueuedOnesAreOutstanding) {
  client_.QueueMkdir("d/a");
  const size_t sent = server_.requests().size();
  EXPECT_FALSE(client_.Mkdir("d/b", &err_));
  EXPECT_EQ("sftp: queued requests are still outstanding", err_.text());
  EXPECT_TRUE(err_.IsLocal());
  EXPECT_EQ(sent, server_.requests().size());
  EXPECT_EQ(1u, Drain().size());
  EXPECT_TRUE(client_.Mkdir("d/b", &err_)) << err_.text();
  EXPECT_TRUE(server_.IsDir("d/a") && server_.IsDir("d/b"));
}

}  // namespace
}  // namespace sftp
