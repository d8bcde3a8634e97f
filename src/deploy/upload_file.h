// Sending one file of the release to the same relative place on the remote host.
#pragma once

#include <string>
#include <string_view>

#include "deploy/deployment.h"

namespace deploy {

// The local file of a log path: the release directory joined with `path`, "/" turned into the
// platform's separator, cleaned lexically.
std::string LocalPathOf(const std::string& localReleasePath, const std::string& path);

// Copies the release file at the log path `path` to remoteDir + path through one 32,768-byte
// buffer and prints its line once the remote file is closed. A failure appends one two-line
// text to errorList and returns; nothing is retried. `md5f` is the file's digest in the release
// log: when it is 32 hexadecimal digits, the MD5 of the bytes sent must equal it, or the file
// fails with DigestDiffers (the bytes stay on the server as sent).
void uploadFile(Deployment& d, const std::string& path, std::string_view md5f);

// How a remote file is opened for a send: emptied first (Create), or written over (Overwrite).
enum class RemoteOpen { kCreate, kOverwrite };

// Sends `bytes` to the remote path `remote_path` as uploadFile sends a local file holding them,
// opened as `how` says, without a line and without a digest check: true once the remote file is
// closed; on a failure appends its text, which names `path`, and returns false.
bool SendBytes(Deployment& d, const std::string& path, const std::string& remote_path,
               std::string_view bytes, RemoteOpen how);

// The second line of the failure text of a file whose bytes do not have the digest its log entry
// gives: `sent`, the MD5 of the bytes sent, and `logged`, the entry's digest as the log writes it.
std::string DigestDiffers(const std::string& sent, std::string_view logged);

// Appends "<what>: <path>\n   <error>" to errorList, the path and the error as
// msg::PrintableName shows them.
void AddFailure(Deployment& d, const std::string& what, const std::string& path,
                const std::string& error);

// Makes the remote directory remoteDir + path and prints its line whatever the server answers.
// A refusal by the server is followed by one Stat of the path: a directory there is no failure.
// Anything else there, or any other error, appends "make directory: <path>" with the error's text.
// A path that leaves the release directory is refused before any request, with a failure text and
// no line.
void MakeDirectory(Deployment& d, const std::string& path);

}  // namespace deploy
