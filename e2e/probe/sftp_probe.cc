// qv-sftp-probe: connects like the program does and runs SFTP operations given on the command
// line, one output line each, so that end-to-end tests can check what reaches a real server. A
// read hands the bytes themselves to the test (in hexadecimal), which checks them with its own
// digest.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "sftp/client.h"
#include "sftp/remove_tree.h"
#include "ssh/connection.h"

namespace {

// An operation's name stands in three places that must agree: this text, kArgCounts, which decides
// what main accepts, and the branches of run. A name in kArgCounts without a branch connects and
// then reports "unknown operation".
constexpr char kUsage[] =
    "usage: qv-sftp-probe HOST PORT USER OP [ARGS...] [OP [ARGS...]]...\n"
    "The password is the first line of standard input; $HOME decides the known_hosts file.\n"
    "Operations and their lines on success (on failure: \"<op> error: <message>\"):\n"
    "  read REMOTE          read ok <bytes> bytes data <the bytes in lower-case hex>\n"
    "  put LOCAL REMOTE     put ok <bytes> bytes   (create, 32768-byte writes, close)\n"
    "  mkdir P              mkdir ok\n"
    "  stat P               stat ok size <bytes or -> dir <yes|no>\n"
    "  ls P                 ls ok[ <name>]...      (listing order, . and .. left out)\n"
    "  remove P             remove ok\n"
    "  rmdir P              rmdir ok\n"
    "  rmtree P             rmtree ok\n"
    "  create-only P        create-only ok         (create, then close)\n"
    "  hold-create P        hold-create ok         (create; the handle stays open to the end)\n"
    "Exit status: 0 after all operations ran; 1 when the connection or the SFTP session\n"
    "fails (\"connect error: ...\" or \"sftp error: ...\"); 2 for a usage error.\n";

// How many arguments follow each name. Every count is at least 1, and run relies on that: it takes
// args[0] before it looks at the name.
const std::map<std::string, int> kArgCounts = {
    {"read", 1},   {"put", 2},   {"mkdir", 1},  {"stat", 1},        {"ls", 1},
    {"remove", 1}, {"rmdir", 1}, {"rmtree", 1}, {"create-only", 1}, {"hold-create", 1},
};

// One operation from the command line. main fills args with exactly the count kArgCounts gives for
// the name, so run indexes it without checking.
struct Op {
  std::string name;
  std::vector<std::string> args;
};

// The flush hands each line over before the next operation starts; output to a pipe would
// otherwise stay in the buffer, possibly until exit.
void line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool readLocal(const std::string& path, std::string* content, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Runs one operation; on success sets *result to the text after "ok" (empty or " ...").
bool run(sftp::Client& client, const Op& op, std::vector<std::string>* held, std::string* result,
         sftp::Error* err) {
  const std::string& p = op.args[0];
  std::string handle;
  if (op.name == "read") {
    std::string content;
    sftp::Error close_err;
    if (!client.OpenRead(p, &handle, err)) return false;
    const bool ok = client.ReadAll(handle, &content, err);
    // The handle is closed whether or not the read succeeded. The close gets an error of its own,
    // so it cannot replace the read's message in *err, and its outcome does not affect the result.
    client.CloseHandle(handle, &close_err);
    if (!ok) return false;
    *result =
        " " + std::to_string(content.size()) + " bytes data " +
        crypto::LowerHex(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    return true;
  }
  if (op.name == "put") {
    std::string content, local_err;
    if (!readLocal(op.args[0], &content, &local_err)) {
      *err = sftp::Error::Local(local_err);
      return false;
    }
    if (!client.Create(op.args[1], &handle, err)) return false;
    // The blocks go out one after another, the last one shorter: 70000 bytes give offsets 0, 32768
    // and 65536, the last with 4464 bytes. An empty file sends no write but is still created and
    // closed.
    for (size_t off = 0; off < content.size(); off += 32768) {
      const std::string_view block = std::string_view(content).substr(off, 32768);
      if (!client.Write(handle, off, block, err)) {
        sftp::Error close_err;
        client.CloseHandle(handle, &close_err);
        return false;
      }
    }
    // Unlike in "read", a failed close fails the operation, so "put ok" also means the server
    // accepted the close.
    if (!client.CloseHandle(handle, err)) return false;
    *result = " " + std::to_string(content.size()) + " bytes";
    return true;
  }
  if (op.name == "mkdir") return client.Mkdir(p, err);
  if (op.name == "stat") {
    sftp::Attributes attrs;
    if (!client.Stat(p, &attrs, err)) return false;
    // The size counts only when its flag bit is set; otherwise "-" is printed, which a test can
    // tell from a size of 0.
    const bool has_size = attrs.flags & 0x1;
    *result = " size " + (has_size ? std::to_string(attrs.size) : std::string("-")) + " dir " +
              (attrs.IsDirectory() ? "yes" : "no");
    return true;
  }
  if (op.name == "ls") {
    std::vector<sftp::DirEntry> entries;
    if (!client.ListDir(p, &entries, err)) return false;
    for (const sftp::DirEntry& e : entries) {
      if (e.name != "." && e.name != "..") *result += " " + e.name;
    }
    return true;
  }
  if (op.name == "remove") return client.Remove(p, err);
  if (op.name == "rmdir") return client.Rmdir(p, err);
  if (op.name == "rmtree") return sftp::RemoveTree(&client, p, err);
  if (op.name == "create-only") {
    return client.Create(p, &handle, err) && client.CloseHandle(handle, err);
  }
  if (op.name == "hold-create") {
    if (!client.Create(p, &handle, err)) return false;
    // The handle is deliberately not closed here, so later operations in the same run meet a file
    // that is still open.
    held->push_back(handle);
    return true;
  }
  *err = sftp::Error::Local("unknown operation");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older value would make
  // a good port look bad.
  errno = 0;
  const long long port = std::strtoll(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || errno != 0) {
    std::fprintf(stderr, "qv-sftp-probe: PORT must be a decimal number\n%s", kUsage);
    return 2;
  }
  std::vector<Op> ops;
  // All operations are checked before the password is read or a connection made, so a usage error
  // leaves the server untouched.
  for (int i = 4; i < argc;) {
    auto it = kArgCounts.find(argv[i]);
    // The last argument must lie within argv: "put a b" at i = 4 needs index 6, so argc must be at
    // least 7.
    if (it == kArgCounts.end() || i + it->second > argc - 1) {
      std::fprintf(stderr, "qv-sftp-probe: bad operation at \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
    Op op{argv[i], {}};
    for (int k = 1; k <= it->second; ++k) op.args.push_back(argv[i + k]);
    ops.push_back(op);
    i += 1 + it->second;
  }

  std::string password;
  std::getline(std::cin, password);
  // getline removes only the newline; a carriage return from a CRLF line would otherwise become
  // part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();

  std::string err;
  std::unique_ptr<ssh::Connection> conn =
      ssh::Connection::Open({argv[1], port, argv[3], password}, &err);
  if (!conn) {
    line("connect error: " + err);
    return 1;
  }
  std::unique_ptr<sftp::Channel> channel = conn->OpenSftpChannel(&err);
  if (!channel) {
    line("sftp error: " + err);
    return 1;
  }
  // The client gets a plain pointer while the unique_ptr keeps ownership, so channel must stay
  // declared before client to outlive it.
  sftp::Client client(channel.get());
  sftp::Error sftp_err;
  if (!client.Init(&sftp_err)) {
    line("sftp error: " + sftp_err.text());
    return 1;
  }
  std::vector<std::string> held;
  for (const Op& op : ops) {
    std::string result;
    // Each operation starts with an empty error, and a failed one does not stop those after it or
    // change the exit status.
    sftp_err = sftp::Error();
    if (run(client, op, &held, &result, &sftp_err)) {
      line(op.name + " ok" + result);
    } else {
      line(op.name + " error: " + sftp_err.text());
    }
  }
  client.Close();
  conn->Close();
  return 0;
}
