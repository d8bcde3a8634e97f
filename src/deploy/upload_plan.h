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
// costs four bytes a step.
class UploadPlan {
 public:
  explicit UploadPlan(const std::vector<releaselog::LogRelease>& log) : log_(log) {}

  // Appends the step of log entry `entry`. Every directory step must come before every file step.
  void Add(uint32_t entry) { steps_.push_back(entry); }

  size_t size() const { return steps_.size(); }
  const releaselog::LogRelease& operator[](size_t step) const { return log_[steps_[step]]; }
  bool IsDirectory(size_t step) const { return (*this)[step].MD5f.empty(); }

 private:
  const std::vector<releaselog::LogRelease>& log_;
  std::vector<uint32_t> steps_;
};

}  // namespace deploy
