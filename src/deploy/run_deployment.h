// The part of a run that talks to the server: from the remote release log to the list of
// failures, over the remote files, the console and the operator's input, so that it runs as well
// against an in-memory host as against a real one.
#pragma once

#include <string>
#include <string_view>

#include "deploy/deployment.h"
#include "deploy/settings.h"
#include "deploy/stop.h"
#include "lib/input.h"
#include "releaselog/release_log.h"

namespace deploy {

// How a run ended. The caller ends the process: kDone after the wait for Enter, kQuit at once
// (the goodbye screen is shown), kStop with the stop screen of `stop`; an unattended run with
// `status`.
struct RunEnd {
  enum class Kind { kDone, kQuit, kStop };
  Kind kind = Kind::kDone;
  Stop stop;
  ExitStatus status = ExitStatus::kDone;
};

// What the run does beyond the Deployment's settings. Unattended ("BatchMode"), it reads no
// answer and goes on as an operator who answers yes would, but into a full upload only with
// allowFullUpload; else it stops before changing anything. With preview, it shows what the
// synchronisation or the full upload would do (PrintPreview) and changes nothing.
struct RunMode {
  bool unattended = false;
  bool allowFullUpload = false;
  bool preview = false;
};

// Compares the remote release log under d.remoteDir with the local one; then stops as up to date,
// synchronises, or (no remote log that opens, or a damaged one) asks on `input` and uploads
// everything; lists the failures and shows the end screen. `releaseDir` names the release on the
// up-to-date screen. The log sent is `localLog`'s bytes, which must outlive the call; d's
// localLogByte and logPartPath are set from them.
RunEnd RunDeployment(Deployment& d, lib::BufferedInput& input, std::string_view releaseDir,
                     const releaselog::ReleaseLog& localLog, const RunMode& mode = {});

}  // namespace deploy
