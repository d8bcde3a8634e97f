// The steps of an upload as one request at a time makes them: sending one file of the release to
// the same relative place on the remote host, making one directory; and what the executors share
// about a file's send.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/digest.h"
#include "deploy/deployment.h"
#include "deploy/local_files.h"
#include "deploy/step_report.h"

namespace deploy {

// The local file of a log path: the release directory joined with `path`, "/" turned into the
// platform's separator, cleaned lexically.
std::string LocalPathOf(const std::string& localReleasePath, const std::string& path);

// What a send compares the bytes it sent with: the digest of a log entry, when the entry gives
// one that can be read (32 hexadecimal digits in either case).
struct ExpectedDigest {
  std::string_view logged;  // as the log writes it
  crypto::Md5Digest digest;
};
std::optional<ExpectedDigest> ExpectedDigestOf(std::string_view md5f);

// Opens the local file of the log path `path` (d.localFiles) into *local; else the step's failure:
// "open local file" with the reason, also for a path that leaves the release directory.
std::optional<Failure> OpenLocalFile(Deployment& d, const std::string& path,
                                     std::unique_ptr<LocalFile>* local);

// The size a progress line counts against, asked only when a terminal shows the line; 0 (no
// line) when the console shows none or the size cannot be found.
uint64_t ProgressSize(Deployment& d, const LocalFile& local);

// Copies the release file at the log path `path` to remoteDir + path through one 32,768-byte
// buffer, one write at a time: no failure once the remote file is closed. A failure is the step's
// one failure text; nothing is retried. `md5f` is the file's digest in the release log: when it is
// 32 hexadecimal digits, the MD5 of the bytes sent must equal it, or the file fails with
// DigestDiffers (the bytes stay on the server as sent).
StepEnd SendFileStep(Deployment& d, const std::string& path, std::string_view md5f);

// SendFileStep, committed at once: its line, or its failure.
void uploadFile(Deployment& d, const std::string& path, std::string_view md5f);

// Executor::SendBytes, one request at a time.
bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
               std::string_view bytes, RemoteOpen how);

// The second line of the failure text of a file whose bytes do not have the digest its log entry
// gives: `sent`, the MD5 of the bytes sent, and `logged`, the entry's digest as the log writes it.
std::string DigestDiffers(const std::string& sent, std::string_view logged);

// Appends the failure "<what>: <path>\n   <error>" (FailureText) to errorList.
void AddFailure(Deployment& d, const std::string& what, const std::string& path,
                const std::string& error);

// Makes the remote directory remoteDir + path; its line is shown whatever the server answers. A
// refusal by the server is followed by one Stat of the path: a directory there is no failure.
// Anything else there, or any other error, is the failure "make directory: <path>" with the
// error's text. A path that leaves the release directory is refused before any request, with a
// failure and no line.
StepEnd MakeDirectoryStep(Deployment& d, const std::string& path);

// MakeDirectoryStep, committed at once.
void MakeDirectory(Deployment& d, const std::string& path);

}  // namespace deploy
