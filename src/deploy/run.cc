#include "deploy/run.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "deploy/full_upload.h"
#include "deploy/sftp_remote_files.h"
#include "deploy/sync.h"
#include "lib/answers.h"
#include "msg/screens.h"
#include "sftp/client.h"
#include "ssh/connection.h"
#include "sys/files.h"
#include "sys/memory.h"
#include "sys/paths.h"
#include "sys/stop.h"

namespace deploy {
namespace {

constexpr char kSftpSessionFailed[] = "Failed to open SFTP session\n";

// The most of a remote log that is read: a server that sends without end cannot take the memory
// of the run, and a larger log counts as damaged.
constexpr uint64_t kMaxRemoteLogBytes = uint64_t{512} << 20;
constexpr char kRemoteLogTooLarge[] = "the file is larger than 512 MiB and was not read further";

void stopWith(const std::optional<Stop>& stop) {
  if (stop) sys::ExitOnEvent(stop->message, stop->error);
}

// Reads the open remote log into *remoteLogByte and parses it into *remoteLogData. Stops the run
// when it is identical to the local log, or when the read broke off and what arrived does not
// parse. Returns why a log read to its end (or beyond the limit) is no release log, or nothing.
std::optional<std::string> readRemoteLog(RemoteFiles& remote, const std::string& remoteFile,
                                         const std::string& localLogByte,
                                         const std::string& releaseDir, std::string* remoteLogByte,
                                         std::vector<LogRelease>* remoteLogData,
                                         DecodedTexts* remoteDecoded) {
  // A read that breaks off leaves the bytes received so far, which the parse then judges.
  sftp::Error read_err;
  const bool read_whole = remote.ReadAll(remoteFile, kMaxRemoteLogBytes, remoteLogByte, &read_err);
  if (read_err.IsTooLarge()) return kRemoteLogTooLarge;
  if (LogsIdentical(*remoteLogByte, localLogByte)) sys::ExitOnEvent(msg::PrintUpToDate(releaseDir));
  std::string err;
  if (ParseReleaseLog(*remoteLogByte, remoteLogData, remoteDecoded, &err)) return std::nullopt;
  if (read_whole) return err;
  // Said on the error line, so that nobody deletes a sound log that merely did not arrive.
  err += kReadingFailed + read_err.text();
  sys::ExitOnEvent(msg::ErrorJsonSys("Unmarshal(remote)", kReleaseLogName), err);
}

}  // namespace

std::optional<Stop> loadLocalLog(const std::string& filePath, std::string* localLogByte,
                                 std::vector<LogRelease>* localLogData, DecodedTexts* decoded) {
  std::string read_err;
  if (!sys::ReadFile(filePath, localLogByte, &read_err)) {
    return Stop{msg::ErrorLocalLogNotFound(filePath), std::nullopt};
  }
  std::string err;
  if (!ParseReleaseLog(*localLogByte, localLogData, decoded, &err)) {
    if (!read_err.empty()) err += kReadingFailed + read_err;
    return Stop{msg::ErrorJsonSys("Unmarshal(local)", kReleaseLogName), err};
  }
  return std::nullopt;
}

void Deploy(const RunSettings& settings) {
  msg::Console& out = msg::ProcessConsole();

  // The entries of each log view its bytes, which therefore live as long as the run.
  std::string localLogByte;
  DecodedTexts localDecoded;
  std::vector<LogRelease> localLogData;
  stopWith(loadLocalLog(sys::JoinPath(settings.localReleasePath, kReleaseLogPath), &localLogByte,
                        &localLogData, &localDecoded));
  const std::string releaseDir = sys::BaseName(settings.localReleasePath);
  msg::PrintConnect(out, kConfigFileName, releaseDir, sys::DirSizeMB(settings.localReleasePath),
                    settings.host, settings.user);
  lib::InputSelection();

  std::string err;
  std::unique_ptr<ssh::Connection> conn =
      ssh::Connection::Open({settings.host, settings.port, settings.user, settings.password}, &err);
  if (!conn) sys::ExitOnEvent(msg::ErrorConnection(kConfigFileName), err);
  std::unique_ptr<sftp::Channel> channel = conn->OpenSftpChannel(&err);
  if (!channel) sys::ExitOnEvent(kSftpSessionFailed, err);
  sftp::Client sftpClient(channel.get());
  sftp::Error sftp_err;
  if (!sftpClient.Init(&sftp_err)) sys::ExitOnEvent(kSftpSessionFailed, sftp_err.text());
  SftpRemoteFiles remote(&sftpClient);

  msg::PrintConnecting(out, kReleaseLogName);
  Deployment d{remote, out, settings.localReleasePath, settings.remoteDir, {}};
  std::string remoteFile;
  const bool remoteLogOpen =
      remote.OpenRead(settings.remoteDir + kReleaseLogPath, &remoteFile, &sftp_err);
  // Only the server's refusal says the log is not there; a broken session or an unreadable reply
  // says nothing about it, and a full upload would replace a sound release.
  if (!remoteLogOpen && !sftp_err.IsRefused()) {
    sys::ExitOnEvent(msg::ErrorRemoteLogUnknown(kReleaseLogName), sftp_err.text());
  }
  // The remote entries view these bytes, which the last check before the log's move reads too.
  std::string remoteLogByte;
  DecodedTexts remoteDecoded;
  std::vector<LogRelease> remoteLogData;
  std::optional<std::string> damaged;
  if (remoteLogOpen) {
    // Room for a log of about the local one's size at once: a buffer that grows by doubling would
    // copy a large log several times and hold two copies at its peak. Untouched room costs no
    // memory.
    remoteLogByte.reserve(localLogByte.size() + localLogByte.size() / 8);
    sys::PreferLargePages(remoteLogByte.data(), remoteLogByte.capacity());
    damaged = readRemoteLog(remote, remoteFile, localLogByte, releaseDir, &remoteLogByte,
                            &remoteLogData, &remoteDecoded);
  }
  if (!remoteLogOpen || damaged) {
    if (damaged) {
      std::string().swap(remoteLogByte);  // up to 512 MiB that nothing needs any more
      msg::PrintRemoteLogDamaged(out, kReleaseLogName, *damaged);
    } else {
      msg::PrintUploadAllRequired(out, kReleaseLogName);
    }
    lib::InputSelection();
    msg::PrintUploadAll(out);
    uploadAll(d, localLogData);
  } else {
    d.remoteLogAtStart = remoteLogByte;
    msg::PrintSynchronize(out);
    uploadSync(d, localLogData, remoteLogData);
  }

  if (!d.errorList.empty()) msg::PrintErrorList(out, d.errorList);
  msg::PrintDone(out);
  if (remoteLogOpen) remote.Close(remoteFile, &sftp_err);
  sftpClient.Close();
  conn->Close();
  sys::WaitForEnter(lib::ProcessInput());
  std::exit(0);
}

}  // namespace deploy
