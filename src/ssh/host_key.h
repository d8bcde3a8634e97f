// The check of the server's host key against the user's known_hosts file, and the texts that say
// why a key was not accepted. A key is never added to the file: the operator does that.
#pragma once

#include <libssh/libssh.h>

#include <string>

namespace ssh {

// The name under which OpenSSH records a server in known_hosts, and under which the SSH library
// looks it up: the host alone for port 22, "[host]:port" for any other port.
std::string KnownHostsName(const std::string& host, int port);

// The error texts for a server key that the file does not list, and for one that differs from
// the listed key. `fingerprint` is the server key's "SHA256:..." form.
std::string KeyNotListedText(const std::string& name, const std::string& file,
                             const std::string& fingerprint);
std::string KeyMismatchText(const std::string& name, const std::string& file,
                            const std::string& fingerprint);

// Checks the host key of the connected `session` against its known-hosts settings; `name` and
// `file` only serve the error texts. Returns false with *err when the key is not listed, differs,
// or cannot be checked.
bool VerifyHostKey(ssh_session session, const std::string& name, const std::string& file,
                   std::string* err);

}  // namespace ssh
