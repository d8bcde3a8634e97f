// The check of the server's host key against the user's known_hosts file, and the texts that say
// why a key was not accepted, and the order in which the host-key algorithms are offered. A key is
// never added to the file: the operator does that. The decision is our own (known_hosts.h), and so
// is the order: the SSH library is told to read no known_hosts file, since it would also prefer
// the type of a revoked key.
#pragma once

#include <libssh/libssh.h>

#include <string>
#include <vector>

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

// The error text for a known_hosts file `file` whose bytes are neither UTF-8 nor UTF-16 text;
// `fault` is the offending byte as lib::DecodeTextFile names it.
std::string KnownHostsNotTextFileText(const std::string& name, const std::string& file,
                                      const std::string& fault);

// The host-key algorithms to offer, as OpenSSH's client orders them: first those that serve the
// key types in `listed_types` (see ListedKeyTypes; "ssh-rsa" stands for "rsa-sha2-512" and
// "rsa-sha2-256"), then the others, each group in the client's default order; comma-separated.
std::string HostKeyAlgorithms(const std::vector<std::string>& listed_types);

// Sets the host-key algorithms of the not yet connected `session` for a server at `host` and
// `port` by HostKeyAlgorithms, from the known_hosts file `file`; a file that cannot be read lists
// no key here (VerifyHostKey reports it). Returns false with *err when the library refuses.
bool PreferListedHostKeys(ssh_session session, const std::string& host, int port,
                          const std::string& file, std::string* err);

// The error text for a server key whose fingerprint `offered` (of a key of type `type`) is not
// `pinned`, the one "HostKeyFingerprint" gives.
std::string PinnedKeyMismatchText(const std::string& name, const std::string& type,
                                  const std::string& offered, const std::string& pinned);

// Checks the host key of the connected `session`, a server at `host` and `port`, against the
// fingerprint `pinned` ("SHA256:..." as ssh-keygen -l prints it); no file is read. Returns false
// with *err when the key has another fingerprint or cannot be had.
bool VerifyPinnedHostKey(ssh_session session, const std::string& host, int port,
                         const std::string& pinned, std::string* err);

// Checks the host key of the connected `session`, a server at `host` and `port`, against the
// known_hosts file `file`, which is read but never written; a file that does not exist lists no
// key, and one in UTF-16 or with a byte-order mark is read as its text (lib::DecodeTextFile).
// Returns false with *err when the key is not listed, differs, is revoked, or cannot be checked
// (the file cannot be read or is no text, the server key cannot be had).
bool VerifyHostKey(ssh_session session, const std::string& host, int port, const std::string& file,
                   std::string* err);

}  // namespace ssh
