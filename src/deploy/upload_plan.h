// What a run sends, decided before anything is sent: the steps of an upload in the order the
// screen reports them, every directory to make before every file to send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
  void Add(uint32_t entry, bool replaces = false) {
    steps_.push_back(entry);
    replaces_.push_back(replaces);
    any_replaced_ = any_replaced_ || replaces;
  }

  size_t size() const { return steps_.size(); }
  const releaselog::LogRelease& operator[](size_t step) const { return log_[steps_[step]]; }
  bool IsDirectory(size_t step) const { return (*this)[step].MD5f.empty(); }
  bool Replaces(size_t step) const { return replaces_[step]; }
  bool ReplacesAny() const { return any_replaced_; }

 private:
  const std::vector<releaselog::LogRelease>& log_;
  std::vector<uint32_t> steps_;
  std::vector<bool> replaces_;
  bool any_replaced_ = false;
};

}  // namespace deploy
