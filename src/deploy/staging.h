// Where a run with requests in flight writes a file that replaces one the site serves: a
// directory of its own beside the release log, from which the complete, checked file is moved over
// the live one in one step (PosixRename). A visitor then sees the old page or the new one, never an
// empty or partial one, during the run and after a cut; and the next run finds whatever a cut run
// left there with one request, since nothing else is ever kept in that directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/deployment.h"

namespace deploy {

// remoteDir + "archive/.quorvanelle-replacing".
std::string StagingDir(const Deployment& d);

// Where the file of the log path `path` is written before its move: StagingDir, "/", and the
// first 16 hexadecimal digits of the MD5 of `path`, so that a run writes over what a cut run
// left for the same path.
std::string StagedPath(const Deployment& d, std::string_view path);

// Makes StagingDir (one MKDIR and one LSTAT, sent together). Its owner, the login's own where the
// server tells owners, when it is a directory, and not a symbolic link, on the server; nullopt when
// the run must write in place. The LSTATs of `looks`, the live files to replace, go in the same
// round trip, their answers into *looked in the same order.
std::optional<FileOwner> PrepareStaging(Deployment& d, const std::vector<std::string>& looks = {},
                                        std::vector<QueuedAnswer>* looked = nullptr);

// Removes StagingDir with anything a cut run left in it: one RMDIR when it is empty or absent;
// else the whole tree (a symbolic link there is removed, not followed). Outcomes are not examined:
// what stays is removed by the next run.
void RemoveStaging(Deployment& d);
// The same in two halves, so that the RMDIR can go with other requests: it is queued with `tag`,
// and FinishRemoveStaging, given its answer, removes the tree when the folder was not empty.
void QueueRemoveStaging(Deployment& d, uint64_t tag);
void FinishRemoveStaging(Deployment& d, const sftp::Error& rmdir_error);

}  // namespace deploy
