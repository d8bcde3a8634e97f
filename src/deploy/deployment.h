// What the upload operations of one run share: the remote side, the console, the two roots of
// the paths, the failure list that collects what went wrong, in order, and how many requests go
// on the wire together.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "deploy/open_files.h"
#include "deploy/local_files.h"
#include "deploy/remote_files.h"
#include "deploy/step_report.h"
#include "msg/console.h"
#include "msg/progress.h"
#include "releaselog/release_log.h"

namespace deploy {

inline void SleepMilliseconds(int64_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

struct Deployment {
  RemoteFiles& remote;
  msg::Console& out;
  std::string localReleasePath;
  std::string remoteDir;  // "" or ending in "/"
  // Two-line failure texts, only ever appended to.
  std::vector<std::string> errorList;
  // How many of them are final refusals (StepEnd::final_refusal), which the release log is sent
  // despite.
  size_t finalRefusals = 0;
  // Times the progress line of a long upload, which only a terminal console shows.
  msg::Clock clock = msg::SteadyMilliseconds;
  // Waits while another run moves its log in (log_move_turn.h).
  std::function<void(int64_t milliseconds)> pause = SleepMilliseconds;
  // The remote log as the run read it before a synchronisation, or none (a full upload, which
  // removes it). The new log replaces the remote one only while the server still holds this.
  std::optional<std::string_view> remoteLogAtStart = std::nullopt;
  // The local release log as the run read and compared it: the bytes that are sent as the log,
  // whatever the file on disk holds by then.
  std::string_view localLogByte = {};
  // Where the log is sent before it is moved into place, relative to the remote prefix:
  // ReleaseLogPartPath(localLogByte) (release_log_upload.h).
  std::string logPartPath = {};
  // How the log's copy ended when it went with the upload's files (requests in flight, RunUpload);
  // none when UploadReleaseLog still has to send it.
  std::optional<StepEnd> logCopyEnd = std::nullopt;
  // A synchronisation with requests in flight removes the folder of staged copies (staging.h)
  // once its files are sent: UploadReleaseLog does, in the round trip of the log's turn.
  bool stagingToRemove = false;
  // With requests in flight, the LSTATs of the old "archive" and "asset" trees sent with the
  // first look for the log: a tree absent then is not looked for again by a full upload.
  std::optional<QueuedAnswer> archiveLook = std::nullopt;
  std::optional<QueuedAnswer> assetLook = std::nullopt;
  // Whether a synchronisation removes what the server's log lists and the new one does not.
  bool deleteRemoved = false;
  // Where the release's files are read from; not owned.
  LocalFiles* localFiles = &DiskFiles();
  // How many requests the upload keeps on the wire ("RequestsInFlight"); 1 waits for each answer.
  size_t requestsInFlight = 1;
  // How many files it keeps open at once, as the run learns it.
  OpenFiles openFiles = OpenFiles::ForAnnounced(0);
  // The handle of the server's log as the run first read it, held open until the end; empty when
  // it was not opened, or once the log's move closed it (UploadReleaseLog, with requests in flight).
  std::string remoteLogHandle = "";
  // With several SFTP sessions ("Channels"), the queue that spreads the upload's files over them
  // (ChannelSpread), the first of them being `remote`; null with one. Not owned.
  RequestQueue* spread = nullptr;
};

}  // namespace deploy
