// The remote directory that receives the release ("RemotetDirectoryName"): a run that finds no
// release log there first makes sure the directory itself exists, so that a misspelt name stops
// the run before anything is asked or changed.
#pragma once

#include <optional>

#include "deploy/deployment.h"
#include "deploy/request_queue.h"
#include "deploy/settings.h"

namespace deploy {

// The stop that names d.remoteDir (without its final "/") when `look`, the answer to a STAT of it,
// says it does not exist ("no such file") or is no directory; nothing for any other answer, which
// says nothing about the name.
std::optional<Stop> MissingRemoteDirStop(const Deployment& d, const QueuedAnswer& look);

// Looks at d.remoteDir with one STAT and returns MissingRemoteDirStop. An empty remote directory
// (the login's own) is not looked at.
std::optional<Stop> LookForMissingRemoteDir(Deployment& d);

// d.remoteDir without its final "/": the name as the configuration gives it.
std::string RemoteDirName(const Deployment& d);

}  // namespace deploy
