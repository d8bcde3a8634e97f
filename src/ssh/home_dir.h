// Where the current user's OpenSSH files are: the home directory and the known_hosts file in it.
#pragma once

#include <string>

namespace ssh {

// Sets *home to the current user's home directory: on Windows the user's profile directory as the
// system records it (the environment is not read); elsewhere $HOME when
// it is set and not empty, else the user's entry in the password database. Returns false with
// *err when none of these gives a directory.
bool UserHomeDir(std::string* home, std::string* err);

// The OpenSSH known_hosts file of the user whose home directory is `home`.
std::string KnownHostsFile(const std::string& home);

}  // namespace ssh
