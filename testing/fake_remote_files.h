// An in-memory remote host for tests: keeps the files written, records every request in order
// as a line of text, and fails the requests it is told to fail, or all of them from a broken
// connection on. Its queued form answers in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "deploy/remote_files.h"
#include "sftp/protocol.h"

namespace deploy {

class FakeRemoteFiles : public RemoteFiles {
 public:
  // Makes the request `op` ("open", "read", "create", "overwrite", "write", "close", "mkdir",
  // "rmtree", "stat", "lstat", "remove", "rmdir", "rename", "posix-rename") on `path` fail with
  // `error`. For "write" and "close" the path is the file's path, for the renames the old path.
  void Fail(const std::string& op, const std::string& path, sftp::Error error) {
    failures_[op + " " + path] = std::move(error);
  }
  // As above, with a refusal of status SSH_FX_FAILURE shown as `text`.
  void Fail(const std::string& op, const std::string& path, const std::string& text) {
    Fail(op, path, sftp::Error::Refused(sftp::kFxFailure, text));
  }

  bool OpenRead(const std::string& path, std::string* handle, sftp::Error* err) override {
    record("open " + path);
    if (failed("open", path, err)) return false;
    auto file = files_.find(path);
    if (file == files_.end()) return setError(err, sftp::kFxNoSuchFile);
    return newHandle(path, handle);
  }
  bool ReadAll(const std::string& handle, uint64_t max_bytes, std::string* content,
               sftp::Error* err) override {
    const std::string& path = handles_.at(handle);
    record("read " + path);
    if (lost(err)) {
      content->clear();
      return false;
    }
    *content = files_[path].substr(0, max_bytes);
    if (failed("read", path, err)) return false;
    if (files_[path].size() <= max_bytes) return true;
    *err = sftp::Error::TooLarge(max_bytes);
    return false;
  }
  bool Create(const std::string& path, std::string* handle, sftp::Error* err) override {
    record("create " + path);
    if (failed("create", path, err)) return false;
    files_[path].clear();
    return newHandle(path, handle);
  }
  bool Overwrite(const std::string& path, std::string* handle, sftp::Error* err) override {
    record("overwrite " + path);
    if (failed("overwrite", path, err)) return false;
    files_[path];
    return newHandle(path, handle);
  }
  bool Write(const std::string& handle, uint64_t offset, std::string_view data,
             const std::function<void()>& while_waiting, sftp::Error* err) override {
    const std::string path = handles_.at(handle);
    record("write " + path + " " + std::to_string(offset) + " " + std::to_string(data.size()));
    if (while_waiting) while_waiting();
    if (failed("write", path, err)) return false;
    std::string& content = files_[path];
    if (content.size() < offset + data.size()) content.resize(offset + data.size());
    content.replace(offset, data.size(), data);
    return true;
  }
  bool Close(const std::string& handle, sftp::Error* err) override {
    const std::string& path = handles_.at(handle);
    record("close " + path);
    return !failed("close", path, err);
  }
  bool Mkdir(const std::string& path, sftp::Error* err) override {
    record("mkdir " + path);
    if (failed("mkdir", path, err)) return false;
    if (dirs_.count(path) || files_.count(path)) return setError(err, sftp::kFxFailure);
    dirs_.insert(path);
    return true;
  }
  bool RemoveTree(const std::string& path, sftp::Error* err) override {
    record("rmtree " + path);
    if (failed("rmtree", path, err)) return false;
    for (auto it = files_.begin(); it != files_.end();) {
      it = it->first.rfind(path + "/", 0) == 0 ? files_.erase(it) : std::next(it);
    }
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      it = *it == path || it->rfind(path + "/", 0) == 0 ? dirs_.erase(it) : std::next(it);
    }
    return true;
  }
  bool Stat(const std::string& path, bool* is_directory, sftp::Error* err) override {
    record("stat " + path);
    if (failed("stat", path, err)) return false;
    if (!dirs_.count(path) && !files_.count(path)) return setError(err, sftp::kFxNoSuchFile);
    *is_directory = dirs_.count(path) > 0;
    return true;
  }
  // A link is neither a directory nor a file here; LSTAT reports it, and only REMOVE touches it.
  bool Lstat(const std::string& path, bool* is_directory, sftp::Error* err) override {
    record("lstat " + path);
    if (failed("lstat", path, err)) return false;
    if (!dirs_.count(path) && !files_.count(path) && !links_.count(path)) {
      return setError(err, sftp::kFxNoSuchFile);
    }
    *is_directory = dirs_.count(path) > 0;
    return true;
  }
  bool Rmdir(const std::string& path, sftp::Error* err) override {
    record("rmdir " + path);
    if (failed("rmdir", path, err)) return false;
    if (!dirs_.count(path)) return setError(err, sftp::kFxNoSuchFile);
    auto below = [&](const std::string& p) { return p.rfind(path + "/", 0) == 0; };
    if (std::any_of(files_.begin(), files_.end(), [&](const auto& f) { return below(f.first); }) ||
        std::any_of(dirs_.begin(), dirs_.end(), below)) {
      return setError(err, sftp::kFxFailure);
    }
    dirs_.erase(path);
    return true;
  }
  bool Remove(const std::string& path, sftp::Error* err) override {
    record("remove " + path);
    if (failed("remove", path, err)) return false;
    if (!files_.erase(path) && !links_.erase(path)) return setError(err, sftp::kFxNoSuchFile);
    return true;
  }
  bool HasPosixRename() const override { return posix_rename_; }
  bool PosixRename(const std::string& old_path, const std::string& new_path,
                   sftp::Error* err) override {
    record("posix-rename " + old_path + " " + new_path);
    return !failed("posix-rename", old_path, err) && move(old_path, new_path, err);
  }
  // Refuses an existing target, as OpenSSH's server does for files.
  bool Rename(const std::string& old_path, const std::string& new_path, sftp::Error* err) override {
    record("rename " + old_path + " " + new_path);
    if (failed("rename", old_path, err)) return false;
    if (files_.count(new_path) || dirs_.count(new_path)) return setError(err, sftp::kFxFailure);
    return move(old_path, new_path, err);
  }

  // The queued form, in order: each request is carried out as it is queued, as the waiting form
  // carries it out (and recorded the same way), and answered in the order it came.
  void QueueOpen(const std::string& path, RemoteOpen how, uint64_t tag) override {
    QueuedAnswer& a = answer(tag);
    if (how == RemoteOpen::kCreate) {
      Create(path, &a.handle, &a.error);
    } else {
      Overwrite(path, &a.handle, &a.error);
    }
  }
  void QueueCreateWithPermissions(const std::string& path, uint32_t, uint64_t tag) override {
    QueuedAnswer& a = answer(tag);
    Create(path, &a.handle, &a.error);
  }
  void QueueWrite(const std::string& handle, uint64_t offset, std::string_view data,
                  uint64_t tag) override {
    Write(handle, offset, data, nullptr, &answer(tag).error);
  }
  void QueueClose(const std::string& handle, uint64_t tag) override {
    Close(handle, &answer(tag).error);
  }
  void QueueMkdir(const std::string& path, uint64_t tag) override {
    Mkdir(path, &answer(tag).error);
  }
  void QueueStat(const std::string& path, uint64_t tag) override {
    QueuedAnswer& a = answer(tag);
    Stat(path, &a.is_directory, &a.error);
  }
  void QueueLstat(const std::string& path, uint64_t tag) override {
    QueuedAnswer& a = answer(tag);
    if (Lstat(path, &a.is_directory, &a.error)) a.is_regular_file = files_.count(path) > 0;
  }
  void QueueRemove(const std::string& path, uint64_t tag) override {
    Remove(path, &answer(tag).error);
  }
  void QueueRmdir(const std::string& path, uint64_t tag) override {
    Rmdir(path, &answer(tag).error);
  }
  void QueuePosixRename(const std::string& old_path, const std::string& new_path,
                        uint64_t tag) override {
    PosixRename(old_path, new_path, &answer(tag).error);
  }
  void QueueOpenRead(const std::string& path, uint64_t tag) override {
    QueuedAnswer& a = answer(tag);
    OpenRead(path, &a.handle, &a.error);
  }
  void QueueRename(const std::string& old_path, const std::string& new_path,
                   uint64_t tag) override {
    Rename(old_path, new_path, &answer(tag).error);
  }
  void Flush() override {}
  bool NextCompletion(QueuedAnswer* done) override {
    if (answers_.empty()) return false;
    *done = std::move(answers_.front());
    answers_.pop_front();
    return true;
  }
  size_t outstanding() const override { return answers_.size(); }
  size_t SendRoom() const override { return SIZE_MAX; }

  std::map<std::string, std::string> files_;
  std::set<std::string> dirs_;
  std::set<std::string> links_;
  std::vector<std::string> requests_;
  // Called with each request's line once it is recorded and before it is carried out: a test's
  // way to change the host or the local files while a run goes on.
  std::function<void(const std::string& request)> on_request_;
  // Whether HasPosixRename() says yes.
  bool posix_rename_ = true;
  // The connection breaks after this many requests, as sftp::FakeServer::EndStreamAfter does:
  // every request from then on (each is still recorded) fails with sftp::Error::ConnectionLost()
  // and changes nothing, a read receiving no bytes.
  size_t break_after_ = SIZE_MAX;

 private:
  void record(std::string request) {
    requests_.push_back(std::move(request));
    if (on_request_) on_request_(requests_.back());
  }
  bool lost(sftp::Error* err) const {
    if (requests_.size() <= break_after_) return false;
    *err = sftp::Error::ConnectionLost();
    return true;
  }
  bool failed(const std::string& op, const std::string& path, sftp::Error* err) {
    if (lost(err)) return true;
    auto failure = failures_.find(op + " " + path);
    if (failure == failures_.end()) return false;
    *err = failure->second;
    return true;
  }

  bool move(const std::string& old_path, const std::string& new_path, sftp::Error* err) {
    auto file = files_.find(old_path);
    if (file == files_.end()) return setError(err, sftp::kFxNoSuchFile);
    files_[new_path] = std::move(file->second);
    files_.erase(old_path);
    return true;
  }
  // Refuses with `code`, shown as the client shows it from OpenSSH's server.
  static bool setError(sftp::Error* err, uint32_t code) {
    *err = sftp::Error::Refused(code, code == sftp::kFxNoSuchFile
                                          ? "file does not exist"
                                          : "sftp: \"Failure\" (SSH_FX_FAILURE)");
    return false;
  }
  bool newHandle(const std::string& path, std::string* handle) {
    // Appended, not "h" + a temporary: GCC 12 at -O3 takes that for an overlapping copy.
    *handle = "h";
    *handle += std::to_string(handles_.size());
    handles_[*handle] = path;
    return true;
  }

  QueuedAnswer& answer(uint64_t tag) {
    answers_.emplace_back();
    answers_.back().tag = tag;
    return answers_.back();
  }

  std::map<std::string, sftp::Error> failures_;
  std::map<std::string, std::string> handles_;
  std::deque<QueuedAnswer> answers_;
};

}  // namespace deploy
