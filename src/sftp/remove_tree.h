// Removing a directory tree over an SFTP session, content before containers. It is built on the
// client's public requests alone (LSTAT, listing, REMOVE, RMDIR), so it needs no part of the
// client's inner workings.
#pragma once

#include <string>

#include "sftp/client.h"
#include "sftp/error.h"

namespace sftp {

// Removes `path` and everything below it through `client`, depth first in listing order, never
// following a symbolic link: each level is asked for with SSH_FXP_LSTAT, so a link is removed as a
// link. Entries are found from one complete listing of each directory; each non-directory, and
// finally each directory itself, is removed with SSH_FXP_REMOVE, followed by SSH_FXP_RMDIR when the
// server refuses with status 3, 4 or 24. The first failure ends the whole operation and is
// returned in *err.
bool RemoveTree(Client* client, const std::string& path, Error* err);

}  // namespace sftp
