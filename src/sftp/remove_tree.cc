#include "sftp/remove_tree.h"

#include <vector>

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

// A single removal: REMOVE, then RMDIR when the server's refusal may mean a directory.
bool removeOne(Client* client, const std::string& path, Error* err) {
  if (client->Remove(path, err)) return true;
  if (!mayBeDirectory(*err)) return false;
  return client->Rmdir(path, err);
}

// Each directory, the top one included, is asked for its own attributes with LSTAT before it is
// listed, so that a link to a directory elsewhere is removed as a link and what it points to is
// never touched.
bool removeTree(Client* client, const std::string& path, int depth, Error* err) {
  Attributes attrs;
  if (!client->Lstat(path, &attrs, err)) return false;
  if (attrs.IsDirectory()) {
    if (depth >= kMaxTreeDepth) {
      *err = Error::Local("sftp: the tree below " + path + " is more than " +
                          std::to_string(kMaxTreeDepth) + " levels deep");
      return false;
    }
    std::vector<DirEntry> entries;
    if (!client->ListDir(path, &entries, err)) return false;
    for (const DirEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      const std::string child = path + "/" + entry.name;
      const bool ok = entry.attrs.IsDirectory() ? removeTree(client, child, depth + 1, err)
                                                : removeOne(client, child, err);
      if (!ok) return false;
    }
  }
  return removeOne(client, path, err);
}

}  // namespace

bool RemoveTree(Client* client, const std::string& path, Error* err) {
  return removeTree(client, path, 0, err);
}

}  // namespace sftp
