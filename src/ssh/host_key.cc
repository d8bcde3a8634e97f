#include "ssh/host_key.h"

namespace ssh {
namespace {

// The server key's SHA256 fingerprint as OpenSSH prints it, or empty when it cannot be had.
std::string serverFingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return "";
  unsigned char* hash = nullptr;
  size_t hash_len = 0;
  std::string text;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) == 0) {
    char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len);
    if (fp != nullptr) {
      text = fp;
      ssh_string_free_char(fp);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return text;
}

}  // namespace

std::string KnownHostsName(const std::string& host, int port) {
  if (port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

std::string KeyNotListedText(const std::string& name, const std::string& file,
                             const std::string& fingerprint) {
  return "host key for " + name + " is not in " + file + " (server key " + fingerprint +
         "); check it and add it yourself";
}

std::string KeyMismatchText(const std::string& name, const std::string& file,
                            const std::string& fingerprint) {
  return "host key for " + name + " does not match the one in " + file + " (server key " +
         fingerprint + "): possible man-in-the-middle attack";
}

bool VerifyHostKey(ssh_session session, const std::string& name, const std::string& file,
                   std::string* err) {
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:  // only a key of another type is listed
      *err = KeyMismatchText(name, file, serverFingerprint(session));
      return false;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      *err = KeyNotListedText(name, file, serverFingerprint(session));
      return false;
    case SSH_KNOWN_HOSTS_ERROR:
      break;
  }
  *err = "checking the host key for " + name + " against " + file + ": " + ssh_get_error(session);
  return false;
}

}  // namespace ssh
