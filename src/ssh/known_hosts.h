// The decision on a server's host key from the text of an OpenSSH known_hosts file, made the way
// OpenSSH's client makes it with strict checking: plain and hashed ("|1|salt|hash") host names,
// comma-separated patterns with "*", "?" and "!" negation, "[host]:port" names, the host alone
// as a fallback for a port other than 22, and the "@revoked" and "@cert-authority" markers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ssh {

enum class HostKeyStatus {
  kAccepted,   // a line for the host lists this key
  kNotListed,  // no line for the host lists any key
  kChanged,    // lines for the host list keys, none of them this one
  kRevoked,    // an "@revoked" line for the host lists this key
};

// Decides on the server key `server_key_blob` (its SSH wire blob) of `host` on `port`, given the
// whole text of the known_hosts file. Lines that OpenSSH cannot read are ignored, as it does.
HostKeyStatus CheckKnownHosts(std::string_view known_hosts, const std::string& host, int port,
                              std::string_view server_key_blob);

// Whether `name` (a host name or "[host]:port") matches the host field of a known_hosts line:
// a hashed name, or a comma-separated list of patterns of which one matches and no negated one
// does. Returns false for a hashed field that cannot be read.
bool KnownHostsFieldMatches(std::string_view field, const std::string& name);

// The key types ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa" for any RSA key, ...) of the
// keys that known_hosts lists for `host` on `port` and does not mark as revoked there, each once,
// in file order, for the exact name that port gives ("[host]:port", or the host alone for port
// 22). Unlike CheckKnownHosts, no fallback to the host alone for another port: OpenSSH's client
// orders its algorithms by the exact name's entries.
std::vector<std::string> ListedKeyTypes(std::string_view known_hosts, const std::string& host,
                                        int port);

}  // namespace ssh
