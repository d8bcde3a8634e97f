#include "ssh/private_key.h"

#include <cstdint>
#include <vector>

#include "ssh/public_key.h"
#include "sys/files.h"

namespace ssh {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEndMarker = "-----";
constexpr std::string_view kPrivateKeyLabel = "PRIVATE KEY";
constexpr std::string_view kOpenSshLabel = "OPENSSH PRIVATE KEY";
constexpr std::string_view kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshMagic{"openssh-key-v1\0", 15};
constexpr std::string_view kPemEncrypted = "Proc-Type: 4,ENCRYPTED";
constexpr std::string_view kPkcs8Encrypted = "ENCRYPTED PRIVATE KEY";
constexpr std::string_view kRfc4716PublicBegin = "---- BEGIN SSH2 PUBLIC KEY ----";
constexpr std::string_view kPuttyStart = "PuTTY-User-Key-File-";

// Far more than any private key: a file this large was named by mistake, and is not read whole.
constexpr uint64_t kMaxKeyFileBytes = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of `text` without their line ends ("\n" or "\r\n") and surrounding blanks.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    out.push_back(trimmed(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The label of a "-----BEGIN <label>-----" line, or "" for any other line.
std::string_view beginLabel(std::string_view line) {
  if (line.substr(0, kBegin.size()) != kBegin || line.size() < kBegin.size() + kEndMarker.size() ||
      line.substr(line.size() - kEndMarker.size()) != kEndMarker) {
    return "";
  }
  return line.substr(kBegin.size(), line.size() - kBegin.size() - kEndMarker.size());
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// An OpenSSH key's body (the base64 after its BEGIN line) names its cipher right after the magic
// bytes: "none" for a key without passphrase.
KeyText openSshKind(std::string_view after_begin) {
  const size_t end = after_begin.find(kOpenSshEnd);
  std::string blob;
  if (end == std::string_view::npos || !DecodeBase64(after_begin.substr(0, end), &blob) ||
      blob.compare(0, kOpenSshMagic.size(), kOpenSshMagic) != 0 ||
      blob.size() < kOpenSshMagic.size() + 4) {
    return KeyText::kUnsure;
  }
  uint32_t length = 0;
  for (size_t i = 0; i < 4; ++i) {
    length = (length << 8) | static_cast<unsigned char>(blob[kOpenSshMagic.size() + i]);
  }
  const std::string_view rest = std::string_view(blob).substr(kOpenSshMagic.size() + 4);
  if (length > rest.size()) return KeyText::kUnsure;
  return rest.substr(0, length) == "none" ? KeyText::kPlain : KeyText::kEncrypted;
}

// A line "<key type> <base64 blob> [comment]" whose blob is a key of that type.
bool isPublicKeyLine(std::string_view line) {
  const size_t type_end = line.find_first_of(" \t");
  if (type_end == std::string_view::npos) return false;
  std::string_view rest = trimmed(line.substr(type_end));
  rest = rest.substr(0, rest.find_first_of(" \t"));
  std::string blob, canonical;
  return DecodeBase64(rest, &blob) &&
         CanonicalPublicKey(line.substr(0, type_end), blob, &canonical);
}

// The text the SSH library is given: from the BEGIN line on (its OpenSSH reader wants the marker
// first), with the carriage returns of a file saved on Windows taken out.
std::string libraryText(std::string_view text) {
  const size_t begin = text.find(kBegin);
  if (begin != std::string_view::npos) text.remove_prefix(begin);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

KeyText ClassifyKeyText(std::string_view text) {
  if (trimmed(text).substr(0, kPuttyStart.size()) == kPuttyStart) return KeyText::kPutty;
  bool first_line = true;
  for (std::string_view line : lines(text)) {
    const std::string_view label = beginLabel(line);
    if (label == kOpenSshLabel) {
      // `line` lies inside `text`: the body follows it.
      return openSshKind(text.substr(static_cast<size_t>(line.data() - text.data()) + line.size()));
    }
    if (label == kPkcs8Encrypted) return KeyText::kEncrypted;
    if (endsWith(label, kPrivateKeyLabel)) {
      return text.find(kPemEncrypted) != std::string_view::npos ? KeyText::kEncrypted
                                                                : KeyText::kPlain;
    }
    if (line == kRfc4716PublicBegin) return KeyText::kPublicKey;
    if (line.empty()) continue;
    if (first_line && isPublicKeyLine(line)) return KeyText::kPublicKey;
    first_line = false;
  }
  return KeyText::kNoKey;
}

UniqueKey ParsePrivateKey(std::string_view text, const std::string& path,
                          const std::string& passphrase, std::string* err) {
  const KeyText kind = ClassifyKeyText(text);
  switch (kind) {
    case KeyText::kNoKey:
      *err = path + " holds no private key (in OpenSSH's format or PEM)";
      return nullptr;
    case KeyText::kPutty:
      *err = path +
             " is a PuTTY key: save it in OpenSSH's format with PuTTYgen (Conversions, Export "
             "OpenSSH key)";
      return nullptr;
    case KeyText::kPublicKey:
      *err = path + " holds a public key: give the private key's file (the one without \".pub\")";
      return nullptr;
    case KeyText::kEncrypted:
      // Asking the library to open it without a passphrase could make it prompt on the terminal.
      if (passphrase.empty()) {
        *err = "the private key in " + path +
               " is protected by a passphrase, and the password, which is its passphrase, is "
               "empty: set \"Password\" in sftpConfig.json to the passphrase";
        return nullptr;
      }
      break;
    case KeyText::kPlain:
    case KeyText::kUnsure:
      break;
  }
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(libraryText(text).c_str(), passphrase.c_str(), nullptr, nullptr,
                                    &key) == SSH_OK &&
      key != nullptr) {
    return UniqueKey(key);
  }
  ssh_key_free(key);
  const std::string cannot = "cannot read the private key in " + path + ": ";
  const std::string passphrase_is =
      "; the passphrase is the value of \"Password\" in sftpConfig.json";
  switch (kind) {
    case KeyText::kEncrypted:
      *err = cannot + "wrong passphrase, or a damaged key" + passphrase_is;
      break;
    case KeyText::kPlain:
      *err = cannot + "a damaged key, or of a type this program cannot use";
      break;
    default:
      *err = cannot + "wrong passphrase, or not a key" + passphrase_is;
      break;
  }
  return nullptr;
}

UniqueKey ReadPrivateKey(const std::string& path, const std::string& passphrase, std::string* err) {
  const std::string cannot = "cannot read the private key file: ";
  sys::InputFile file;
  if (!file.Open(path, err)) {
    *err = cannot + (file.RefusedNotRegular() ? path + ": " : "") + *err;
    return nullptr;
  }
  uint64_t size = 0;
  if (file.Size(&size) && size > kMaxKeyFileBytes) {
    *err = path + " is too large to be a private key (" + std::to_string(size) + " bytes)";
    return nullptr;
  }
  std::string text;
  if (!file.ReadToEnd(&text, err)) {
    *err = cannot + *err;
    return nullptr;
  }
  return ParsePrivateKey(text, path, passphrase, err);
}

std::string KeyFingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t hash_len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) != 0) return "";
  std::string text;
  char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len);
  if (fingerprint != nullptr) {
    text = fingerprint;
    ssh_string_free_char(fingerprint);
  }
  ssh_clean_pubkey_hash(&hash);
  return text;
}

}  // namespace ssh
