// Two runs deploying to one server at once must not both look at the remote log and then move
// their own over it: a run whose look fell between the other's look and move would leave a log
// claiming files that the other one wrote. So the log about to be moved in waits under one name,
// kNextLogPath, taken with a plain RENAME, which servers refuse over an existing file; the move
// of that name over the log frees it. A run that finds it taken waits for that move.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deploy/deployment.h"
#include "sftp/error.h"

namespace deploy {

// Relative to the remote prefix, beside the log.
inline constexpr char kNextLogPath[] = "archive/logrelease.json.next";

// How long the name may hold another release's log before the run stops waiting: a run holds it
// for a look at the log and one move, seconds on the slowest link; a longer hold is a cut run's.
inline constexpr int64_t kNextLogStaleMs = 20'000;
inline constexpr int64_t kNextLogPollMs = 200;

enum class MoveTurn {
  // The run's copy of its log is now at the next name.
  kTaken,
  // The next name already held exactly this log (another run of the release, or one cut after
  // taking it); the run's own copy is removed and the one there is moved in.
  kShared,
  // The server refuses the RENAME and the next name is absent: it cannot take turns, and the run
  // moves its copy as it stands.
  kUnguarded,
  // The copy is gone: another run of the release took it, or removed the folder.
  kCopyGone,
  // Another release's log held the name for kNextLogStaleMs.
  kStale,
  // The session broke or a look was refused; *err says why.
  kFailed,
};

// Moves the copy at `copy_path` to `next_path` once no other run holds that name, pausing with
// d.pause between looks and timing with d.clock.
MoveTurn TakeMoveTurn(Deployment& d, const std::string& copy_path, const std::string& next_path,
                      sftp::Error* err);

// Whether the remote file at `path` holds exactly `expected` (any file at all when `expected` is
// none, which is then not read): kRefused when it cannot be opened, kFailed (with *err) when the
// session cannot tell.
enum class RemoteMatch { kSame, kDifferent, kRefused, kFailed };
RemoteMatch CompareRemoteFile(Deployment& d, const std::string& path,
                              std::optional<std::string_view> expected, sftp::Error* err);
// The same for a file open for reading as `handle`, which stays open: kSame, kDifferent or
// kFailed.
RemoteMatch CompareOpenFile(Deployment& d, const std::string& handle,
                            std::optional<std::string_view> expected, sftp::Error* err);

}  // namespace deploy
