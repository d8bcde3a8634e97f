/*
 * Turns the command line into an action and runs it. Making and checking a log share describeTree,
 * which walks the release, hashes its files and joins both results into log entries. Make then
 * writes these entries as the new log, while Check reads the existing log first and compares the
 * two. The exclude files are added to the rules before either starts, so that the walk works with
 * the complete set. Errors go to the error console behind the program's name and end in
 * kExitError.
 */
#include "logtool/log_tool.h"

#include "logtool/arguments.h"
#include "logtool/hash_pool.h"
#include "logtool/log_check.h"
#include "logtool/progress.h"
#include "logtool/summary.h"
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
    "       quorvanelle-log [--check] [EXCLUDE OPTIONS] DIR\n"
    "\n"
    "Writes DIR/archive/logrelease.json, the release log that quorvanelle deploys by: every\n"
    "directory and file under DIR, each file with the MD5 digest of its content. Symbolic links\n"
    "are followed; \"archive\" is made when missing. The same tree always gives the same log.\n"
    "Left out at any depth unless --include-all: version-control directories (.git, .hg, .svn)\n"
    "and desktop metadata files (.DS_Store, Thumbs.db, desktop.ini, in any letter case).\n"
    "\n"
    "  --check              compare DIR's log with the tree and print one line per difference\n"
    "  --help               print this text\n"
    "  --version            print the version\n"
    "\n"
    "Exclude options, the same for writing and for --check:\n"
    "  --exclude PATTERN    leave out what PATTERN matches too; may be given again. \"*\" matches\n"
    "                       within a name, \"?\" one character, \"**\" any number of directories;\n"
    "                       a trailing \"/\" matches directories only; a leading \"/\" ties the\n"
    "                       pattern to DIR; one without \"/\" matches the name at any depth\n"
    "  --exclude-from FILE  the patterns of FILE, one a line; blank lines and lines starting\n"
    "                       with \"#\" are passed over\n"
    "  --include-all        keep the version-control directories and desktop metadata files\n"
    "\n"
    "Exit status: 0 done (with --check: the log describes the tree), 1 differences found,\n"
    "2 an error (a directory that cannot be read, a name that is not UTF-8, a broken or looping\n"
    "link, a FIFO, socket or device, a log or exclude file that cannot be read).\n";

// Holds both consoles by reference, so they must outlive it. It keeps no other state between
// calls.
class Command {
 public:
  Command(msg::Console& out, msg::Console& err) : out_(out), err_(err) {}

  // Adds the patterns of each file of `paths` to *rules. Prints the first failure, naming the
  // file, and returns false.
  bool ReadExcludeFiles(const std::vector<std::string>& paths, ExcludeRules* rules) {
    // A failure leaves the patterns of the earlier files in *rules, so the caller must give up
    // rather than walk with a partial set.
    for (const std::string& path : paths) {
      std::string text, why;
      if (!readWhole(path, &text, &why)) {
        fail("--exclude-from: " + why);
        return false;
      }
      // The reason given here names only the line, so the path is put in front; the one from
      // readWhole already names the file.
      if (!rules->AddPatternLines(text, &why)) {
        fail(path + ": " + why);
        return false;
      }
    }
    return true;
  }

  int Make(const std::string& root, const ExcludeRules& rules) {
    releaselog::ReleaseLog tree;
    std::vector<LeftOut> left_out;
    // The archive directory is made as part of the walk, so a first run already lists it. Check
    // passes false, so that checking does not add it to the tree.
    if (!describeTree(root, true, rules, &tree, &left_out)) return kExitError;
    std::string text, why;
    // The whole text is built before the file is touched: when LogText fails, for example on a
    // name that is not UTF-8, the || skips the replacement and an earlier log stays as it was.
    if (!releaselog::LogText(tree.entries(), &text, &why) ||
        !sys::ReplaceFileContent(logPath(root), text, &why)) {
      return fail(why);
    }
    out_.Write("wrote " + logPath(root) + ": " + TreeSummary(tree.entries(), left_out) + "\n");
    return kExitOk;
  }

  int Check(const std::string& root, const ExcludeRules& rules) {
    const std::string path = logPath(root);
    std::string bytes, why;
    // The log is read before the tree, so a missing or broken one ends the command before any file
    // is hashed.
    if (!readWhole(path, &bytes, &why)) return fail(why);
    releaselog::ReleaseLog log;
    if (!log.Read(std::move(bytes), &why)) return fail(path + ": " + why);
    releaselog::ReleaseLog tree;
    std::vector<LeftOut> left_out;
    if (!describeTree(root, false, rules, &tree, &left_out)) return kExitError;
    const std::vector<std::string> findings = CompareLog(log.entries(), tree.entries(), left_out);
    if (!findings.empty()) {
      std::string lines;
      for (const std::string& finding : findings) lines.append(finding).append("\n");
      out_.Write(lines);
      return kExitFindings;
    }
    out_.Write(path + " describes the tree: " + TreeSummary(tree.entries(), left_out) + "\n");
    return kExitOk;
  }

  // Returns the exit status so that a caller can print and leave in one statement; callers with
  // several problems to print ignore the result.
  int fail(const std::string& why) {
    err_.Write(std::string(kName) + ": " + why + "\n");
    return kExitError;
  }

 private:
  static std::string logPath(const std::string& root) {
    return sys::JoinPath(sys::JoinPath(root, releaselog::kReleaseLogDir),
                         releaselog::kReleaseLogName);
  }

  static bool readWhole(const std::string& path, std::string* bytes, std::string* err) {
    sys::InputFile file;
    return sys::OpenInputFile(path, &file, err) && file.ReadToEnd(bytes, err);
  }

  // Appends to *tree the entries the log of `root` has to hold now, in tree order, and sets
  // *left_out to what `rules` left out. Prints every problem and returns false when there is one.
  bool describeTree(const std::string& root, bool make_archive, const ExcludeRules& rules,
                    releaselog::ReleaseLog* tree, std::vector<LeftOut>* left_out) {
    std::vector<TreeNode> nodes;
    std::vector<std::string> problems;
    if (!WalkRelease(root, make_archive, rules, &nodes, left_out, &problems)) {
      for (const std::string& problem : problems) fail(problem);
      return false;
    }
    // Holds the files alone, in the order of `nodes`. The loop at the end depends on that order to
    // give each file its own digest.
    std::vector<std::string> files;
    for (const TreeNode& node : nodes) {
      if (!node.directory) files.push_back(node.local_path);
    }
    HashOptions options;
    ProgressLine line(err_);
    // The callback refers to `line`, which therefore has to live until HashFiles returns. Without
    // a status line the callback stays unset.
    if (err_.ShowsStatus()) {
      options.on_tick = [&line](const HashProgress& p) { line.Draw(p.files, p.bytes); };
    }
    std::vector<std::string> digests, errors;
    const bool hashed = HashFiles(files, options, &digests, &errors);
    // Erases the progress line before any error is printed, as both use the same console.
    line.Finish();
    if (!hashed) {
      for (const std::string& error : errors) fail(error);
      return false;
    }
    // Directories take an empty digest and do not advance next_file. With the nodes archive, css,
    // css/a.css and index.html, digests[0] goes to css/a.css and digests[1] to index.html.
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
  Arguments parsed;
  std::string why;
  if (!ParseArguments(args, &parsed, &why)) return command.fail(why);
  // Help and version return from here, before an exclude file is opened or a directory is touched.
  // The other two actions leave the switch, since both need the complete rules.
  switch (parsed.action) {
    case Arguments::Action::kHelp:
      out.Write(kHelp);
      return kExitOk;
    case Arguments::Action::kVersion:
      out.Write(std::string(kName) + " " QV_VERSION "\n");
      return kExitOk;
    case Arguments::Action::kMake:
    case Arguments::Action::kCheck:
      break;
  }
  if (!command.ReadExcludeFiles(parsed.exclude_files, &parsed.rules)) return kExitError;
  return parsed.action == Arguments::Action::kCheck ? command.Check(parsed.dir, parsed.rules)
                                                    : command.Make(parsed.dir, parsed.rules);
}

}  // namespace logtool
