// The private key that logs in when the configuration names one: read from its file by the
// program itself (so that a path is UTF-8 on every platform, as for every other local file) and
// opened by the SSH library with the configured passphrase. The passphrase is used here only, to
// decrypt the key; it never goes into a text.
#pragma once

#include <libssh/libssh.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace ssh {

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

// What a key file's text holds, as far as can be told without the passphrase.
enum class KeyText {
  kPlain,      // a private key in OpenSSH's format or PEM, not encrypted
  kEncrypted,  // a private key encrypted with a passphrase
  kUnsure,     // a private key's markers around a body that cannot be read as one
  kPutty,      // a PuTTY key (.ppk), which the SSH library cannot read
  kPublicKey,  // a public key ("ssh-ed25519 AAAA..." or RFC 4716), not the private one
  kNoKey,      // nothing that looks like a key
};

// Sorts `text` by its markers: "-----BEGIN OPENSSH PRIVATE KEY-----" (encrypted when its cipher
// is not "none"), "-----BEGIN ... PRIVATE KEY-----" of PEM (encrypted with a "Proc-Type:
// 4,ENCRYPTED" header or as "ENCRYPTED PRIVATE KEY"), "PuTTY-User-Key-File-", a public key line.
KeyText ClassifyKeyText(std::string_view text);

// Reads the private key in the file `path` and opens it with `passphrase` ("" for a key without
// one). Returns the key, or null with *err for the operator: the file cannot be read (the
// system's reason), holds no private key the library can use, or the passphrase is missing or
// wrong as far as can be told; the texts of the last say that the passphrase is "Password" of
// sftpConfig.json.
UniqueKey ReadPrivateKey(const std::string& path, const std::string& passphrase, std::string* err);

// As ReadPrivateKey, for a key file's `text` already read from `path`, which names it in *err.
UniqueKey ParsePrivateKey(std::string_view text, const std::string& path,
                          const std::string& passphrase, std::string* err);

// The SHA256 fingerprint of `key`'s public half as OpenSSH prints it ("SHA256:" and unpadded
// base64), or "" when the library cannot give it. A public key, such as a server's host key,
// serves as well.
std::string KeyFingerprint(ssh_key key);

}  // namespace ssh
