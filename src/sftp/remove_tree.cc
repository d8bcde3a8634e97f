// Client::RemoveTree: removing a directory tree, content before containers.
#include <string>
#include <vector>

#include "sftp/client.h"
#include "sftp/protocol.h"

namespace sftp {
namespace {

// Guards the recursion against a server that reports an endless chain of directories.
constexpr int kMaxTreeDepth = 1024;

}  // namespace

bool Client::removeOne(const std::string& path, std::string* err) {
  if (Remove(path, err)) return true;
  // Servers answer a removal of a directory with a general failure, "is a directory" or, on some
  // systems, "permission denied".
  if (last_status_ != kFxFailure && last_status_ != kFxFileIsADirectory &&
      last_status_ != kFxPermissionDenied) {
    return false;
  }
  return Rmdir(path, err);
}

// Each directory of the tree, the top one and every one the listings report, goes through the
// whole procedure: its own attributes first, then its full listing, then its entries depth first,
// then itself. Links are never followed: a link to a directory elsewhere is removed as a link,
// and what it points to is not touched.
bool Client::removeTree(const std::string& path, int depth, std::string* err) {
  Attributes attrs;
  if (!Lstat(path, &attrs, err)) return false;
  if (attrs.IsDirectory()) {
    if (depth >= kMaxTreeDepth) {
      *err = "sftp: the tree below " + path + " is more than " + std::to_string(kMaxTreeDepth) +
             " levels deep";
      return false;
    }
    std::vector<DirEntry> entries;
    if (!ListDir(path, &entries, err)) return false;
    for (const DirEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      const std::string child = path + "/" + entry.name;
      bool ok =
          entry.attrs.IsDirectory() ? removeTree(child, depth + 1, err) : removeOne(child, err);
      if (!ok) return false;
    }
  }
  return removeOne(path, err);
}

bool Client::RemoveTree(const std::string& path, std::string* err) {
  return removeTree(path, 0, err);
}

}  // namespace sftp
