#include "deploy/run.h"

#include <cstdlib>
#include <memory>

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

void stopWith(const std::optional<Stop>& stop) {
  if (stop) sys::ExitOnEvent(stop->message, stop->error);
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
  if (!remoteLogOpen) {
    msg::PrintUploadAllRequired(out, kReleaseLogName);
    lib::InputSelection();
    msg::PrintUploadAll(out);
    uploadAll(d, localLogData);
  } else {
    // A read that breaks off leaves the bytes received so far, which the parse then judges.
    std::string remoteLogByte;
    // Room for a log of about the local one's size at once: a buffer that grows by doubling would
    // copy a large log several times and hold two copies at its peak. Untouched room costs no
    // memory.
    remoteLogByte.reserve(localLogByte.size() + localLogByte.size() / 8);
    sys::PreferLargePages(remoteLogByte.data(), remoteLogByte.capacity());
    sftp::Error read_err;
    const bool read_whole = remote.ReadAll(remoteFile, &remoteLogByte, &read_err);
    if (LogsIdentical(remoteLogByte, localLogByte))
      sys::ExitOnEvent(msg::PrintUpToDate(releaseDir));
    DecodedTexts remoteDecoded;
    std::vector<LogRelease> remoteLogData;
    if (!ParseReleaseLog(remoteLogByte, &remoteLogData, &remoteDecoded, &err)) {
      // Said on the error line, so that nobody deletes a sound log that merely did not arrive.
      if (!read_whole) err += kReadingFailed + read_err.text();
      sys::ExitOnEvent(msg::ErrorJsonSys("Unmarshal(remote)", kReleaseLogName), err);
    }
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
