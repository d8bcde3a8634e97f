#include "deploy/config.h"

#include "deploy/stop.h"
#include "lib/ascii.h"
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

constexpr std::string_view kSha256Prefix = "SHA256:";
// A SHA256 digest in base64 without its padding: 32 bytes take 43 characters.
constexpr size_t kSha256Base64Length = 43;

bool isBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// `text` as ssh-keygen -l prints a SHA256 fingerprint ("SHA256:" and 43 characters of base64),
// or with the one "=" of padding other tools add, into *fingerprint without it; false for
// anything else.
bool readSha256Fingerprint(std::string_view text, std::string* fingerprint) {
  if (text.substr(0, kSha256Prefix.size()) != kSha256Prefix) return false;
  std::string_view digest = text.substr(kSha256Prefix.size());
  if (digest.size() == kSha256Base64Length + 1 && digest.back() == '=') digest.remove_suffix(1);
  if (digest.size() != kSha256Base64Length) return false;
  for (char c : digest) {
    if (!isBase64Character(c)) return false;
  }
  *fingerprint = std::string(kSha256Prefix).append(digest);
  return true;
}

// Takes over the password, or the key's passphrase: the value of "Password", or of the variable
// "PasswordFromEnvironment" names.
std::optional<Stop> takePassword(const SFTPConfig& config, const ConfigContext& context,
                                 RunSettings* settings) {
  if (!config.PasswordFromEnvironment.empty()) {
    if (!config.Password.empty()) return Stop{msg::ErrorPasswordTwice(kConfigFileName), std::nullopt};
    std::optional<std::string> value = context.environment(config.PasswordFromEnvironment);
    if (!value || value->empty()) {
      return Stop{msg::ErrorPasswordVariable(kConfigFileName, config.PasswordFromEnvironment),
                  std::nullopt};
    }
    settings->password = std::move(*value);
    return std::nullopt;
  }
  // With a key, the password is the key's passphrase, and a key may have none.
  if (config.Password.empty() && config.PrivateKeyFile.empty()) {
    return Stop{msg::ErrorEmptyValue(kConfigFileName, "Password"), std::nullopt};
  }
  settings->password = config.Password;
  return std::nullopt;
}

}  // namespace

std::optional<Stop> CheckConfig(const SFTPConfig& config, RunSettings* settings,
                                const ConfigContext& context) {
  settings->batchMode = config.BatchMode;
  // Unattended, a misspelt key would go unnoticed: "DeleteRemovd" would deploy without removals.
  if (config.BatchMode && !context.unknownKeys.empty()) {
    const std::string& key = context.unknownKeys.front();
    return Stop{msg::ErrorUnknownKey(kConfigFileName, key, NearestConfigKey(key)), std::nullopt};
  }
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
  if (std::optional<Stop> stop = takePassword(config, context, settings)) return stop;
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
  if (!config.HostKeyFingerprint.empty() &&
      !readSha256Fingerprint(config.HostKeyFingerprint, &settings->hostKeyFingerprint)) {
    return Stop{msg::ErrorHostKeyFingerprintValue(kConfigFileName),
                "expected \"SHA256:\" and 43 characters of base64, found \"" +
                    config.HostKeyFingerprint + "\""};
  }
  settings->deleteRemoved = config.DeleteRemoved;
  settings->compression = config.Compression;
  settings->allowFullUpload = config.AllowFullUpload;
  settings->preview = config.Preview;
  settings->checkReleaseLog = config.CheckReleaseLog;
  return std::nullopt;
}

bool AsksForBatchMode(std::string_view text) {
  constexpr std::string_view kKey = "\"batchmode\"";
  auto skipBlanks = [&text](size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                                text[at] == '\n')) {
      ++at;
    }
    return at;
  };
  for (size_t at = 0; at + kKey.size() <= text.size(); ++at) {
    if (!lib::EqualsIgnoringAsciiCase(text.substr(at, kKey.size()), kKey)) continue;
    size_t next = skipBlanks(at + kKey.size());
    if (next >= text.size() || text[next] != ':') continue;
    next = skipBlanks(next + 1);
    if (text.substr(next, 4) == "true") return true;
  }
  return false;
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
  ConfigContext context;
  if (!ParseConfig(content, &config, &err, &context.unknownKeys)) {
    // An unreadable file parses as empty: the error line says why, not only that.
    if (!read_err.empty()) err += kReadingFailed + read_err;
    settings->batchMode = AsksForBatchMode(content);
    return Stop{msg::ErrorJsonFormat(kConfigFileName), err};
  }
  return CheckConfig(config, settings, context);
}

void config(RunSettings* settings) {
  std::string exe, err;
  if (!sys::ExecutablePath(&exe, &err)) {
    ExitOnEvent("Error: failed to get the program working path\n", err);
  }
  settings->wd = sys::DirectoryOf(exe);
  std::optional<Stop> stop = LoadConfig(settings->wd, settings);
  SetUnattended(settings->batchMode);
  if (stop) ExitOnEvent(stop->message, stop->error);
}

}  // namespace deploy
