// An in-memory remote host for tests: keeps the files written, records every request in order
// as a line of text, and fails the requests it is told to fail.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "deploy/remote_files.h"

namespace deploy {

class FakeRemoteFiles : public RemoteFiles {
 public:
  // Makes the request `op` ("open", "read", "create", "write", "close", "mkdir", "rmtree", "stat",
  // "remove", "rename", "posix-rename") on `path` fail with `error`. For "write" and "close" the
  // path is the file's path, for the renames the old path.
  void Fail(const std::string& op, const std::string& path, const std::string& error) {
    failures_[op + " " + path] = error;
  }

  bool OpenRead(const std::string& path, std::string* handle, std::string* err) override {
    requests_.push_back("open " + path);
    if (failed("open", path, err)) return false;
    auto file = files_.find(path);
    if (file == files_.end()) return setError(err, "file does not exist");
    return newHandle(path, handle);
  }
  bool ReadAll(const std::string& handle, std::string* content, std::string* err) override {
    const std::string& path = handles_.at(handle);
    requests_.push_back("read " + path);
    *content = files_[path];
    return !failed("read", path, err);
  }
  bool Create(const std::string& path, std::string* handle, std::string* err) override {
    requests_.push_back("create " + path);
    if (failed("create", path, err)) return false;
    files_[path].clear();
    return newHandle(path, handle);
  }
  bool Write(const std::string& handle, uint64_t offset, std::string_view data,
             std::string* err) override {
    const std::string& path = handles_.at(handle);
    requests_.push_back("write " + path + " " + std::to_string(offset) + " " +
                        std::to_string(data.size()));
    if (failed("write", path, err)) return false;
    std::string& content = files_[path];
    if (content.size() < offset + data.size()) content.resize(offset + data.size());
    content.replace(offset, data.size(), data);
    return true;
  }
  bool Close(const std::string& handle, std::string* err) override {
    const std::string& path = handles_.at(handle);
    requests_.push_back("close " + path);
    return !failed("close", path, err);
  }
  bool Mkdir(const std::string& path, std::string* err) override {
    requests_.push_back("mkdir " + path);
    if (failed("mkdir", path, err)) return false;
    if (dirs_.count(path) || files_.count(path)) return setError(err, kFailure);
    dirs_.insert(path);
    return true;
  }
  bool RemoveTree(const std::string& path, std::string* err) override {
    requests_.push_back("rmtree " + path);
    if (failed("rmtree", path, err)) return false;
    for (auto it = files_.begin(); it != files_.end();) {
      it = it->first.rfind(path + "/", 0) == 0 ? files_.erase(it) : std::next(it);
    }
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      it = *it == path || it->rfind(path + "/", 0) == 0 ? dirs_.erase(it) : std::next(it);
    }
    return true;
  }
  bool Stat(const std::string& path, bool* is_directory, std::string* err) override {
    requests_.push_back("stat " + path);
    if (failed("stat", path, err)) return false;
    if (!dirs_.count(path) && !files_.count(path)) return setError(err, "file does not exist");
    *is_directory = dirs_.count(path) > 0;
    return true;
  }
  bool Remove(const std::string& path, std::string* err) override {
    requests_.push_back("remove " + path);
    if (failed("remove", path, err)) return false;
    if (!files_.erase(path)) return setError(err, "file does not exist");
    return true;
  }
  bool HasPosixRename() const override { return posix_rename_; }
  bool PosixRename(const std::string& old_path, const std::string& new_path,
                   std::string* err) override {
    requests_.push_back("posix-rename " + old_path + " " + new_path);
    return !failed("posix-rename", old_path, err) && move(old_path, new_path, err);
  }
  // Refuses an existing target, as OpenSSH's server does for files.
  bool Rename(const std::string& old_path, const std::string& new_path, std::string* err) override {
    requests_.push_back("rename " + old_path + " " + new_path);
    if (failed("rename", old_path, err)) return false;
    if (files_.count(new_path) || dirs_.count(new_path)) return setError(err, kFailure);
    return move(old_path, new_path, err);
  }

  std::map<std::string, std::string> files_;
  std::set<std::string> dirs_;
  std::vector<std::string> requests_;
  // Whether HasPosixRename() says yes.
  bool posix_rename_ = true;

 private:
  bool failed(const std::string& op, const std::string& path, std::string* err) {
    auto failure = failures_.find(op + " " + path);
    if (failure == failures_.end()) return false;
    *err = failure->second;
    return true;
  }
  static constexpr char kFailure[] = "sftp: \"Failure\" (SSH_FX_FAILURE)";

  bool move(const std::string& old_path, const std::string& new_path, std::string* err) {
    auto file = files_.find(old_path);
    if (file == files_.end()) return setError(err, "file does not exist");
    files_[new_path] = std::move(file->second);
    files_.erase(old_path);
    return true;
  }
  static bool setError(std::string* err, const std::string& text) {
    *err = text;
    return false;
  }
  bool newHandle(const std::string& path, std::string* handle) {
    *handle = "h" + std::to_string(handles_.size());
    handles_[*handle] = path;
    return true;
  }

  std::map<std::string, std::string> failures_;
  std::map<std::string, std::string> handles_;
};

}  // namespace deploy
