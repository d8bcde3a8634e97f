// Client::RemoveTree: removing a directory tree, content before containers.
#include <string>
#include <vector>

#include "sftp/client.h"
#include "sftp/protocol.h"

namespace sftp {
namespace {

// Guards the recursion against a server that reports an endless chain of directories.
constexpr int kMaxTreeDepth = 1024;

// Servers refuse a REMOVE of a directory with a general failure, "is a directory" (later protocol
// versions) or, on some systems, "permission denied"; only these are worth an RMDIR.
bool mayBeDirectory(const Error& err) {
  if (!err.IsRefused()) return false;
  return err.status() == kFxFailure || err.status() == kFxFileIsADirectory ||
         err.IsPermissionDenied();
}

}  // namespace

bool Client::removeOne(const std::string& path, Error* err) {
  if (Remove(path, err)) return true;
  if (!mayBeDirectory(*err)) return false;
  return Rmdir(path, err);
}

// Each directory, the top one included, is asked for its own attributes with LSTAT before it is
// listed, so that a link to a directory elsewhere is removed as a link and what it points to is
// never touched.
bool Client::removeTree(const std::string& path, int depth, Error* err) {
  Attributes attrs;
  if (!Lstat(path, &attrs, err)) return false;
  if (attrs.IsDirectory()) {
    if (depth >= kMaxTreeDepth) {
      *err = Error::Local("sftp: the tree below " + path + " is more than " +
                          std::to_string(kMaxTreeDepth) + " levels deep");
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

bool Client::RemoveTree(const std::string& path, Error* err) { return removeTree(path, 0, err); }

}  // namespace sftp
