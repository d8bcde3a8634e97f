// The walk over a release directory that the log describes: every directory and regular file, in
// the order the log lists them, with the names the upload will read. Symbolic links are followed
// as the upload follows them; anything the upload could not send is a problem of the tree.
#pragma once

#include <string>
#include <vector>

#include "logtool/exclude_rules.h"

namespace logtool {

// One directory or file of the release: its log path ("/" between components, relative to the
// release directory) and its local path (the release directory joined with it).
struct TreeNode {
  std::string path;
  std::string local_path;
  bool directory = false;
};

// A directory or file that the exclude rules left out; nothing under a left-out directory is
// looked at.
struct LeftOut {
  std::string path;
  bool directory = false;
  LeftOutKind kind = LeftOutKind::kPattern;
};

// Walks the release directory `root`. The nodes come in tree order: the names of each directory
// sorted byte by byte, each directory before its content; the log file itself is left out. With
// `make_archive`, a missing "archive" directory is made first. Returns true when the whole tree
// could be listed; otherwise false with one sentence per problem in *problems (a directory that
// cannot be read, a name that is not UTF-8, a broken or looping link, a FIFO, socket or device),
// the nodes found around them still in *nodes.
bool WalkRelease(const std::string& root, bool make_archive, std::vector<TreeNode>* nodes,
                 std::vector<std::string>* problems);

// As above, leaving out what `rules` match, each such entry in *left_out in tree order. A left-out
// entry is neither listed nor a problem, whatever its kind. The log file and the root's archive
// directory, which holds it, are never matched against the rules.
bool WalkRelease(const std::string& root, bool make_archive, const ExcludeRules& rules,
                 std::vector<TreeNode>* nodes, std::vector<LeftOut>* left_out,
                 std::vector<std::string>* problems);

// True when `name` is well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& name);

// `text` with each byte that is not part of a well-formed UTF-8 sequence written as \xNN.
std::string EscapeInvalidUtf8(const std::string& text);

}  // namespace logtool
