// The job that sends one file: what one request at a time sends for it (an OPEN, the writes at
// increasing offsets, one CLOSE), with several writes on the wire where there is room, and ending
// with the failure one request at a time would have met first. With more than one request in
// flight, two things differ, and only in how the server is asked:
// - The files open at once stay within what the server holds (Engine::HandleFree). An OPEN refused
//   with a general failure while other files of the run are open is taken for a limit met
//   unannounced: the bound drops to the files open then, and the file is opened again once files
//   have closed. Only an OPEN refused with none of them open is the file's failure.
// - A file that replaces one the site serves is written under StagedPath and moved over it once it
//   is complete and its digest checked, where the move changes nothing but its content (a regular
//   file of the login's, which its owner may write, on a server that tells owners); else it is
//   written in place, one such file at a time, so that at most one live page is empty at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "deploy/job.h"
#include "deploy/request_queue.h"

namespace deploy {

// What a send job sends.
struct FileToSend {
  std::string path;  // the log path, named in failures and on the screen
  std::string remote_path;
  RemoteOpen how = RemoteOpen::kCreate;
  // The entry's digest: when it is 32 hexadecimal digits, the bytes sent must have it.
  std::string_view md5f;
  // The bytes come from the release's file of `path` unless `from_bytes`.
  bool from_bytes = false;
  std::string_view bytes;
  // The server's log lists the path as a file: the site serves it while it is replaced.
  bool replaces_live = false;
  // What an LSTAT of the live file sent ahead found (PrepareStaging); without it the job looks.
  std::optional<QueuedAnswer> looked = std::nullopt;
};

// `staging`, when given, is StagingDir's owner (PrepareStaging): files that replace live ones may
// then be moved into place. It must outlive the job.
std::unique_ptr<Job> SendJob(size_t step, FileToSend file, const std::optional<FileOwner>& staging);

}  // namespace deploy
