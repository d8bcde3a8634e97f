// How many files a run keeps open at once on the server, as it learns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace deploy {

// A server that announces how many handles it holds (limits@openssh.com: OpenSSH's follows its
// limit on descriptors) gets that many less kFixedHandles, at most kMaxOpenFiles; any other
// kUnannouncedOpenFiles. An OPEN refused while files are open lowers the bound (Refused).
class OpenFiles {
 public:
  // Every open file holds a handle on the server. A small file takes an OPEN, then a WRITE and a
  // CLOSE, one round trip each: on a link of 80 ms a release of small files needs a couple of
  // hundred files under way to keep the line busy.
  static constexpr size_t kMaxOpenFiles = 256;
  // Green End's server holds 128 handles in all and ends its process past that; ProFTPD and
  // rclone announce nothing either. 100 leaves room for the run's own handles and any other.
  static constexpr size_t kUnannouncedOpenFiles = 100;
  // The run's handles besides the files: the server's release log, held open through a
  // synchronisation; the maintenance page; the log's copy; and one to spare.
  static constexpr size_t kFixedHandles = 4;

  // `announced` is the server's max-open-handles, 0 when it announced none.
  static OpenFiles ForAnnounced(uint64_t announced) {
    if (announced == 0) return OpenFiles(kUnannouncedOpenFiles);
    if (announced <= kFixedHandles + 1) return OpenFiles(1);
    return OpenFiles(
        static_cast<size_t>(std::min<uint64_t>(announced - kFixedHandles, kMaxOpenFiles)));
  }

  size_t bound() const { return bound_; }
  // The bound of a run whose files are spread over `sessions` sessions: each session is a server
  // process with handles of its own (OpenSSH, Green End and Dropbear start one per session), and
  // ChannelSpread opens each file on the session holding the fewest, so none holds more than
  // bound(). A server whose sessions share one limit meets it and lowers the bound (Refused).
  OpenFiles AcrossSessions(size_t sessions) const { return OpenFiles(bound_ * sessions); }
  // An OPEN was refused while `held` other files of the run were open: the server holds no more.
  void Refused(size_t held) { bound_ = std::clamp<size_t>(held, 1, bound_); }

 private:
  explicit OpenFiles(size_t bound) : bound_(bound) {}
  size_t bound_;
};

}  // namespace deploy
