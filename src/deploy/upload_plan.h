// What an upload sends and in which order: the steps, decided before anything is sent, in the order
// the screen reports them (every directory to make before every file to send), and the rules of
// what may be sent together (UploadOrder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deploy/plan.h"
#include "releaselog/release_log.h"

namespace deploy {

// The steps of one upload, each a local log entry: a directory entry is a directory to make, a
// file entry a file to send with the entry's digest. It views the log, which must outlive it, and
// costs four bytes and a bit a step.
class UploadPlan {
 public:
  explicit UploadPlan(const std::vector<releaselog::LogRelease>& log) : log_(log) {}

  // Appends the step of log entry `entry`. Every directory step must come before every file step.
  // `replaces` marks a file that the server's log lists as a file: the site serves it while the
  // run replaces it.
  void Add(uint32_t entry, bool replaces = false);

  size_t size() const { return steps_.size(); }
  const releaselog::LogRelease& operator[](size_t step) const { return log_[steps_[step]]; }
  bool IsDirectory(size_t step) const { return (*this)[step].MD5f.empty(); }
  bool Replaces(size_t step) const { return replaces_[step]; }
  bool ReplacesAny() const { return any_replaced_; }
  // The directory steps: 0 to directories() - 1.
  size_t directories() const { return directories_; }

 private:
  const std::vector<releaselog::LogRelease>& log_;
  std::vector<uint32_t> steps_;
  std::vector<bool> replaces_;
  size_t directories_ = 0;
  bool any_replaced_ = false;
};

// True when the path `a` is `b` or a directory above it: two directory requests that may not be
// outstanding together.
bool SameOrAncestor(std::string_view a, std::string_view b);

// The order of an upload:
// - directories first: no file goes before every directory has ended;
// - a directory goes in log order, several at once: right behind a directory above it that is
//   under way (a server carries out a session's requests in order; MakeDirectoryJob sends a child
//   again that was refused before its parent's answer), but never together with one that is the
//   same or below it, nor before one that comes before it and is related, so that a log that lists
//   a child before its parent fails as it does one request at a time;
// - files in plan order, no two of the same path under way at once (one handle per path), and none
//   more than kMaxJobsAhead past the first file not yet ended.
class UploadOrder : public Plan {
 public:
  // How far past the first directory not yet given the next ones are looked at. A log lists a
  // directory before what it holds, so the first one waiting mostly waits for its parent; the ones
  // after it, in other branches, need not. Each look compares paths, so it stays short.
  static constexpr size_t kLookahead = 32;
  // The files that end before the first one not yet ended wait for it in the reporter, so this
  // bounds their number, whatever the size of the release; a large file at the front keeps the
  // window busy with its own writes meanwhile.
  static constexpr size_t kMaxJobsAhead = 1024;

  // `plan` must outlive this.
  explicit UploadOrder(const UploadPlan& plan) : plan_(plan) {}

  std::optional<size_t> FindWork() override;
  void StepFinished(size_t step) override;
  bool Done() const override;
  // Every directory has ended: what the files need on the server is there.
  bool DirectoriesEnded() const { return next_file_ != SIZE_MAX; }
  // A directory above directory step `step` is under way.
  bool AncestorUnderWay(size_t step) const;

 private:
  std::optional<size_t> findDirectory();
  std::optional<size_t> findFile();

  const UploadPlan& plan_;
  size_t next_dir_ = 0;                      // the first directory step not yet looked at
  std::deque<size_t> waiting_dirs_;           // looked at, not yet given, in log order
  std::set<size_t> dirs_under_way_;
  size_t next_file_ = SIZE_MAX;               // set once the directories have ended
  std::set<size_t> files_under_way_;
  std::unordered_map<std::string_view, size_t> paths_under_way_;  // file path -> its step
};

// An upload's order with one more step, number plan.size(): the copy of the release log, which
// goes once the directories have ended (its folder among them) and the files leave room, so that
// it travels with them instead of after them.
class UploadThenLogCopy : public Plan {
 public:
  explicit UploadThenLogCopy(const UploadPlan& plan) : files_(plan), copy_step_(plan.size()) {}
  const UploadOrder& files() const { return files_; }

  std::optional<size_t> FindWork() override;
  void StepFinished(size_t step) override;
  bool Done() const override { return copy_ended_ && files_.Done(); }

 private:
  UploadOrder files_;
  size_t copy_step_;
  bool copy_given_ = false;
  bool copy_ended_ = false;
};

}  // namespace deploy
