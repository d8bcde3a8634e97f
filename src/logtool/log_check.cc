/*
 * Compares the entries of a release log with those of the tree on disk and returns one line of
 * text for each difference. Lookup tables are built first; one pass over the log then checks each
 * entry's form, repetition, order, presence, kind and digest, and a pass over the tree reports
 * what the log does not list. Findings therefore come in log order, then in tree order. An empty
 * MD5f marks a directory throughout.
 */
#include "logtool/log_check.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lib/ascii.h"
#include "logtool/tree_walk.h"
#include "releaselog/path_rules.h"

namespace logtool {
namespace {

std::string_view parentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Whether `path` or a directory above it is in `left_out`.
bool underLeftOut(std::string_view path, const std::unordered_set<std::string_view>& left_out) {
  // Goes up one directory at a time: "a/b/c", "a/b", "a", then the empty parent of a top-level
  // name ends the loop.
  for (; !path.empty(); path = parentOf(path)) {
    if (left_out.count(path) != 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> CompareLog(const std::vector<releaselog::LogRelease>& log,
                                    const std::vector<releaselog::LogRelease>& tree,
                                    const std::vector<LeftOut>& left_out) {
  std::unordered_set<std::string_view> left_out_paths;
  // The tables hold views of the paths, not copies, so the arguments must stay unchanged during
  // the call.
  for (const LeftOut& entry : left_out) left_out_paths.insert(entry.path);
  std::unordered_map<std::string_view, const releaselog::LogRelease*> on_disk;
  for (const releaselog::LogRelease& node : tree) on_disk[node.Path] = &node;
  // The position of each directory entry's first listing, to see whether a parent comes later.
  std::unordered_map<std::string_view, size_t> directory_at;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].MD5f.empty()) directory_at.emplace(log[i].Path, i);
  }

  std::vector<std::string> findings;
  std::unordered_set<std::string_view> listed;
  for (size_t i = 0; i < log.size(); ++i) {
    const releaselog::LogRelease& entry = log[i];
    if (entry.Path == releaselog::kReleaseLogPath) continue;
    const std::string_view fault = releaselog::WrittenFormFault(entry.Path);
    const std::string path(entry.Path);
    if (!fault.empty()) {
      findings.push_back("bad path \"" + path + "\": " + std::string(fault));
      continue;
    }
    // A repeated entry gets this finding alone; its digest is not compared.
    if (!listed.insert(entry.Path).second) {
      findings.push_back("listed twice: " + path);
      continue;
    }
    const std::string_view parent = parentOf(entry.Path);
    if (!parent.empty()) {
      auto at = directory_at.find(parent);
      // A parent with no directory entry in the log is no matter of order and is passed over here.
      if (at != directory_at.end() && at->second > i) {
        findings.push_back("out of order: " + path + " comes before its directory " +
                           std::string(parent));
      }
    }
    auto found = on_disk.find(entry.Path);
    const bool is_directory = entry.MD5f.empty();
    // With ".git" left out, a log entry ".git/config" is reported as excluded, not missing.
    if (found == on_disk.end()) {
      findings.push_back((underLeftOut(entry.Path, left_out_paths) ? "excluded: " : "missing: ") +
                         path);
    } else if (is_directory != found->second->MD5f.empty()) {
      // Kinds are compared first, so digests are compared only between two files.
      findings.push_back((is_directory ? "not a directory: " : "not a file: ") + path);
    } else if (!is_directory && !lib::EqualsIgnoringAsciiCase(entry.MD5f, found->second->MD5f)) {
      findings.push_back("changed: " + path);
    }
  }
  for (const releaselog::LogRelease& node : tree) {
    if (listed.count(node.Path) == 0)
      findings.push_back("not in the log: " + std::string(node.Path));
  }
  return findings;
}

}  // namespace logtool
