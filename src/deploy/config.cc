#include "deploy/config.h"

#include "deploy/stop.h"
#include "msg/screens.h"
#include "sys/executable_path.h"
#include "sys/files.h"
#include "sys/paths.h"

namespace deploy {
namespace {

// The most SFTP requests a run keeps outstanding: far beyond what a link needs (64 keep a 20 ms
// internet link busy), and it holds the writes waiting for their answers to 32 MiB.
constexpr int64_t kMaxRequestsInFlight = 1024;

// The most SFTP sessions a run opens on its connection: each holds its own requests in flight and
// its own open files on the server, and servers limit the sessions of one connection (OpenSSH
// takes 10 by default).
constexpr int64_t kMaxChannels = 16;

// Only a path that does not exist fails; a plain file, or a status that cannot be read for
// another reason, passes, and the missing release log is reported later.
bool pathIsMissing(const std::string& path) {
  return sys::StatPath(path) == sys::PathStatus::kMissing;
}

}  // namespace

std::optional<Stop> CheckConfig(const SFTPConfig& config, RunSettings* settings) {
  if (config.LocalReleasePath.empty()) {
    return Stop{msg::ErrorEmptyValue(kConfigFileName, "LocalReleasePath"), std::nullopt};
  }
  if (pathIsMissing(config.LocalReleasePath)) {
    return Stop{msg::ErrorReleaseNotFound(config.LocalReleasePath, kConfigFileName), std::nullopt};
  }
  settings->localReleasePath = config.LocalReleasePath;
  if (config.Host.empty()) return Stop{msg::ErrorEmptyValue(kConfigFileName, "Host"), std::nullopt};
  settings->host = config.Host;
  if (config.Port < 1) return Stop{msg::ErrorPortValue(kConfigFileName), std::nullopt};
  settings->port = config.Port;
  if (config.User.empty()) return Stop{msg::ErrorEmptyValue(kConfigFileName, "User"), std::nullopt};
  settings->user = config.User;
  // With a key, the password is the key's passphrase, and a key may have none.
  if (config.Password.empty() && config.PrivateKeyFile.empty()) {
    return Stop{msg::ErrorEmptyValue(kConfigFileName, "Password"), std::nullopt};
  }
  settings->password = config.Password;
  settings->privateKeyFile = config.PrivateKeyFile;
  if (!config.RemotetDirectoryName.empty()) settings->remoteDir = config.RemotetDirectoryName + "/";
  if (config.RequestsInFlight < 1 || config.RequestsInFlight > kMaxRequestsInFlight) {
    return Stop{msg::ErrorRequestsInFlightValue(kConfigFileName), std::nullopt};
  }
  settings->requestsInFlight = static_cast<int>(config.RequestsInFlight);
  if (config.Channels < 1 || config.Channels > kMaxChannels) {
    return Stop{msg::ErrorChannelsValue(kConfigFileName), std::nullopt};
  }
  settings->channels = static_cast<int>(config.Channels);
  settings->deleteRemoved = config.DeleteRemoved;
  settings->compression = config.Compression;
  return std::nullopt;
}

std::optional<Stop> LoadConfig(const std::string& wd, RunSettings* settings) {
  const std::string path = sys::JoinPath(wd, kConfigFileName);
  SFTPConfig config;
  std::string content, read_err;
  if (!sys::ReadFile(path, &content, &read_err)) {
    config.Port = settings->port;
    std::string err;
    if (!sys::WritePrivateFile(path, ConfigTemplateText(config), &err)) {
      return Stop{msg::ErrorJsonSys("WriteFile(sys)", path), err};
    }
    return Stop{msg::ConfigCreated(kConfigFileName), std::nullopt};
  }
  std::string err;
  if (!ParseConfig(content, &config, &err)) {
    // An unreadable file parses as empty: the error line says why, not only that.
    if (!read_err.empty()) err += kReadingFailed + read_err;
    return Stop{msg::ErrorJsonFormat(kConfigFileName), err};
  }
  return CheckConfig(config, settings);
}

void config(RunSettings* settings) {
  std::string exe, err;
  if (!sys::ExecutablePath(&exe, &err)) {
    ExitOnEvent("Error: failed to get the program working path\n", err);
  }
  settings->wd = sys::DirectoryOf(exe);
  if (std::optional<Stop> stop = LoadConfig(settings->wd, settings)) {
    ExitOnEvent(stop->message, stop->error);
  }
}

}  // namespace deploy
