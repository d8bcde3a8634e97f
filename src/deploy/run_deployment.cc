#include "deploy/run_deployment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "deploy/full_upload.h"
#include "deploy/sync.h"
#include "lib/answers.h"
#include "msg/screens.h"
#include "sys/memory.h"

namespace deploy {
namespace {

// The most of a remote log that is read: a server that sends without end cannot take the memory
// of the run, and a larger log counts as damaged.
constexpr uint64_t kMaxRemoteLogBytes = uint64_t{512} << 20;
constexpr char kRemoteLogTooLarge[] = "the file is larger than 512 MiB and was not read further";

RunEnd stopWith(std::string message, std::optional<std::string> error = std::nullopt) {
  return RunEnd{RunEnd::Kind::kStop, Stop{std::move(message), std::move(error)}};
}

// What the read of the remote log found: a stop of the run, why the log is no release log
// (*damaged), or a sound log in *remoteLogData.
struct RemoteLogRead {
  std::optional<RunEnd> end;
  std::optional<std::string> damaged;
};

// Reads the open remote log into *remoteLogByte and parses it into *remoteLogData. The run stops
// when it is identical to the local log, or when the read broke off and what arrived does not
// parse.
RemoteLogRead readRemoteLog(RemoteFiles& remote, const std::string& remoteFile,
                            std::string_view localLogByte, std::string_view releaseDir,
                            std::string* remoteLogByte, std::vector<LogRelease>* remoteLogData,
                            DecodedTexts* remoteDecoded) {
  // A read that breaks off leaves the bytes received so far, which the parse then judges.
  sftp::Error read_err;
  const bool read_whole = remote.ReadAll(remoteFile, kMaxRemoteLogBytes, remoteLogByte, &read_err);
  if (read_err.IsTooLarge()) return {std::nullopt, kRemoteLogTooLarge};
  if (LogsIdentical(*remoteLogByte, localLogByte)) {
    return {stopWith(msg::PrintUpToDate(releaseDir)), std::nullopt};
  }
  std::string err;
  if (ParseReleaseLog(*remoteLogByte, remoteLogData, remoteDecoded, &err)) return {};
  if (read_whole) return {std::nullopt, err};
  // Said on the error line, so that nobody deletes a sound log that merely did not arrive.
  err += kReadingFailed + read_err.text();
  return {stopWith(msg::ErrorJsonSys("Unmarshal(remote)", kReleaseLogName), err), std::nullopt};
}

}  // namespace

RunEnd RunDeployment(Deployment& d, lib::BufferedInput& input, std::string_view releaseDir,
                     std::string_view localLogByte, const std::vector<LogRelease>& localLog) {
  msg::PrintConnecting(d.out, kReleaseLogName);
  std::string remoteFile;
  sftp::Error sftp_err;
  const bool remoteLogOpen =
      d.remote.OpenRead(d.remoteDir + kReleaseLogPath, &remoteFile, &sftp_err);
  // Only the server's refusal says the log is not there; a broken session or an unreadable reply
  // says nothing about it, and a full upload would replace a sound release.
  if (!remoteLogOpen && !sftp_err.IsRefused()) {
    return stopWith(msg::ErrorRemoteLogUnknown(kReleaseLogName), sftp_err.text());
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
    RemoteLogRead read = readRemoteLog(d.remote, remoteFile, localLogByte, releaseDir,
                                       &remoteLogByte, &remoteLogData, &remoteDecoded);
    if (read.end) return std::move(*read.end);
    damaged = std::move(read.damaged);
  }
  if (!remoteLogOpen || damaged) {
    if (damaged) {
      std::string().swap(remoteLogByte);  // up to 512 MiB that nothing needs any more
      msg::PrintRemoteLogDamaged(d.out, kReleaseLogName, *damaged);
    } else {
      msg::PrintUploadAllRequired(d.out, kReleaseLogName);
    }
    if (lib::AskYesOrQuit(input, d.out) == lib::Answer::kQuit) {
      msg::PrintGoodbye(d.out);
      return RunEnd{RunEnd::Kind::kQuit, {}};
    }
    msg::PrintUploadAll(d.out);
    uploadAll(d, localLog);
  } else {
    d.remoteLogAtStart = remoteLogByte;
    msg::PrintSynchronize(d.out);
    uploadSync(d, localLog, remoteLogData);
    d.remoteLogAtStart = std::nullopt;  // it views remoteLogByte, which ends here
  }

  if (!d.errorList.empty()) msg::PrintErrorList(d.out, d.errorList);
  msg::PrintDone(d.out);
  if (remoteLogOpen) d.remote.Close(remoteFile, &sftp_err);
  return RunEnd{};
}

}  // namespace deploy
