/*
 * Judges whether the remote directory exists from the answer to a STAT, kept apart from sending it
 * so that an answer obtained elsewhere can be judged alike.
 */
#include "deploy/remote_dir.h"

#include "msg/screens.h"

namespace deploy {

std::string RemoteDirName(const Deployment& d) {
  // Cuts the last character unchecked, so a non-empty remoteDir must end in "/": "www/" gives
  // "www".
  return d.remoteDir.empty() ? "" : d.remoteDir.substr(0, d.remoteDir.size() - 1);
}

std::optional<Stop> MissingRemoteDirStop(const Deployment& d, const QueuedAnswer& look) {
  std::string why;
  if (!look.error.ok()) {
    // A lost connection, for example, ends here without a stop.
    if (!look.error.IsNotFound()) return std::nullopt;
    why = look.error.text();
  } else if (look.is_directory) {
    return std::nullopt;
  } else {
    why = "not a directory";
  }
  const std::string dir = RemoteDirName(d);
  return Stop{msg::ErrorRemoteDirNotFound(dir, kConfigFileName), dir + ": " + why};
}

std::optional<Stop> LookForMissingRemoteDir(Deployment& d) {
  if (d.remoteDir.empty()) return std::nullopt;
  QueuedAnswer look;
  d.remote.Stat(RemoteDirName(d), &look.is_directory, &look.error);
  return MissingRemoteDirStop(d, look);
}

}  // namespace deploy
