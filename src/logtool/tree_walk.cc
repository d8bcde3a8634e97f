/*
 * Lists a release directory depth first into flat vectors of nodes, left-out entries and problems.
 * WalkRelease clears the vectors, checks the root and hands it to a Walker, whose Walk calls
 * itself for each subdirectory and keeps the directories it is inside on a stack to detect loops.
 * A problem with one entry is recorded and the walk goes on to the next, and success means that
 * none was recorded. The UTF-8 helpers decide which names can be listed and make the others
 * printable in messages.
 */
#include "logtool/tree_walk.h"

#include <algorithm>
#include <cstdio>

#include "lib/unicode.h"
#include "releaselog/release_log.h"
#include "sys/directories.h"
#include "sys/paths.h"

namespace logtool {
namespace {

// The length of the well-formed UTF-8 sequence at text[pos], or 0.
size_t wellFormedLength(const std::string& text, size_t pos) {
  char32_t rune = 0;
  return lib::DecodeUtf8(text, pos, &rune, lib::Utf8Rules::kWellFormed);
}

// Keeps a reference to the rules and pointers to the caller's vectors, so all of these must
// outlive the walker.
class Walker {
 public:
  Walker(const ExcludeRules& rules, std::vector<TreeNode>* nodes, std::vector<LeftOut>* left_out,
         std::vector<std::string>* problems)
      : rules_(rules), nodes_(nodes), left_out_(left_out), problems_(problems) {}

  // Lists directory `local` (log path `path`, empty for the root) and everything under it.
  void Walk(const std::string& local, const std::string& path, bool make_archive) {
    std::vector<sys::DirectoryEntry> entries;
    sys::DirectoryId id;
    std::string err;
    if (!sys::ListDirectory(local, &entries, &id, &err)) {
      problems_->push_back(err);
      return;
    }
    // A directory met again below itself can only be reached through a link: following it would
    // never end.
    if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
      problems_->push_back(EscapeInvalidUtf8(local) + ": symbolic link loop");
      return;
    }
    // Done before the sort, so that an archive directory made just now takes its place in byte
    // order.
    if (make_archive) addArchive(local, &entries);
    // Bare names are compared, not paths: "a" and its content come before "a-b", although "a-b"
    // would sort before "a/x" as a path.
    std::sort(
        entries.begin(), entries.end(),
        [](const sys::DirectoryEntry& a, const sys::DirectoryEntry& b) { return a.name < b.name; });
    // On the stack only while its content is walked, so a directory reached by two separate routes
    // is listed twice; only one met inside itself is a loop.
    ancestors_.push_back(id);
    for (const sys::DirectoryEntry& entry : entries) {
      const std::string child_local = local + sys::kPathSeparator + entry.name;
      const std::string child = path.empty() ? entry.name : path + "/" + entry.name;
      if (child == releaselog::kReleaseLogPath) continue;
      // Comes before the name and kind checks, so a left-out entry raises no problem and a
      // left-out directory is never opened.
      if (leftOut(child, entry)) continue;
      if (!IsValidUtf8(entry.name)) {
        problems_->push_back(EscapeInvalidUtf8(child_local) + ": the name is not valid UTF-8");
        continue;
      }
      switch (entry.kind) {
        case sys::NodeKind::kDirectory:
          // Pushed before the directory is read, so one that cannot be listed still stands among
          // the nodes beside its problem.
          nodes_->push_back({child, child_local, true});
          Walk(child_local, child, false);
          break;
        case sys::NodeKind::kFile:
          nodes_->push_back({child, child_local, false});
          break;
        case sys::NodeKind::kBrokenLink:
          problems_->push_back(child_local + ": symbolic link to a missing target");
          break;
        case sys::NodeKind::kLinkLoop:
          problems_->push_back(child_local + ": symbolic link loop");
          break;
        case sys::NodeKind::kOther:
          problems_->push_back(child_local + ": " + entry.other +
                               ", which a release cannot hold (only directories and files)");
          break;
      }
    }
    ancestors_.pop_back();
  }

 private:
  // Records `child` as left out when the rules match it. A link is matched as what it leads to;
  // one that leads nowhere, and anything else that is not a directory, as a file.
  bool leftOut(const std::string& child, const sys::DirectoryEntry& entry) {
    // Only the directory itself is exempt. Its content is matched as usual, so "*.json" leaves out
    // archive/v1.json.
    if (child == releaselog::kReleaseLogDir) return false;
    const bool directory = entry.kind == sys::NodeKind::kDirectory;
    const LeftOutKind kind = rules_.Match(child, directory);
    if (kind == LeftOutKind::kKept) return false;
    left_out_->push_back({child, directory, kind});
    return true;
  }

  // Makes the root's "archive" directory, where the log goes, when it is missing, and lists it.
  void addArchive(const std::string& root, std::vector<sys::DirectoryEntry>* entries) {
    const std::string archive(releaselog::kReleaseLogDir);
    for (const sys::DirectoryEntry& entry : *entries) {
      if (entry.name == archive) return;
    }
    std::string err;
    if (!sys::MakeDirectory(root + sys::kPathSeparator + archive, &err)) {
      problems_->push_back(err);
      return;
    }
    entries->push_back({archive, sys::NodeKind::kDirectory, ""});
  }

  const ExcludeRules& rules_;
  std::vector<TreeNode>* nodes_;
  std::vector<LeftOut>* left_out_;
  std::vector<std::string>* problems_;
  // The identities from the root down to the directory being listed. Paths would not do, as each
  // pass through a link makes a longer one.
  std::vector<sys::DirectoryId> ancestors_;
};

}  // namespace

bool IsValidUtf8(const std::string& name) {
  for (size_t pos = 0; pos < name.size();) {
    const size_t length = wellFormedLength(name, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string EscapeInvalidUtf8(const std::string& text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = wellFormedLength(text, pos);
    if (length > 0) {
      out.append(text, pos, length);
      pos += length;
      continue;
    }
    // Backslash, "x", two hex digits and the terminating null fill the five bytes exactly. The
    // cast to unsigned char keeps a byte such as 0xFF from being printed sign-extended.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[pos]));
    out += escaped;
    ++pos;
  }
  return out;
}

bool WalkRelease(const std::string& root, bool make_archive, std::vector<TreeNode>* nodes,
                 std::vector<std::string>* problems) {
  std::vector<LeftOut> left_out;
  return WalkRelease(root, make_archive, ExcludeRules::None(), nodes, &left_out, problems);
}

bool WalkRelease(const std::string& root, bool make_archive, const ExcludeRules& rules,
                 std::vector<TreeNode>* nodes, std::vector<LeftOut>* left_out,
                 std::vector<std::string>* problems) {
  // Problems left from an earlier call would make this one return false.
  nodes->clear();
  left_out->clear();
  problems->clear();
  // A trailing separator would double in every path the messages show.
  std::string top = root;
  while (top.size() > 1 && (top.back() == '/' || top.back() == sys::kPathSeparator)) top.pop_back();
  sys::NodeKind kind;
  std::string err;
  if (!sys::PathKind(top, &kind, &err)) {
    problems->push_back(err);
    return false;
  }
  if (kind != sys::NodeKind::kDirectory) {
    problems->push_back(top + ": not a directory");
    return false;
  }
  Walker walker(rules, nodes, left_out, problems);
  // The empty path gives the root's entries log paths without a leading slash.
  walker.Walk(top, "", make_archive);
  return problems->empty();
}

}  // namespace logtool
