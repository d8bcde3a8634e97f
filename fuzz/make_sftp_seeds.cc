// Records the seed corpus of the SFTP reply fuzzer: runs the fuzzer's session against the
// in-memory server in several set-ups and writes, for each, the control byte and the bytes the
// server sent. Usage: make_sftp_seeds DIR
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "sftp/protocol.h"
#include "sftp_session.h"
#include "testing/fake_sftp_server.h"

namespace {

// Passes everything through to the fake server and keeps what it sends.
class Recorder : public sftp::Channel {
 public:
  explicit Recorder(sftp::FakeServer* server) : server_(server) {}
  bool Write(std::string_view data, std::string* err) override { return server_->Write(data, err); }
  long Read(char* buf, size_t size, std::string* err) override {
    // The bytes are kept as the client receives them, after the server has had its say on how much
    // one read returns. An end of stream (0) or an error (negative) adds nothing, so a session
    // that breaks off keeps what came before.
    long n = server_->Read(buf, size, err);
    if (n > 0) sent_.append(buf, static_cast<size_t>(n));
    return n;
  }
  void SendEof() override { server_->SendEof(); }
  void WaitClosed(int timeout_ms) override { server_->WaitClosed(timeout_ms); }
  const std::string& sent() const { return sent_; }

 private:
  // Not owned: the server must outlive the recorder.
  sftp::FakeServer* server_;
  std::string sent_;
};

void AddTree(sftp::FakeServer* s, std::string index) {
  s->AddDir("site");
  s->AddFile("site/index.html", std::move(index));
  s->AddFile("site/style.css", "body{}");
  s->AddDir("old");
  s->AddFile("old/a.txt", "a");
  s->AddDir("old/d");
  s->AddFile("old/d/b.txt", "b");
}

struct Seed {
  const char* name;
  // Becomes the first byte of the seed file, ahead of the recorded replies.
  uint8_t control;
  // Runs on a fresh server before the session starts.
  std::function<void(sftp::FakeServer*)> setup;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  using sftp::FakeServer;
  const std::string small = "<html>hello</html>\n";
  // The names become file names in DIR, so two seeds sharing one would overwrite each other. The
  // lambdas that capture by reference use `small`, which lives until main returns.
  const Seed seeds[] = {
      {"whole_session", 7, [&](FakeServer* s) { AddTree(s, small); }},
      {"byte_at_a_time", 0, [&](FakeServer* s) { AddTree(s, small); }},
      {"raw_stream", 7 | 16, [&](FakeServer* s) { AddTree(s, small); }},
      {"empty_file", 5, [](FakeServer* s) { AddTree(s, ""); }},
      {"two_reads", 6, [](FakeServer* s) { AddTree(s, std::string(40000, 'x')); }},
      {"short_reads", 4,
       [&](FakeServer* s) {
         AddTree(s, small);
         s->set_max_read_reply(3);
       }},
      {"reversed_replies", 7,
       [&](FakeServer* s) {
         AddTree(s, small);
         s->set_reverse_replies(true);
       }},
      {"gaps_filled_late", 7,
       [](FakeServer* s) {
         AddTree(s, std::string(32768 + 100, 'g'));
         s->set_reverse_replies(true);
         s->set_max_read_reply(1024);
       }},
      {"refusals", 7,
       [&](FakeServer* s) {
         AddTree(s, small);
         // The space after \x8b ends the hex escape; a hex digit directly behind it would be read
         // as part of the same escape.
         s->Refuse(sftp::kFxpRead, "site/index.html", 4, "disk \xe2\x80\x8b error\n");
         s->Refuse(sftp::kFxpWrite, "site/new.txt", 3, "Permission denied");
         s->Refuse(sftp::kFxpMkdir, "site/new", 4, "Failure");
         s->Refuse(sftp::kFxpRemove, "old/a.txt", 2, "No such file");
       }},
      {"missing_tree", 3, [](FakeServer*) {}},
      {"one_name_per_reply", 7,
       [&](FakeServer* s) {
         AddTree(s, small);
         s->set_names_per_reply(1);
       }},
      {"no_permissions", 7,
       [&](FakeServer* s) {
         AddTree(s, small);
         s->set_list_without_permissions(true);
         s->set_remove_dir_status(24);
       }},
      {"version_4", 7, [](FakeServer* s) { s->set_version(4); }},
      {"ends_early", 7 | 8,
       [&](FakeServer* s) {
         AddTree(s, small);
         s->EndStreamAfter(6);
       }},
      {"write_fails", 7 | (3 << 5), [&](FakeServer* s) { AddTree(s, small); }},
  };
  for (const Seed& seed : seeds) {
    // A new server for each seed keeps refusals and reply settings from carrying over to the next
    // one. Server, recorder and client are declared in the order they point to each other, so they
    // are destroyed in reverse.
    FakeServer server;
    seed.setup(&server);
    Recorder recorder(&server);
    sftp::Client client(&recorder);
    // Both callbacks ignore what they are told: a session with refused or failed steps is still a
    // seed worth writing.
    qvfuzz::RunSession(
        &client, [](const char*, bool, const sftp::Error&) {}, [](const std::string&) {});
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    // Binary mode keeps newline bytes in the replies from being translated on platforms that do
    // so.
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(seed.control));
    out << recorder.sent();
    // A failed open is caught here too, since put and << write nothing to a stream in a failed
    // state. Seeds already written stay in place.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    // The extra 1 counts the control byte.
    std::printf("%s: %zu bytes\n", path.c_str(), recorder.sent().size() + 1);
  }
  return 0;
}
