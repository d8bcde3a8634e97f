/*
 * Serves a connection at two moments: PreferListedHostKeys orders the algorithms before
 * connecting, and VerifyHostKey or VerifyPinnedHostKey judges the key afterwards. The first two
 * both read known_hosts through readKnownHosts, but a file that cannot be read only costs the
 * ordering its preference, while it makes the check fail. VerifyHostKey decides on the key's wire
 * blob and uses the fingerprint for its messages alone; VerifyPinnedHostKey decides on the
 * fingerprint. No state is kept between calls, so the file is read anew each time.
 */
#include "ssh/host_key.h"

#include "lib/text_encoding.h"
#include "ssh/error_text.h"
#include "ssh/known_hosts.h"
#include "ssh/private_key.h"
#include "ssh/public_key.h"
#include "sys/files.h"

namespace ssh {
namespace {

// The two failures are kept apart because VerifyHostKey words them differently; a missing file
// counts as kRead.
enum class ReadOutcome { kRead, kUnreadable, kNotText };

// Reads the whole known_hosts file into *text as UTF-8, whether it was written as UTF-8 or, as
// Windows PowerShell writes it, in UTF-16 (lib::DecodeTextFile); a file that does not exist reads
// as empty, since it lists no key. Otherwise sets *err to the failed step (kUnreadable: the file
// exists but cannot be read, or is not a regular file) or to why its bytes are no text
// (kNotText).
ReadOutcome readKnownHosts(const std::string& path, std::string* text, std::string* err) {
  text->clear();
  // Only a missing file is let through as empty. Any other status goes on to Open, so a file that
  // exists but cannot be opened is never taken for an empty list.
  if (sys::StatPath(path) == sys::PathStatus::kMissing) return ReadOutcome::kRead;
  sys::InputFile file;
  if (!file.Open(path, err)) {
    // For a file that is not regular, the path is put in front here, since
    // KnownHostsUnreadableText adds no file name of its own.
    if (file.RefusedNotRegular()) *err = path + ": " + *err;
    return ReadOutcome::kUnreadable;
  }
  std::string bytes;
  if (!file.ReadToEnd(&bytes, err)) return ReadOutcome::kUnreadable;
  return lib::DecodeTextFile(bytes, text, err) ? ReadOutcome::kRead : ReadOutcome::kNotText;
}

// The server key's SSH wire blob, or false when the library cannot give it.
bool serverKeyBlob(ssh_session session, std::string* blob) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return false;
  char* b64 = nullptr;
  // The order of the tests matters: the text is decoded only after the export succeeded and gave a
  // pointer. The result is stored first so that the text and the key are freed on success and
  // failure alike.
  const bool ok = ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK && b64 != nullptr &&
                  DecodeBase64(b64, blob);
  ssh_string_free_char(b64);
  ssh_key_free(key);
  return ok;
}

// The server key's SHA256 fingerprint as OpenSSH prints it, or empty when it cannot be had.
std::string serverFingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return "";
  const UniqueKey owner(key);
  return KeyFingerprint(key);
}

// The client's host-key algorithms in its default order (libssh's own list; certificates aside).
constexpr const char* kDefaultHostKeyAlgorithms[] = {
    "ssh-ed25519",
    "ecdsa-sha2-nistp521",
    "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp256",
    "sk-ssh-ed25519@openssh.com",
    "sk-ecdsa-sha2-nistp256@openssh.com",
    "rsa-sha2-512",
    "rsa-sha2-256",
};

// Whether `algorithm` verifies a key of one of `types`.
bool serves(std::string_view algorithm, const std::vector<std::string>& types) {
  for (const std::string& type : types) {
    if (algorithm == type) return true;
    // "ssh-rsa" names the key type, while the algorithms offered for such a key are the two SHA-2
    // ones. Without this case a listed RSA key would move nothing forward, as the default list has
    // no "ssh-rsa".
    if (type == "ssh-rsa" && (algorithm == "rsa-sha2-512" || algorithm == "rsa-sha2-256")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string HostKeyAlgorithms(const std::vector<std::string>& listed_types) {
  std::string first, rest;
  for (const char* algorithm : kDefaultHostKeyAlgorithms) {
    // One pass over the default list fills both groups, so each keeps the default order whatever
    // the order of `listed_types`. With "ssh-rsa" and "ecdsa-sha2-nistp256" listed, `first`
    // becomes "ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256".
    std::string& list = serves(algorithm, listed_types) ? first : rest;
    if (!list.empty()) list += ',';
    list += algorithm;
  }
  // With no match, `rest` is the whole list; joining it to an empty `first` would start it with a
  // comma.
  if (first.empty()) return rest;
  if (!rest.empty()) first.append(",").append(rest);
  return first;
}

bool PreferListedHostKeys(ssh_session session, const std::string& host, int port,
                          const std::string& file, std::string* err) {
  std::string text, read_err;
  // The reason is dropped and the text cleared, so nothing from a failed decoding can influence
  // the order.
  if (readKnownHosts(file, &text, &read_err) != ReadOutcome::kRead) text.clear();
  const std::string algorithms = HostKeyAlgorithms(ListedKeyTypes(text, host, port));
  if (ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, algorithms.c_str()) == SSH_OK) return true;
  *err = "setting up the SSH session: " + LibraryError(session);
  return false;
}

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

std::string KeyRevokedText(const std::string& name, const std::string& file,
                           const std::string& fingerprint) {
  return "host key for " + name + " is marked as revoked in " + file + " (server key " +
         fingerprint + "): a stolen key may be in use";
}

// Takes no file name because `reason` already carries the path.
std::string KnownHostsUnreadableText(const std::string& name, const std::string& reason) {
  return "host key for " + name + " cannot be checked: " + reason;
}

std::string KnownHostsNotTextFileText(const std::string& name, const std::string& file,
                                      const std::string& fault) {
  return "host key for " + name + " cannot be checked: " + file +
         " is not a text file OpenSSH can read (" + fault + "); save it as UTF-8";
}

bool VerifyHostKey(ssh_session session, const std::string& host, int port, const std::string& file,
                   std::string* err) {
  const std::string name = KnownHostsName(host, port);
  std::string blob;
  // The key is fetched before the file is read, so if both would fail, the key's error is the one
  // reported.
  if (!serverKeyBlob(session, &blob)) {
    *err = "checking the host key for " + name + " against " + file + ": " + LibraryError(session);
    return false;
  }
  std::string text, read_err;
  switch (readKnownHosts(file, &text, &read_err)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kUnreadable:
      *err = KnownHostsUnreadableText(name, read_err);
      return false;
    case ReadOutcome::kNotText:
      *err = KnownHostsNotTextFileText(name, file, read_err);
      return false;
  }
  // Only kAccepted returns true. The fingerprint is asked for in the refusing cases alone, and
  // failing to get it changes the message, not the decision.
  switch (CheckKnownHosts(text, host, port, blob)) {
    case HostKeyStatus::kAccepted:
      return true;
    case HostKeyStatus::kNotListed:
      *err = KeyNotListedText(name, file, serverFingerprint(session));
      return false;
    case HostKeyStatus::kChanged:
      *err = KeyMismatchText(name, file, serverFingerprint(session));
      return false;
    case HostKeyStatus::kRevoked:
      *err = KeyRevokedText(name, file, serverFingerprint(session));
      return false;
  }
  return false;
}

std::string PinnedKeyMismatchText(const std::string& name, const std::string& type,
                                  const std::string& offered, const std::string& pinned) {
  return "the host key of " + name + " (" + type + ") has the fingerprint " + offered +
         ", not " + pinned + " as \"HostKeyFingerprint\" in sftpConfig.json says: check the " +
         "fingerprint with your hosting provider (ssh-keyscan -p PORT HOST | ssh-keygen -lf -)";
}

bool VerifyPinnedHostKey(ssh_session session, const std::string& host, int port,
                         const std::string& pinned, std::string* err) {
  const std::string name = KnownHostsName(host, port);
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) {
    *err = "checking the host key for " + name + ": " + LibraryError(session);
    return false;
  }
  const UniqueKey owner(key);
  // An empty fingerprint is never accepted, even if `pinned` were empty too.
  const std::string offered = KeyFingerprint(key);
  // Base64 tells letter case apart.
  if (!offered.empty() && offered == pinned) return true;
  // The library may give no name for a type; a std::string must not be built from a null pointer.
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  *err = PinnedKeyMismatchText(name, type != nullptr ? type : "unknown type", offered, pinned);
  return false;
}

}  // namespace ssh
