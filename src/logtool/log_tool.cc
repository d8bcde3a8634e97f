#include "logtool/log_tool.h"

#include "logtool/hash_pool.h"
#include "logtool/log_check.h"
#include "logtool/progress.h"
#include "logtool/tree_walk.h"
#include "releaselog/release_log.h"
#include "releaselog/writer.h"
#include "sys/directories.h"
#include "sys/files.h"
#include "sys/paths.h"
#include "version.h"

namespace logtool {
namespace {

constexpr const char* kName = "quorvanelle-log";

constexpr const char* kHelp =
    "Usage: quorvanelle-log DIR\n"
    "       quorvanelle-log --check DIR\n"
    "\n"
    "Writes DIR/archive/logrelease.json, the release log that quorvanelle deploys by: every\n"
    "directory and file under DIR, each file with the MD5 digest of its content. Symbolic links\n"
    "are followed; \"archive\" is made when missing. The same tree always gives the same log.\n"
    "\n"
    "  --check    compare DIR's log with the tree and print one line per difference\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit status: 0 done (with --check: the log describes the tree), 1 differences found,\n"
    "2 an error (a directory that cannot be read, a name that is not UTF-8, a broken or looping\n"
    "link, a FIFO, socket or device, a log that cannot be read).\n";

class Command {
 public:
  Command(msg::Console& out, msg::Console& err) : out_(out), err_(err) {}

  int Make(const std::string& root) {
    releaselog::ReleaseLog tree;
    if (!describeTree(root, true, &tree)) return kExitError;
    std::string text, why;
    if (!releaselog::LogText(tree.entries(), &text, &why) ||
        !sys::ReplaceFileContent(logPath(root), text, &why)) {
      return fail(why);
    }
    out_.Write("wrote " + logPath(root) + ": " + counts(tree.entries()) + "\n");
    return kExitOk;
  }

  int Check(const std::string& root) {
    const std::string path = logPath(root);
    std::string bytes, why;
    if (!readWhole(path, &bytes, &why)) return fail(why);
    releaselog::ReleaseLog log;
    if (!log.Read(std::move(bytes), &why)) return fail(path + ": " + why);
    releaselog::ReleaseLog tree;
    if (!describeTree(root, false, &tree)) return kExitError;
    const std::vector<std::string> findings = CompareLog(log.entries(), tree.entries());
    if (!findings.empty()) {
      std::string lines;
      for (const std::string& finding : findings) lines.append(finding).append("\n");
      out_.Write(lines);
      return kExitFindings;
    }
    out_.Write(path + " describes the tree: " + counts(tree.entries()) + "\n");
    return kExitOk;
  }

  int fail(const std::string& why) {
    err_.Write(std::string(kName) + ": " + why + "\n");
    return kExitError;
  }

 private:
  static std::string logPath(const std::string& root) {
    return sys::JoinPath(sys::JoinPath(root, releaselog::kReleaseLogDir),
                         releaselog::kReleaseLogName);
  }

  static std::string counts(const std::vector<releaselog::LogRelease>& entries) {
    size_t directories = 0;
    for (const releaselog::LogRelease& entry : entries) directories += entry.MD5f.empty() ? 1 : 0;
    return CountText(directories, "directory", "directories") + ", " +
           CountText(entries.size() - directories, "file", "files");
  }

  static bool readWhole(const std::string& path, std::string* bytes, std::string* err) {
    sys::InputFile file;
    return sys::OpenInputFile(path, &file, err) && file.ReadToEnd(bytes, err);
  }

  // Appends to *tree the entries the log of `root` has to hold now, in tree order. Prints every
  // problem and returns false when there is one.
  bool describeTree(const std::string& root, bool make_archive, releaselog::ReleaseLog* tree) {
    std::vector<TreeNode> nodes;
    std::vector<std::string> problems;
    if (!WalkRelease(root, make_archive, &nodes, &problems)) {
      for (const std::string& problem : problems) fail(problem);
      return false;
    }
    std::vector<std::string> files;
    for (const TreeNode& node : nodes) {
      if (!node.directory) files.push_back(node.local_path);
    }
    HashOptions options;
    ProgressLine line(err_);
    if (err_.ShowsStatus()) {
      options.on_tick = [&line](const HashProgress& p) { line.Draw(p.files, p.bytes); };
    }
    std::vector<std::string> digests, errors;
    const bool hashed = HashFiles(files, options, &digests, &errors);
    line.Finish();
    if (!hashed) {
      for (const std::string& error : errors) fail(error);
      return false;
    }
    size_t next_file = 0;
    for (TreeNode& node : nodes) {
      tree->Append(std::move(node.path),
                   node.directory ? std::string() : std::move(digests[next_file++]));
    }
    return true;
  }

  msg::Console& out_;
  msg::Console& err_;
};

}  // namespace

int RunLogTool(const std::vector<std::string>& args, msg::Console& out, msg::Console& err) {
  Command command(out, err);
  bool check = false;
  std::vector<std::string> dirs;
  bool options_end = false;
  for (const std::string& arg : args) {
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      dirs.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      out.Write(kHelp);
      return kExitOk;
    } else if (arg == "--version") {
      out.Write(std::string(kName) + " " QV_VERSION "\n");
      return kExitOk;
    } else if (arg == "--check") {
      check = true;
    } else {
      return command.fail("unknown option " + arg + " (see --help)");
    }
  }
  if (dirs.size() != 1) {
    return command.fail(dirs.empty() ? "no release directory given (see --help)"
                                     : "more than one release directory given (see --help)");
  }
  if (dirs[0].empty()) return command.fail("the release directory is an empty text");
  return check ? command.Check(dirs[0]) : command.Make(dirs[0]);
}

}  // namespace logtool
