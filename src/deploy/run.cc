#include "deploy/run.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "deploy/answers.h"
#include "deploy/in_flight_for_link.h"
#include "deploy/release_check.h"
#include "deploy/run_deployment.h"
#include "deploy/sftp_remote_files.h"
#include "deploy/sftp_sessions.h"
#include "deploy/stop.h"
#include "msg/screens.h"
#include "sftp/client.h"
#include "ssh/connection.h"
#include "sys/files.h"
#include "sys/paths.h"

namespace deploy {
namespace {

constexpr char kSftpSessionFailed[] = "Failed to open SFTP session\n";
// Set in the environment, "RequestsInFlight" and "Channels" count whatever the link's round trip.
constexpr char kKeepRequestsInFlight[] = "QUORVANELLE_KEEP_REQUESTS_IN_FLIGHT";

void stopWith(const std::optional<Stop>& stop) {
  if (stop) ExitOnEvent(stop->message, stop->error);
}

}  // namespace

std::optional<Stop> loadLocalLog(const std::string& filePath, releaselog::ReleaseLog* localLog) {
  std::string localLogByte, read_err;
  if (!sys::ReadFile(filePath, &localLogByte, &read_err)) {
    return Stop{msg::ErrorLocalLogNotFound(filePath), std::nullopt};
  }
  std::string err;
  if (!localLog->Read(std::move(localLogByte), &err)) {
    if (!read_err.empty()) err += kReadingFailed + read_err;
    return Stop{msg::ErrorJsonSys("Unmarshal(local)", releaselog::kReleaseLogName), err};
  }
  return std::nullopt;
}

void Deploy(const RunSettings& settings) {
  msg::Console& out = msg::ProcessConsole();

  releaselog::ReleaseLog localLog;
  stopWith(loadLocalLog(sys::JoinPath(settings.localReleasePath, releaselog::kReleaseLogPath),
                        &localLog));
  if (settings.checkReleaseLog) stopWith(CheckReleaseAgainstLog(settings.localReleasePath));
  const std::string releaseDir = sys::BaseName(settings.localReleasePath);
  msg::PrintConnect(out, kConfigFileName, releaseDir, sys::DirSizeMB(settings.localReleasePath),
                    settings.host, settings.user, settings.deleteRemoved);
  // Unattended, the screens are those of an operator who answers yes, and nothing is read.
  if (!settings.batchMode) InputSelection();

  std::string err;
  std::unique_ptr<ssh::Connection> conn =
      ssh::Connection::Open({settings.host, settings.port, settings.user, settings.password,
                             settings.privateKeyFile, settings.compression,
                             settings.hostKeyFingerprint},
                            &err);
  if (!conn) ExitOnEvent(msg::ErrorConnection(kConfigFileName), err);
  // What the link needs, where the system measured it: on a fast link more requests only fill
  // the server's buffers, and more sessions only cost their opening. The tests of servers' limits
  // on the loopback interface keep the values set.
  size_t requestsInFlight = static_cast<size_t>(settings.requestsInFlight);
  int channels = settings.channels;
  const auto round_trip = conn->RoundTrip();
  if (round_trip && std::getenv(kKeepRequestsInFlight) == nullptr) {
    requestsInFlight = RequestsInFlightFor(requestsInFlight, *round_trip);
    channels = SessionsFor(channels, *round_trip);
  }
  std::unique_ptr<SftpSessions> sessions = SftpSessions::Open(*conn, channels, &err);
  if (!sessions) ExitOnEvent(kSftpSessionFailed, err);

  // Where requests go together, the log's reads ask for its size too, which spares the read that
  // only the end of the file answers.
  sessions->first().set_size_with_reads(requestsInFlight >= 3);

  Deployment d{sessions->remote(), out, settings.localReleasePath, settings.remoteDir, {}};
  d.requestsInFlight = requestsInFlight;
  d.openFiles = OpenFilesOf(&sessions->first(), static_cast<int>(requestsInFlight))
                     .AcrossSessions(sessions->count());
  d.deleteRemoved = settings.deleteRemoved;
  d.spread = sessions->spread();
  const RunMode mode{settings.batchMode, settings.allowFullUpload, settings.preview};
  const RunEnd end = RunDeployment(d, lib::ProcessInput(), releaseDir, localLog, mode);
  if (end.kind == RunEnd::Kind::kQuit) std::exit(0);
  if (end.kind == RunEnd::Kind::kStop) ExitOnEvent(end.stop.message, end.stop.error, end.status);
  sessions->Close();
  conn->Close();
  EndRun(end.status);
}

}  // namespace deploy
