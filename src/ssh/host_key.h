// The check of the server's host key against the user's known_hosts file, and the texts that say
// why a key was not accepted. A key is never added to the file: the operator does that. The
// decision is our own (known_hosts.h); the SSH library reads the same file only to prefer, as
// OpenSSH's client does, the key types listed for the server.
#pragma once

#include <libssh/libssh.h>

#include <string>

namespace ssh {

// The name under which OpenSSH records a server in known_hosts, and under which the SSH library
// looks it up: the host alone for port 22, "[host]:port" for any other port.
std::string KnownHostsName(const std::string& host, int port);

// The error texts for a server key that the file does not list, for one that differs from the
// listed key, and for one that the file marks as revoked. `fingerprint` is the server key's
// "SHA256:..." form.
std::string KeyNotListedText(const std::string& name, const std::string& file,
                             const std::string& fingerprint);
std::string KeyMismatchText(const std::string& name, const std::string& file,
                            const std::string& fingerprint);
std::string KeyRevokedText(const std::string& name, const std::string& file,
                           const std::string& fingerprint);

// The error text for a known_hosts file that exists but cannot be read; `reason` is the failed
// step as sys::SystemError words it.
std::string KnownHostsUnreadableText(const std::string& name, const std::string& reason);

// Checks the host key of the connected `session`, a server at `host` and `port`, against the
// known_hosts file `file`, which is read but never written; a file that does not exist lists no
// key. Returns false with *err when the key is not listed, differs, is revoked, or cannot be
// checked (the file cannot be read, the server key cannot be had).
bool VerifyHostKey(ssh_session session, const std::string& host, int port, const std::string& file,
                   std::string* err);

}  // namespace ssh
