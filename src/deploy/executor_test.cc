// The run with many requests in flight against the one-at-a-time run: for every scenario, window
// and reply order, the same screen, the same failure list and the same tree on the server, over
// the real SFTP client and an in-memory server; and what a break leaves, for every request it can
// come after.
#include "deploy/executor.h"
#include "deploy/channel_spread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "deploy/full_upload.h"
#include "deploy/job.h"
#include "deploy/open_files.h"
#include "deploy/release_log_upload.h"
#include "deploy/sftp_remote_files.h"
#include "deploy/sync.h"
#include "sftp/client.h"
#include "sftp/protocol.h"
#include "testing/fake_sftp_server.h"
#include "testing/platform.h"
#include "testing/scratch_dir.h"

namespace deploy {
namespace {

namespace fs = std::filesystem;
using releaselog::LogRelease;
using sftp::FakeServer;

constexpr char kRemoteLog[] = "[\"the release on the server\"]";
constexpr char kLocalLogBytes[] = "[\"the release\"]";

// One scenario: the local release, its log, the server before the run, and which upload runs.
struct Scenario {
  const char* name;
  bool full;  // a full upload, else a synchronisation against `remote_log`
  std::map<std::string, std::string> local_files;
  std::vector<std::pair<std::string, std::string>> local_log;
  std::vector<std::pair<std::string, std::string>> remote_log;
  std::function<void(FakeServer&)> server = [](FakeServer&) {};
  // A file whose writes fail part-way holds what the writes that succeeded put there: with
  // writes beyond the failed one already on the wire, more of them than one at a time.
  std::string partial = "";
  bool delete_removed = false;
  // A local file whose third read fails, as a disk that goes bad part-way.
  std::string fails_to_read = "";
};

// The disk, but the file `path` fails its third read.
class FailingFiles : public LocalFiles {
 public:
  explicit FailingFiles(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<LocalFile> Open(const std::string& path, std::string* err) override {
    std::unique_ptr<LocalFile> file = DiskFiles().Open(path, err);
    if (!file || path.size() < path_.size() ||
        path.compare(path.size() - path_.size(), path_.size(), path_) != 0) {
      return file;
    }
    return std::make_unique<Failing>(std::move(file));
  }

 private:
  class Failing : public LocalFile {
   public:
    explicit Failing(std::unique_ptr<LocalFile> file) : file_(std::move(file)) {}
    long Read(char* buf, size_t size, std::string* err) override {
      if (++reads_ == 3) {
        *err = "read: Input/output error";
        return -1;
      }
      return file_->Read(buf, size, err);
    }
    bool Size(uint64_t* size) const override { return file_->Size(size); }

   private:
    std::unique_ptr<LocalFile> file_;
    int reads_ = 0;
  };
  std::string path_;
};

// What a run leaves: the screen, the failure list, the server's tree.
struct Outcome {
  std::string screen;
  std::vector<std::string> failures;
  std::map<std::string, std::string> tree;
};

std::string md5Of(const std::string& content) { return crypto::LowerHex(crypto::Md5Of(content)); }

std::vector<LogRelease> entriesOf(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<LogRelease> entries;
  for (const auto& [path, md5] : pairs) entries.push_back(LogRelease{path, md5});
  return entries;
}

enum class Order { kInOrder, kReversed, kShuffled };

// One run of a scenario on a fresh server: one request at a time when `window` is 0, else the
// pipelined executor with that window.
class UploadRun {
 public:
  UploadRun(const Scenario& s, const fs::path& root, size_t window, Order order, uint32_t seed,
            size_t end_after = SIZE_MAX, size_t sessions = 1,
            size_t spread_after = ChannelSpread::kSpreadAfterWrites)
      : client_(&server_), remote_(&client_) {
    server_.AddDir("www");
    server_.AddDir("www/archive");
    if (!s.full) server_.AddFile("www/archive/logrelease.json", kRemoteLog);
    s.server(server_);
    auto start = [&](FakeServer& server, sftp::Client& client) {
      server.set_one_reply_per_read(true);
      sftp::Error err;
      EXPECT_TRUE(client.Init(&err)) << err.text();
      if (order == Order::kReversed) server.set_reverse_replies(true);
      if (order == Order::kShuffled) server.set_shuffle_replies(seed);
    };
    start(server_, client_);
    // More sessions of the same server, each told what the first was.
    std::vector<RequestQueue*> queues = {&remote_};
    for (size_t i = 1; i < sessions; ++i) {
      auto& more = more_sessions_.emplace_back(std::make_unique<MoreSession>(server_));
      s.server(more->server);
      start(more->server, more->client);
      queues.push_back(&more->remote);
    }
    if (end_after != SIZE_MAX) server_.EndStreamAfter(server_.requests().size() + end_after);
    first_request_ = server_.requests().size();

    server_.MarkLive();
    Deployment d{remote_, out_, testing_support::Utf8Path(root), "www/", {}};
    d.localLogByte = kLocalLogBytes;
    d.logPartPath = ReleaseLogPartPath(kLocalLogBytes);
    d.requestsInFlight = std::max<size_t>(window, 1);
    d.openFiles = OpenFilesOf(&client_, static_cast<int>(window)).AcrossSessions(sessions);
    d.deleteRemoved = s.delete_removed;
    ChannelSpread spread(queues, nullptr, spread_after);
    if (sessions > 1) d.spread = &spread;
    FailingFiles failing(s.fails_to_read);
    if (!s.fails_to_read.empty()) d.localFiles = &failing;
    local_ = entriesOf(s.local_log);
    remote_log_ = entriesOf(s.remote_log);
    if (s.full) {
      uploadAll(d, local_);
    } else {
      d.remoteLogAtStart = kRemoteLog;
      uploadSync(d, local_, remote_log_);
    }
    outcome_ = Outcome{out_.text(), d.errorList, {}};
    for (auto [path, content] : server_.Tree()) {
      if (path == "www/" + s.partial) continue;
      // Large files by their digest, so that a difference reads well.
      outcome_.tree[path] = content.size() > 64 ? "md5 " + md5Of(content) : content;
    }
  }

  const Outcome& outcome() const { return outcome_; }
  const FakeServer& server() const { return server_; }
  // The most handles each session held at once.
  std::vector<size_t> maxHandlesPerSession() const {
    std::vector<size_t> most = {server_.max_open_handles()};
    for (const auto& more : more_sessions_) most.push_back(more->server.max_open_handles());
    return most;
  }
  // The sessions that got a write past a file's first block: those of a large file.
  size_t sessionsWritingLargeFiles() const {
    auto writesPastTheStart = [](const FakeServer& server) {
      return std::any_of(server.requests().begin(), server.requests().end(),
                         [](const sftp::RecordedRequest& r) {
                           return r.type == sftp::kFxpWrite && r.offset > 0;
                         });
    };
    size_t n = writesPastTheStart(server_) ? 1 : 0;
    for (const auto& more : more_sessions_) n += writesPastTheStart(more->server) ? 1 : 0;
    return n;
  }
  // The OPENs each session got.
  std::vector<size_t> opensPerSession() const {
    auto opens = [](const FakeServer& server) {
      return static_cast<size_t>(std::count_if(
          server.requests().begin(), server.requests().end(),
          [](const sftp::RecordedRequest& r) { return r.type == sftp::kFxpOpen; }));
    };
    std::vector<size_t> counts = {opens(server_)};
    for (const auto& more : more_sessions_) counts.push_back(opens(more->server));
    return counts;
  }
  // The requests of the run, after INIT.
  std::vector<sftp::RecordedRequest> requests() const {
    return {server_.requests().begin() + first_request_, server_.requests().end()};
  }
  std::vector<std::string> log() const {
    const std::vector<std::string> all = server_.Log();
    return {all.begin() + first_request_, all.end()};
  }

 private:
  struct MoreSession {
    explicit MoreSession(FakeServer& first) : server(first), client(&server), remote(&client) {}
    FakeServer server;
    sftp::Client client;
    SftpRemoteFiles remote;
  };

  FakeServer server_;
  sftp::Client client_;
  SftpRemoteFiles remote_;
  std::vector<std::unique_ptr<MoreSession>> more_sessions_;
  msg::StringConsole out_;
  std::vector<LogRelease> local_, remote_log_;
  size_t first_request_ = 0;
  Outcome outcome_;
};

const std::string kBig(100000, 'b');  // four writes
const std::string kIndex = "<p>release</p>";

// A server whose last release had more than the new one: files, nested directories, a directory
// that also holds a file no log lists, a link to a file outside the remote directory, and a link
// to a directory outside.
void withDroppedEntries(FakeServer& s) {
  s.AddDir("outside");
  s.AddFile("outside/secret", "not ours");
  s.AddDir("www/c");
  s.AddFile("www/old.html", "o");
  s.AddDir("www/olddir");
  s.AddDir("www/olddir/sub");
  s.AddFile("www/olddir/sub/x.txt", "x");
  s.AddDir("www/keepdir");
  s.AddFile("www/keepdir/mine.txt", "someone's");
  s.AddLink("www/link.html", "outside/secret");
  s.AddLink("www/lnkdir", "outside");
}

const std::vector<std::pair<std::string, std::string>> kDroppedLog = {
    {"old.html", "o"}, {"olddir", ""},     {"olddir/sub", ""}, {"olddir/sub/x.txt", "x"},
    {"keepdir", ""},   {"link.html", "l"}, {"c", ""},          {"c/y.js", "old digest"}};

std::vector<Scenario> scenarios() {
  const std::map<std::string, std::string> files = {
      {"index.html", kIndex}, {"a/x.css", "x"}, {"a/b/big.bin", kBig}, {"c/y.js", "y"}};
  const std::vector<std::pair<std::string, std::string>> log = {{"a", ""},
                                                                {"a/b", ""},
                                                                {"c", ""},
                                                                {"index.html", md5Of(kIndex)},
                                                                {"a/x.css", md5Of("x")},
                                                                {"a/b/big.bin", md5Of(kBig)},
                                                                {"c/y.js", md5Of("y")}};
  auto refuse = [](uint8_t type, std::string path) {
    return [=](FakeServer& s) { s.Refuse(type, path, sftp::kFxPermissionDenied, "denied"); };
  };
  return {
      {"full upload", true, files, log, {}},
      {"synchronisation", false, files, log, {{"a", ""}, {"a/x.css", md5Of("x")}}},
      {"refused directory", true, files, log, {}, refuse(sftp::kFxpMkdir, "www/a")},
      {"refused create", true, files, log, {}, refuse(sftp::kFxpOpen, "www/a/x.css")},
      {"refused write", true, files, log, {}, refuse(sftp::kFxpWrite, "www/a/b/big.bin")},
      {"writes refused at two offsets, differently",
       true,
       files,
       log,
       {},
       [](FakeServer& s) {
         s.set_script([](const sftp::RecordedRequest& r, std::string* reply) {
           if (r.type != sftp::kFxpWrite || (r.offset != 32768 && r.offset != 65536)) return false;
           *reply = sftp::RawStatus(
               r.id, r.offset == 32768 ? sftp::kFxFailure : sftp::kFxPermissionDenied, "");
           return true;
         });
       },
       "a/b/big.bin"},
      {"refused close", false, files, log, {}, refuse(sftp::kFxpClose, "www/c/y.js")},
      {"local files missing or not files",
       true,
       {{"index.html", kIndex}, {"dir.txt/inner", "i"}},
       {{"index.html", md5Of(kIndex)}, {"gone.txt", md5Of("g")}, {"dir.txt", md5Of("d")}},
       {}},
      {"digest differs",
       false,
       files,
       {{"c", ""}, {"c/y.js", md5Of("not y")}, {"index.html", md5Of(kIndex)}},
       {}},
      {"duplicate entries",
       true,
       files,
       {{"c", ""},
        {"c/y.js", md5Of("y")},
        {"index.html", md5Of(kIndex)},
        {"c/y.js", md5Of("y")},
        {"c", ""}},
       {}},
      {"duplicate entries, synchronisation",
       false,
       files,
       {{"c/y.js", md5Of("old")}, {"c", ""}, {"c/y.js", md5Of("y")}, {"index.html", "x"}},
       {}},
      {"child directory before its parent",
       true,
       files,
       {{"a/b", ""}, {"a", ""}, {"a/b/big.bin", md5Of(kBig)}, {"a/x.css", md5Of("x")}},
       {}},
      {"branches made side by side, one child before its parent",
       true,
       files,
       {{"a", ""},
        {"a/b", ""},
        {"c/d", ""},
        {"c", ""},
        {"e", ""},
        {"e/f", ""},
        {"e/f/g", ""},
        {"a/b/big.bin", md5Of(kBig)},
        {"c/y.js", md5Of("y")}},
       {}},
      {"directories through a link, a file in the way",
       false,
       files,
       log,
       {},
       [](FakeServer& s) {
         s.AddDir("www/real");
         s.AddLink("www/a", "www/real");
         s.AddFile("www/c", "a file where a directory goes");
       }},
      {"no index.html of its own: the maintenance page goes",
       true,
       files,
       {{"c", ""}, {"c/y.js", md5Of("y")}},
       {}},
      {"a path that leaves the release",
       true,
       files,
       {{"../up", ""}, {"c", ""}, {"../x", md5Of("x")}, {"c/y.js", md5Of("y")}},
       {}},
      {"a local file that fails to read part-way",
       true,
       files,
       log,
       {},
       [](FakeServer&) {},
       "",
       false,
       "big.bin"},
      {"removes what the release dropped", false, files, log, kDroppedLog, withDroppedEntries, "",
       true},
      {"removals refused: by the server, outside the release, through a link", false, files, log,
       [] {
         auto remote = kDroppedLog;
         remote.insert(remote.end(),
                       {{"../outside/secret", "s"}, {"/etc/x", "e"}, {"lnkdir/secret", "s"}});
         return remote;
       }(),
       [](FakeServer& s) {
         withDroppedEntries(s);
         s.Refuse(sftp::kFxpRemove, "www/old.html", sftp::kFxPermissionDenied, "denied");
       },
       "", true},
      {"dropped entries stay without the setting", false, files, log, kDroppedLog,
       withDroppedEntries},
      {"removals that no run can make: outside the release, a directory that is a link", false,
       files, log,
       [] {
         auto remote = kDroppedLog;
         remote.insert(remote.end(), {{"../outside/secret", "s"}, {"lnkdir", ""}});
         return remote;
       }(),
       withDroppedEntries, "", true},
      {"the log cannot be moved",
       false,
       files,
       log,
       {},
       [](FakeServer& s) {
         s.set_extensions({});
         s.set_rename_refuses_existing(false);
       }},
  };
}

class PipelinedTest : public testing::Test {
 protected:
  void Build(const Scenario& s) {
    fs::remove_all(scratch_.path() / "release");
    for (const auto& [path, content] : s.local_files) {
      const fs::path file = scratch_.path() / "release" / fs::u8path(path);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << content;
    }
    fs::create_directories(scratch_.path() / "release");
  }
  fs::path root() const { return scratch_.path() / "release"; }

  testing_support::ScratchDir scratch_;
};

bool sameOrAncestor(const std::string& a, const std::string& b) {
  return b.compare(0, a.size(), a) == 0 && (b.size() == a.size() || b[a.size()] == '/');
}

// What every run with a window keeps to, read from the server's record of the requests.
void checkInvariants(const UploadRun& run, size_t window, const std::string& where) {
  const std::vector<sftp::RecordedRequest> requests = run.requests();
  std::map<uint32_t, const sftp::RecordedRequest*> by_id;
  size_t last_mkdir = 0;
  std::set<std::string> read_handles;
  for (size_t i = 0; i < requests.size(); ++i) {
    by_id[requests[i].id] = &requests[i];
    if (requests[i].type == sftp::kFxpMkdir) last_mkdir = i;
    if (requests[i].type == sftp::kFxpRead) read_handles.insert(requests[i].handle);
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    const sftp::RecordedRequest& r = requests[i];
    ASSERT_LE(r.unanswered.size() + 1, window) << where << ": request " << i;
    for (uint32_t id : r.unanswered) {
      const sftp::RecordedRequest& other = *by_id.at(id);
      const bool dir_request = other.type == sftp::kFxpMkdir || other.type == sftp::kFxpStat;
      // A MKDIR may go right behind its parent's, never beside its own or a child's.
      if (r.type == sftp::kFxpMkdir && dir_request) {
        EXPECT_FALSE(sameOrAncestor(r.path, other.path))
            << where << ": MKDIR " << r.path << " while " << other.path << " is outstanding";
      }
      if (r.type == sftp::kFxpRmdir) {
        EXPECT_NE(sftp::kFxpRemove, other.type) << where << ": RMDIR before the files are gone";
        if (other.type == sftp::kFxpRmdir) {
          EXPECT_FALSE(sameOrAncestor(other.path, r.path) || sameOrAncestor(r.path, other.path))
              << where << ": RMDIR " << r.path << " while " << other.path << " is outstanding";
        }
      }
      if (r.type == sftp::kFxpOpen && i > last_mkdir) {
        EXPECT_FALSE(dir_request) << where << ": OPEN " << r.path << " before the MKDIRs ended";
      }
    }
    // The log's copy travels with the files; its check and its moves wait for them all.
    const bool moves_log = r.type == sftp::kFxpRename || r.type == sftp::kFxpExtended;
    const bool opens_log = r.type == sftp::kFxpOpen &&
                           r.path.find("logrelease") != std::string::npos &&
                           !r.path.ends_with(".part");
    if (moves_log || opens_log) {
      // Only the log's own requests may be outstanding: the turn's RENAME, the check's OPEN and
      // its CLOSE (of the one file the run reads), and the RMDIR of the staged copies' folder.
      for (uint32_t id : r.unanswered) {
        const sftp::RecordedRequest& other = *by_id.at(id);
        const bool own = (other.type == sftp::kFxpRename && other.path.ends_with(".part")) ||
                         (other.type == sftp::kFxpRmdir &&
                          other.path.ends_with(".quorvanelle-replacing")) ||
                         (other.type == sftp::kFxpOpen && other.path.ends_with("logrelease.json")) ||
                         (other.type == sftp::kFxpClose && read_handles.count(other.handle));
        EXPECT_TRUE(own) << where << ": the log goes before the rest has ended";
      }
    }
  }
}

TEST_F(PipelinedTest, SameScreenFailuresAndTreeAsOneAtATime) {
  for (const Scenario& s : scenarios()) {
    Build(s);
    const UploadRun serial(s, root(), 0, Order::kInOrder, 0);
    const Outcome& want = serial.outcome();
    for (size_t window : {1, 2, 4, 64}) {
      for (Order order : {Order::kInOrder, Order::kReversed, Order::kShuffled}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
          if (order != Order::kShuffled && seed > 1) continue;
          const std::string where = std::string(s.name) + ", window " + std::to_string(window) +
                                    ", order " + std::to_string(static_cast<int>(order)) +
                                    ", seed " + std::to_string(seed);
          const UploadRun run(s, root(), window, order, seed);
          EXPECT_EQ(want.screen, run.outcome().screen) << where;
          EXPECT_EQ(want.failures, run.outcome().failures) << where;
          EXPECT_EQ(want.tree, run.outcome().tree) << where;
          checkInvariants(run, window, where);
        }
      }
    }
  }
}

// Files spread over several sessions of one server leave what one session leaves, and each
// session carries some of them.
TEST_F(PipelinedTest, SeveralSessionsLeaveWhatOneLeaves) {
  for (const Scenario& s : scenarios()) {
    Build(s);
    const UploadRun serial(s, root(), 0, Order::kInOrder, 0);
    const Outcome& want = serial.outcome();
    for (size_t sessions : {2, 4}) {
      for (size_t window : {2, 64}) {
        for (Order order : {Order::kInOrder, Order::kReversed, Order::kShuffled}) {
          const std::string where = std::string(s.name) + ", sessions " +
                                    std::to_string(sessions) + ", window " +
                                    std::to_string(window) + ", order " +
                                    std::to_string(static_cast<int>(order));
          const UploadRun run(s, root(), window, order, 1, SIZE_MAX, sessions);
          EXPECT_EQ(want.screen, run.outcome().screen) << where;
          EXPECT_EQ(want.failures, run.outcome().failures) << where;
          EXPECT_EQ(want.tree, run.outcome().tree) << where;
          if (std::string(s.name) == "full upload" && window == 64) {
            const std::vector<size_t> opens = run.opensPerSession();
            EXPECT_EQ(sessions, opens.size()) << where;
            EXPECT_TRUE(std::all_of(opens.begin(), opens.end(), [](size_t n) { return n > 0; }))
                << where << ": every session carries files";
          }
        }
      }
    }
  }
}

// A large file alone goes over every session, its writes spread over its handles, and leaves what
// one request at a time leaves, whichever of its handles fails.
TEST_F(PipelinedTest, ALargeFileSpreadsOverTheSessions) {
  const std::string large = [] {
    std::string bytes(40 * 32768 + 123, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 5000);
    return bytes;
  }();
  const std::map<std::string, std::string> files = {{"index.html", kIndex}, {"big.bin", large}};
  const std::vector<std::pair<std::string, std::string>> log = {{"index.html", md5Of(kIndex)},
                                                                {"big.bin", md5Of(large)}};
  auto script = [](std::function<bool(const sftp::RecordedRequest&)> refuse) {
    return [refuse](FakeServer& s) {
      s.set_script([refuse](const sftp::RecordedRequest& r, std::string* reply) {
        if (!refuse(r)) return false;
        *reply = sftp::RawStatus(r.id, sftp::kFxFailure, "refused");
        return true;
      });
    };
  };
  const Scenario cases[] = {
      {"sent whole", true, files, log, {}},
      {"a write refused", true, files, log, {},
       script([](const auto& r) { return r.type == sftp::kFxpWrite && r.offset == 20 * 32768; }),
       "big.bin"},
      {"its closes refused", true, files, log, {},
       script([](const auto& r) { return r.type == sftp::kFxpClose; })},
      {"the other sessions' opens refused", true, files, log, {},
       script([](const auto& r) {
         return r.type == sftp::kFxpOpen && (r.pflags & sftp::kFxfTrunc) == 0;
       })},
  };
  for (const Scenario& s : cases) {
    Build(s);
    const UploadRun serial(s, root(), 0, Order::kInOrder, 0);
    for (Order order : {Order::kInOrder, Order::kShuffled}) {
      const std::string where =
          std::string(s.name) + ", order " + std::to_string(static_cast<int>(order));
      const UploadRun run(s, root(), 16, order, 2, SIZE_MAX, 4, /*spread_after=*/4);
      EXPECT_EQ(serial.outcome().screen, run.outcome().screen) << where;
      EXPECT_EQ(serial.outcome().failures, run.outcome().failures) << where;
      EXPECT_EQ(serial.outcome().tree, run.outcome().tree) << where;
      if (std::string(s.name) == "sent whole") {
        EXPECT_EQ(4u, run.sessionsWritingLargeFiles()) << where;
      }
    }
  }
}

// A server that reports a failed write only when the handle is closed may do so on any of a large
// file's handles: a refused close of a handle the caller never saw still fails the file.
TEST_F(PipelinedTest, ARefusedCloseOfAnotherSessionsHandleFailsTheFile) {
  const std::string large(40 * 32768, 'L');
  Scenario s{"closes refused on the sessions past the second", true,
             {{"index.html", kIndex}, {"big.bin", large}},
             {{"index.html", md5Of(kIndex)}, {"big.bin", md5Of(large)}}, {}};
  // The scenario's set-up runs once for each session, in order: index.html opens on the first,
  // the big file on the second, so the third and fourth hold only its other handles.
  auto sessions_seen = std::make_shared<int>(0);
  s.server = [sessions_seen](FakeServer& server) {
    if ((*sessions_seen)++ < 2) return;
    server.set_script([](const sftp::RecordedRequest& r, std::string* reply) {
      if (r.type != sftp::kFxpClose) return false;
      *reply = sftp::RawStatus(r.id, sftp::kFxFailure, "disk full");
      return true;
    });
  };
  Build(s);
  const UploadRun run(s, root(), 16, Order::kInOrder, 0, SIZE_MAX, 4, /*spread_after=*/4);
  ASSERT_EQ(4u, run.sessionsWritingLargeFiles());
  // The file's failure, and so the log kept back.
  const std::vector<std::string>& failures = run.outcome().failures;
  ASSERT_EQ(2u, failures.size()) << testing::PrintToString(failures);
  EXPECT_EQ("upload file: big.bin\n   sftp: \"disk full\" (SSH_FX_FAILURE)", failures[0]);
  EXPECT_NE(std::string::npos, failures[1].find("not sent because 1 upload(s) failed")) << failures[1];
}

// One request in flight sends what one request at a time always sent, request for request: the
// wire as the earlier, separate one-at-a-time executor sent it (and the log's copy taking the
// next name before its check since), so that a fault in the one loop cannot hide behind a
// comparison with itself.
TEST_F(PipelinedTest, OneAtATimeSendsWhatItAlwaysSent) {
  const std::map<std::string, std::vector<std::string>> wires = {
      {"full upload",
       {"LSTAT www/archive",
        "OPENDIR www/archive",
        "READDIR d1",
        "READDIR d1",
        "CLOSE d1",
        "REMOVE www/archive",
        "RMDIR www/archive",
        "LSTAT www/asset",
        "OPEN www/index.html",
        "WRITE h2 0 60",
        "CLOSE h2",
        "MKDIR www/a",
        "MKDIR www/a/b",
        "MKDIR www/c",
        "OPEN www/index.html",
        "WRITE h3 0 14",
        "CLOSE h3",
        "OPEN www/a/x.css",
        "WRITE h4 0 1",
        "CLOSE h4",
        "OPEN www/a/b/big.bin",
        "WRITE h5 0 32768",
        "WRITE h5 32768 32768",
        "WRITE h5 65536 32768",
        "WRITE h5 98304 1696",
        "CLOSE h5",
        "OPEN www/c/y.js",
        "WRITE h6 0 1",
        "CLOSE h6",
        "OPEN www/archive/logrelease.json.7902ce784fc11489.part",
        "REMOVE www/archive/logrelease.json.7902ce784fc11489.part",
        // The last look of a run that changed the server and withholds its log.
        "OPEN www/archive/logrelease.json"}},
      {"synchronisation",
       {"MKDIR www/a/b",
        "STAT www/a/b",
        "MKDIR www/c",
        "OPEN www/index.html",
        "WRITE h1 0 14",
        "CLOSE h1",
        "OPEN www/a/b/big.bin",
        "OPEN www/c/y.js",
        "WRITE h2 0 1",
        "CLOSE h2",
        "OPEN www/archive/logrelease.json",
        "READ h3 0 32768",
        "READ h3 29 32739",
        "CLOSE h3"}},
      {"refused close",
       {"MKDIR www/a",
        "MKDIR www/a/b",
        "MKDIR www/c",
        "OPEN www/index.html",
        "WRITE h1 0 14",
        "CLOSE h1",
        "OPEN www/a/x.css",
        "WRITE h2 0 1",
        "CLOSE h2",
        "OPEN www/a/b/big.bin",
        "WRITE h3 0 32768",
        "WRITE h3 32768 32768",
        "WRITE h3 65536 32768",
        "WRITE h3 98304 1696",
        "CLOSE h3",
        "OPEN www/c/y.js",
        "WRITE h4 0 1",
        "CLOSE h4",
        "OPEN www/archive/logrelease.json",
        "READ h5 0 32768",
        "READ h5 29 32739",
        "CLOSE h5"}},
      {"removes what the release dropped",
       {"MKDIR www/a",
        "MKDIR www/a/b",
        "OPEN www/index.html",
        "WRITE h1 0 14",
        "CLOSE h1",
        "OPEN www/a/x.css",
        "WRITE h2 0 1",
        "CLOSE h2",
        "OPEN www/a/b/big.bin",
        "WRITE h3 0 32768",
        "WRITE h3 32768 32768",
        "WRITE h3 65536 32768",
        "WRITE h3 98304 1696",
        "CLOSE h3",
        "OPEN www/c/y.js",
        "WRITE h4 0 1",
        "CLOSE h4",
        "LSTAT www/olddir",
        "LSTAT www/olddir/sub",
        "LSTAT www/keepdir",
        "REMOVE www/old.html",
        "REMOVE www/olddir/sub/x.txt",
        "REMOVE www/link.html",
        "RMDIR www/olddir/sub",
        "RMDIR www/olddir",
        "RMDIR www/keepdir",
        "OPEN www/archive/logrelease.json.7902ce784fc11489.part",
        "WRITE h5 0 15",
        "CLOSE h5",
        "RENAME www/archive/logrelease.json.7902ce784fc11489.part www/archive/logrelease.json.next",
        "OPEN www/archive/logrelease.json",
        "READ h6 0 32768",
        "READ h6 29 32739",
        "CLOSE h6",
        "EXTENDED posix-rename@openssh.com www/archive/logrelease.json.next www/archive/logrelease.json"}},
  };
  size_t compared = 0;
  for (const Scenario& s : scenarios()) {
    auto want = wires.find(s.name);
    if (want == wires.end()) continue;
    Build(s);
    for (size_t window : {0, 1}) {
      const UploadRun run(s, root(), window, Order::kInOrder, 0);
      EXPECT_EQ(want->second, run.log()) << s.name << ", window " << window;
    }
    ++compared;
  }
  EXPECT_EQ(wires.size(), compared);
}

// The scenarios do fail in the ways they are named for, so the comparison above compares
// something.
TEST_F(PipelinedTest, ScenariosFailAsNamed) {
  const std::map<std::string, std::vector<std::string>> failures = {
      {"refused directory", {"make directory: a\n   permission denied"}},
      {"refused write", {"upload file: a/b/big.bin\n   permission denied"}},
      {"child directory before its parent", {"make directory: a/b\n   file does not exist"}},
      {"a local file that fails to read part-way",
       {"upload file: a/b/big.bin\n   read: Input/output error"}},
  };
  for (const Scenario& s : scenarios()) {
    auto want = failures.find(s.name);
    if (want == failures.end()) continue;
    Build(s);
    const UploadRun run(s, root(), 64, Order::kShuffled, 7);
    ASSERT_FALSE(run.outcome().failures.empty()) << s.name;
    EXPECT_EQ(want->second.front(), run.outcome().failures.front()) << s.name;
  }
}

TEST_F(PipelinedTest, KeepsRequestsAndOpenFilesWithinBounds) {
  Scenario s{"many files", true, {}, {{"archive", ""}, {"d", ""}}, {}};
  for (int i = 0; i < 300; ++i) {
    const std::string path = "d/f" + std::to_string(i);
    const std::string content = i % 10 == 0 ? kBig : path;
    s.local_files[path] = content;
    s.local_log.emplace_back(path, md5Of(content));
  }
  s.server = [](FakeServer& server) {
    server.set_max_handles(OpenFiles::kUnannouncedOpenFiles);
    server.set_reuse_handles(true);
  };
  Build(s);
  const Outcome want = UploadRun(s, root(), 0, Order::kInOrder, 0).outcome();
  ASSERT_TRUE(want.failures.empty()) << want.failures.front();
  for (size_t window : {8, 64, 1024}) {
    const UploadRun run(s, root(), window, Order::kShuffled, 11);
    EXPECT_EQ(want.screen, run.outcome().screen) << window;
    EXPECT_EQ(want.failures, run.outcome().failures) << window;
    EXPECT_EQ(want.tree, run.outcome().tree) << window;
    checkInvariants(run, window, "window " + std::to_string(window));
    EXPECT_LE(run.server().max_open_handles(), OpenFiles::kUnannouncedOpenFiles);
    size_t most = 0;
    for (const auto& r : run.requests()) most = std::max(most, r.unanswered.size() + 1);
    EXPECT_GE(most, std::min(window, OpenFiles::kUnannouncedOpenFiles)) << "the window is used";
  }
}

// Whatever the capacity, the requests on the wire stay within the channel's window: a server whose
// window holds four full writes never holds more, the window is used, and the run ends with the
// screen, the failures and the tree of one request at a time.
TEST_F(PipelinedTest, RequestsStayWithinTheChannelsWindow) {
  const size_t window = 4 * Engine::kLargestRequestBytes;
  Scenario s{"large files", true, {}, {{"archive", ""}, {"d", ""}}, {}};
  for (int i = 0; i < 12; ++i) {
    const std::string path = "d/f" + std::to_string(i);
    const std::string content = std::string(150000 + i, static_cast<char>('a' + i)) + path;
    s.local_files[path] = content;
    s.local_log.emplace_back(path, md5Of(content));
  }
  s.server = [window](FakeServer& server) { server.set_window(window); };
  Build(s);
  const Outcome want = UploadRun(s, root(), 0, Order::kInOrder, 0).outcome();
  ASSERT_TRUE(want.failures.empty()) << want.failures.front();
  for (size_t capacity : {16, 256, 1024}) {
    for (Order order : {Order::kInOrder, Order::kShuffled}) {
      const std::string where = "capacity " + std::to_string(capacity) + ", order " +
                                std::to_string(static_cast<int>(order));
      const UploadRun run(s, root(), capacity, order, 3);
      EXPECT_EQ(want.screen, run.outcome().screen) << where;
      EXPECT_EQ(want.failures, run.outcome().failures) << where;
      EXPECT_EQ(want.tree, run.outcome().tree) << where;
      checkInvariants(run, capacity, where);
      EXPECT_LE(run.server().max_bytes_held(), window) << where;
      EXPECT_GT(run.server().max_bytes_held(), 3 * Engine::kBufferBytes)
          << where << ": more than three writes on the wire at once";
    }
  }
}

// What the removals leave, one request at a time (the comparison above holds the other forms to
// it): the files and the emptied directories go, deepest first; a directory that holds a file no
// log lists stays, and so does everything outside the remote directory.
TEST_F(PipelinedTest, RemovalsTakeWhatTheReleaseDroppedAndNothingElse) {
  for (const Scenario& s : scenarios()) {
    if (s.remote_log != kDroppedLog) continue;
    Build(s);
    const Outcome o = UploadRun(s, root(), 0, Order::kInOrder, 0).outcome();
    EXPECT_EQ("not ours", o.tree.at("outside/secret")) << s.name;
    EXPECT_EQ("someone's", o.tree.at("www/keepdir/mine.txt")) << s.name;
    EXPECT_EQ(1u, o.tree.count("www/lnkdir -> outside")) << s.name;
    if (!s.delete_removed) {
      EXPECT_EQ(std::string::npos, o.screen.find("[del")) << s.name;
      EXPECT_EQ(1u, o.tree.count("www/olddir/sub/x.txt")) << s.name;
      continue;
    }
    EXPECT_NE(std::string::npos,
              o.screen.find(" [file] c/y.js\n [del ] old.html\n [del ] olddir/sub/x.txt\n"
                            " [del ] link.html\n [del/] www/olddir/sub\n [del/] www/olddir\n"
                            " [file] archive/logrelease.json\n"))
        << o.screen;
    EXPECT_TRUE(o.failures.empty()) << o.failures.front();
    for (const char* gone : {"www/old.html", "www/olddir/", "www/olddir/sub/",
                             "www/olddir/sub/x.txt", "www/link.html -> outside/secret"}) {
      EXPECT_EQ(0u, o.tree.count(gone)) << gone;
    }
  }
  const Scenario refused = scenarios()[scenarios().size() - 4];
  Build(refused);
  const Outcome o = UploadRun(refused, root(), 0, Order::kInOrder, 0).outcome();
  EXPECT_EQ((std::vector<std::string>{
                "remove remote file: old.html\n   permission denied",
                "remove remote file: ../outside/secret\n   path leaves the release directory",
                "remove remote file: /etc/x\n   path leaves the release directory",
                "remove remote file: lnkdir/secret\n   \"lnkdir\" on the server is no directory (a "
                "symbolic link is not followed); nothing below it is removed",
                "upload file: archive/logrelease.json\n   not sent because 1 upload(s) failed; the "
                "next run retries them"}),
            o.failures);
  EXPECT_EQ("not ours", o.tree.at("outside/secret"));
  EXPECT_EQ("o", o.tree.at("www/old.html"));
}

// A removal refused for safety is listed, but the log goes all the same: it no longer names the
// path, so the next run is up to date instead of refusing it again for good. A directory that is
// a link on the server is left, and no line says it was removed.
TEST_F(PipelinedTest, RemovalsThatNoRunCanMakeDoNotKeepTheLogBack) {
  const Scenario s = scenarios()[scenarios().size() - 2];
  ASSERT_EQ(std::string(s.name).rfind("removals that no run can make", 0), 0u) << s.name;
  Build(s);
  for (size_t window : {0, 64}) {
    const UploadRun run(s, root(), window, Order::kShuffled, 5);
    const Outcome& o = run.outcome();
    EXPECT_EQ((std::vector<std::string>{
                  "remove remote file: ../outside/secret\n   path leaves the release directory"}),
              o.failures)
        << window;
    EXPECT_NE(std::string::npos, o.screen.find(" [file] archive/logrelease.json\n")) << o.screen;
    EXPECT_EQ(std::string::npos, o.screen.find("lnkdir")) << o.screen;
    EXPECT_EQ(1u, o.tree.count("www/lnkdir -> outside")) << window;
    EXPECT_EQ("not ours", o.tree.at("outside/secret")) << window;
    EXPECT_EQ(kLocalLogBytes, o.tree.at("www/archive/logrelease.json")) << window;
    for (const sftp::RecordedRequest& r : run.requests()) {
      EXPECT_FALSE(r.type == sftp::kFxpRmdir && r.path == "www/lnkdir") << "RMDIR of the link";
    }
  }
}

// A connection that breaks after any number of requests: every step that did not end is listed
// with the text of its first request that met the break, a file's line is shown only once its
// close was answered, and the log is not sent.
TEST_F(PipelinedTest, ABreakAfterAnyRequest) {
  const Scenario s = scenarios().front();
  Build(s);
  const std::vector<sftp::RecordedRequest> all =
      UploadRun(s, root(), 0, Order::kInOrder, 0).requests();
  const size_t total = all.size();
  // The removals and the maintenance page go one request at a time in both forms.
  const size_t first_mkdir =
      static_cast<size_t>(std::find_if(all.begin(), all.end(),
                                       [](const auto& r) { return r.type == sftp::kFxpMkdir; }) -
                          all.begin());
  const std::string lost = "\n   connection lost";
  for (size_t window : {4, 64}) {
    for (size_t n = first_mkdir; n < total; ++n) {
      const std::string where =
          "window " + std::to_string(window) + ", break after " + std::to_string(n);
      const UploadRun run(s, root(), window, Order::kShuffled, static_cast<uint32_t>(n));
      const UploadRun cut(s, root(), window, Order::kShuffled, static_cast<uint32_t>(n), n);
      const std::vector<sftp::RecordedRequest> requests = cut.requests();
      auto answered = [&](uint8_t type, const std::string& path) {
        for (size_t i = first_mkdir; i < requests.size() && i < n; ++i) {
          if (requests[i].type == type && requests[i].path == path) return true;
        }
        return false;
      };
      const Outcome& o = cut.outcome();
      std::vector<std::string> expected_failures;
      for (const auto& [path, md5] : s.local_log) {
        const std::string remote = "www/" + path;
        if (md5.empty()) {
          if (!answered(sftp::kFxpMkdir, remote)) {
            expected_failures.push_back("make directory: " + path + lost);
          }
          continue;
        }
        const bool shown = o.screen.find(" [file] " + path + "\n") != std::string::npos;
        if (shown) {
          const std::string& content = s.local_files.at(path);
          EXPECT_EQ(content.size() > 64 ? "md5 " + md5Of(content) : content, o.tree.at(remote))
              << where;
          continue;
        }
        expected_failures.push_back(
            (answered(sftp::kFxpOpen, remote) ? "upload file: " : "create remote file: ") + path +
            lost);
      }
      if (n < total - 5) {
        EXPECT_EQ(std::string::npos, o.screen.find("archive/logrelease.json")) << where;
        ASSERT_FALSE(o.failures.empty()) << where;
        expected_failures.push_back(o.failures.back());
        EXPECT_EQ(expected_failures, o.failures) << where;
      }
    }
  }
}

// A synchronisation in which `count` files of the site change, a third of them large (four
// writes), in two folders.
Scenario replacing(size_t count) {
  Scenario s{"many live files replaced", false, {}, {{"archive", ""}, {"d", ""}, {"e", ""}}, {}};
  s.remote_log = s.local_log;
  std::vector<std::pair<std::string, std::string>> old_files;
  for (size_t i = 0; i < count; ++i) {
    const std::string path = (i % 2 ? "d/f" : "e/f") + std::to_string(i);
    const std::string content = i % 3 == 0 ? kBig + path : "new " + path;
    const std::string old = i % 3 == 0 ? std::string(70000, 'o') : "old " + path;
    s.local_files[path] = content;
    s.local_log.emplace_back(path, md5Of(content));
    s.remote_log.emplace_back(path, md5Of(old));
    old_files.emplace_back("www/" + path, old);
  }
  s.server = [old_files](FakeServer& server) {
    server.set_default_owner(1000, 1000);
    server.AddDir("www/d");
    server.AddDir("www/e");
    for (const auto& [path, content] : old_files) server.AddFile(path, content);
  };
  return s;
}

std::string shown(const std::string& content) {
  return content.size() > 64 ? "md5 " + md5Of(content) : content;
}

// However many handles the server holds, and whether it says so, the run ends as one request at a
// time ends: the server that announces its limit never sees more, and one that does not is met
// with fewer files open once it refuses one.
TEST_F(PipelinedTest, FilesOpenAtOnceStayWithinWhatTheServerHolds) {
  struct Server {
    const char* name;
    size_t holds;
    bool announces;
    bool full;
  };
  const Server servers[] = {
      {"holds 12, says nothing, full upload", 12, false, true},
      {"holds 12, says nothing, synchronisation", 12, false, false},
      {"holds 30 and says so, full upload", 30, true, true},
      {"holds 30 and says so, synchronisation", 30, true, false},
      {"holds 3 and says so", 3, true, true},
  };
  Scenario base = replacing(60);
  for (const Server& server : servers) {
    Scenario s = base;
    s.full = server.full;
    const auto tree = s.server;
    s.server = [tree, server](FakeServer& fake) {
      tree(fake);
      fake.set_max_handles(server.holds);
      fake.set_reuse_handles(true);
      if (server.announces) fake.AnnounceLimits(server.holds);
    };
    Build(s);
    const UploadRun serial(s, root(), 0, Order::kInOrder, 0);
    const Outcome& want = serial.outcome();
    ASSERT_TRUE(want.failures.empty()) << server.name << ": " << want.failures.front();
    auto opens = [](const UploadRun& run) {
      const std::vector<size_t> per_session = run.opensPerSession();
      return std::accumulate(per_session.begin(), per_session.end(), size_t{0});
    };
    for (size_t window : {16, 256}) {
      // Each session of the server holds that many of its own.
      for (size_t sessions : {1, 3}) {
        const std::string where = std::string(server.name) + ", window " +
                                  std::to_string(window) + ", sessions " +
                                  std::to_string(sessions);
        const UploadRun run(s, root(), window, Order::kShuffled, 3, SIZE_MAX, sessions);
        EXPECT_EQ(want.screen, run.outcome().screen) << where;
        EXPECT_EQ(want.failures, run.outcome().failures) << where;
        EXPECT_EQ(want.tree, run.outcome().tree) << where;
        for (size_t most : run.maxHandlesPerSession()) {
          EXPECT_LE(most, server.holds) << where;
          // Room is kept for the run's own handles.
          if (server.announces) {
            EXPECT_LE(most, std::max<size_t>(1, server.holds - OpenFiles::kFixedHandles)) << where;
          }
        }
        if (server.announces) {
          // No OPEN is refused and sent again.
          EXPECT_EQ(opens(serial), opens(run)) << where;
        } else if (sessions == 1) {
          EXPECT_GT(opens(run), opens(serial)) << where << ": the limit was met and learnt";
        }
      }
    }
  }
}

// A refusal with no file of the run open is the file's own, with the server's text, as one
// request at a time lists it.
TEST_F(PipelinedTest, AnOpenRefusedWithNothingElseOpenIsAFailure) {
  Scenario s = replacing(6);
  s.full = true;
  const auto tree = s.server;
  s.server = [tree](FakeServer& fake) {
    tree(fake);
    fake.Refuse(sftp::kFxpOpen, "www/d/f3", sftp::kFxFailure, "no room");
  };
  Build(s);
  const Outcome want = UploadRun(s, root(), 0, Order::kInOrder, 0).outcome();
  ASSERT_EQ(2u, want.failures.size());
  EXPECT_EQ("create remote file: d/f3\n   sftp: \"no room\" (SSH_FX_FAILURE)", want.failures[0]);
  for (size_t window : {4, 64}) {
    const UploadRun run(s, root(), window, Order::kShuffled, 9);
    EXPECT_EQ(want.failures, run.outcome().failures) << window;
    EXPECT_EQ(want.screen, run.outcome().screen) << window;
  }
}

// A file the site serves is replaced by a move of a complete, checked copy: no live file is ever
// empty, the copy has the live file's permissions, and no copy stays. A server that cannot move
// files over one another, or tells no owners, gets them in place, one at a time.
TEST_F(PipelinedTest, LiveFilesAreReplacedWhole) {
  Scenario s = replacing(40);
  const auto tree = s.server;
  enum class Server { kMoves, kNoMoves, kNoOwners };
  for (Server server : {Server::kMoves, Server::kNoMoves, Server::kNoOwners}) {
    const bool moves = server == Server::kMoves;
    s.server = [tree, server](FakeServer& fake) {
      tree(fake);
      fake.SetMode("www/d/f1", 0600);
      fake.SetMode("www/e/f0", 0755);
      if (server == Server::kNoMoves) fake.set_extensions({});
      if (server == Server::kNoOwners) fake.clear_default_owner();
    };
    Build(s);
    const UploadRun serial(s, root(), 0, Order::kInOrder, 0);
    ASSERT_TRUE(serial.outcome().failures.empty()) << serial.outcome().failures.front();
    EXPECT_EQ(1u, serial.server().max_live_emptied());
    for (size_t window : {2, 64}) {
      const std::string where = "server " + std::to_string(static_cast<int>(server)) +
                                ", window " + std::to_string(window);
      const UploadRun run(s, root(), window, Order::kShuffled, 4);
      EXPECT_EQ(serial.outcome().screen, run.outcome().screen) << where;
      EXPECT_EQ(serial.outcome().failures, run.outcome().failures) << where;
      EXPECT_EQ(serial.outcome().tree, run.outcome().tree) << where;
      EXPECT_EQ(moves ? 0u : 1u, run.server().max_live_emptied()) << where;
      EXPECT_EQ(0600u, run.server().Mode("www/d/f1")) << where;
      EXPECT_EQ(0755u, run.server().Mode("www/e/f0")) << where;
      size_t moved = 0;
      for (const sftp::RecordedRequest& r : run.requests()) {
        moved += r.type == sftp::kFxpExtended && r.extension == sftp::kPosixRenameExtension &&
                 r.new_path.rfind("www/archive/logrelease.json", 0) != 0;
      }
      EXPECT_EQ(moves ? 40u : 0u, moved) << where;
    }
  }
}

// A move would replace more than the content of a file the login may not write, or that another
// user owns: such files go in place, and so meet what one request at a time meets.
TEST_F(PipelinedTest, OnlyTheContentIsReplacedByAMove) {
  Scenario s = replacing(6);
  const auto tree = s.server;
  s.server = [tree](FakeServer& fake) {
    tree(fake);
    fake.SetMode("www/d/f1", 0444);
    fake.SetOwner("www/e/f2", 0, 0);
  };
  Build(s);
  const UploadRun serial(s, root(), 0, Order::kInOrder, 0);
  EXPECT_EQ((std::vector<std::string>{"create remote file: d/f1\n   permission denied",
                                      "upload file: archive/logrelease.json\n   not sent because "
                                      "1 upload(s) failed; the next run retries them"}),
            serial.outcome().failures);
  const UploadRun run(s, root(), 64, Order::kShuffled, 8);
  EXPECT_EQ(serial.outcome().screen, run.outcome().screen);
  EXPECT_EQ(serial.outcome().failures, run.outcome().failures);
  EXPECT_EQ(serial.outcome().tree, run.outcome().tree);
  EXPECT_EQ("old d/f1", run.outcome().tree.at("www/d/f1"));
  std::vector<std::string> moved;
  for (const sftp::RecordedRequest& r : run.requests()) {
    if (r.type == sftp::kFxpExtended && r.new_path.rfind("www/archive/", 0) != 0) {
      moved.push_back(r.new_path);
    }
  }
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ((std::vector<std::string>{"www/d/f3", "www/d/f5", "www/e/f0", "www/e/f4"}), moved);
}

// A digest that differs leaves the live file as it was (the copy is dropped); a move the server
// refuses falls back to writing in place.
TEST_F(PipelinedTest, AReplacementThatFailsLeavesTheLiveFile) {
  Scenario s = replacing(4);
  s.local_log.back().second = md5Of("not what the file holds");
  const std::string last = s.local_log.back().first;
  const auto tree = s.server;
  s.server = [tree](FakeServer& fake) {
    tree(fake);
    fake.set_script([](const sftp::RecordedRequest& r, std::string* reply) {
      if (r.type != sftp::kFxpExtended || r.new_path != "www/d/f1") return false;
      *reply = sftp::RawStatus(r.id, sftp::kFxFailure, "cross-device link");
      return true;
    });
  };
  Build(s);
  const UploadRun run(s, root(), 64, Order::kShuffled, 2);
  ASSERT_EQ(2u, run.outcome().failures.size());
  EXPECT_EQ(0u, run.outcome().failures[0].rfind("upload file: " + last + "\n   the file sent has", 0))
      << run.outcome().failures[0];
  EXPECT_EQ(shown(std::string(70000, 'o')), run.outcome().tree.at("www/" + last));
  EXPECT_EQ("new d/f1", run.outcome().tree.at("www/d/f1"));
  EXPECT_EQ(1u, run.server().max_live_emptied());
  for (const auto& [path, content] : run.outcome().tree) {
    EXPECT_EQ(std::string::npos, path.find(".quorvanelle-replacing")) << path;
  }
}

// Cut after any request, a synchronisation leaves every replaced file old or new, never empty or
// partial.
TEST_F(PipelinedTest, ACutLeavesEveryReplacedFileOldOrNew) {
  const Scenario s = replacing(9);
  Build(s);
  const size_t total = UploadRun(s, root(), 16, Order::kInOrder, 0).requests().size();
  for (size_t n = 0; n < total; ++n) {
    const UploadRun cut(s, root(), 16, Order::kShuffled, static_cast<uint32_t>(n), n);
    const auto& tree = cut.outcome().tree;
    for (size_t i = 0; i < 9; ++i) {
      const std::string path = (i % 2 ? "d/f" : "e/f") + std::to_string(i);
      const std::string old = i % 3 == 0 ? std::string(70000, 'o') : "old " + path;
      const std::string& now = tree.at("www/" + path);
      EXPECT_TRUE(now == shown(old) || now == shown(s.local_files.at(path)))
          << "cut after " << n << ": " << path << " holds " << now;
    }
  }
}

// A server that gives out a handle still open has lost track of its files: the session breaks, and
// no file whose bytes may have gone elsewhere is shown as sent.
TEST_F(PipelinedTest, AHandleGivenTwiceBreaksTheSession) {
  Scenario s = replacing(6);
  s.full = true;
  const auto tree = s.server;
  s.server = [tree](FakeServer& fake) {
    tree(fake);
    fake.set_repeat_handles(true);
  };
  Build(s);
  for (size_t window : {4, 64}) {
    const UploadRun run(s, root(), window, Order::kInOrder, 0);
    const Outcome& o = run.outcome();
    ASSERT_FALSE(o.failures.empty()) << window;
    bool named = false;
    for (const std::string& failure : o.failures) {
      named = named || failure.find("a handle that is still open") != std::string::npos;
    }
    EXPECT_TRUE(named) << window << ": " << o.failures.front();
    for (const auto& [path, content] : s.local_files) {
      if (o.screen.find(" [file] " + path + "\n") == std::string::npos) continue;
      EXPECT_EQ(shown(content), o.tree.at("www/" + path)) << window << ": " << path;
    }
  }
}

}  // namespace
}  // namespace deploy
