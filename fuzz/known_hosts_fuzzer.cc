// Fuzz target for the hand-written readers of a known_hosts file, which users edit by hand: the
// file's decision on a server key, the key types it draws forward, base64 and the canonical form
// of a key. Besides crashes, hangs and leaks it checks that
//  - an accepted key's type is among the types listed for the same exact name (port 22),
//  - base64 decodes what it encodes, and what it decodes encodes to a text that decodes alike,
//  - a canonical key blob is its own canonical form, read back as a server sends it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ssh/known_hosts.h"
#include "ssh/public_key.h"

namespace {

// The server keys the file is asked about: ed25519, ECDSA P-256 and RSA, made with ssh-keygen.
constexpr const char* kServerKeys[][2] = {
    {"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIGu2kN9yue3BuRiEP1XgwZhcBhGRzW5ETGpU/3UFA6U5"},
    {"ecdsa-sha2-nistp256",
     "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBBniIf1STNaf1fxaQd1KdPO6Js1CXvMisTIlhzQ"
     "XZYVqhfhC6a5JHl/C9xGBWFGluSz9f9knYR4jnDYQHmTtEeg="},
    {"ssh-rsa",
     "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDPFHW4GJNJC7UtekmWJNX+D4BqurNJKOCtwoWm8fXQB6sMVqHdOANPkUG8lAG"
     "LRECuJgjJyuKCKqBzSox25yLmt0J/ko9HV25C/CjyV4YUYI8R8P0Q+5V4XCZGhHgNUGkLKsBSNoKMgMOyUw8og1ol9Cg"
     "j6+VsXSsfBl/tIZpQLw=="},
};
constexpr const char* kHosts[] = {"h", "example.com", "127.0.0.1"};

std::vector<std::string_view> splitWhiteSpace(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

void checkBase64(std::string_view text) {
  std::string decoded;
  if (!ssh::DecodeBase64(text, &decoded)) return;
  std::string again;
  QV_FUZZ_CHECK(ssh::DecodeBase64(ssh::EncodeBase64(decoded), &again) && again == decoded,
                std::string(text));
}

// Every pair of neighbouring words read as a key type and its base64 blob.
void checkKeys(const std::vector<std::string_view>& words) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    std::string blob, canonical, wire;
    if (!ssh::DecodeBase64(words[i + 1], &blob)) continue;
    if (!ssh::CanonicalPublicKey(words[i], blob, &canonical)) continue;
    QV_FUZZ_CHECK(ssh::CanonicalWireKey(canonical, &wire) && wire == canonical,
                  std::string(words[i]) + " " + std::string(words[i + 1]));
  }
}

void checkDecisions(std::string_view file) {
  for (const auto& [type, base64] : kServerKeys) {
    std::string blob;
    QV_FUZZ_CHECK(ssh::DecodeBase64(base64, &blob), type);
    for (const char* host : kHosts) {
      for (int port : {22, 2222}) {
        const ssh::HostKeyStatus status = ssh::CheckKnownHosts(file, host, port, blob);
        const std::vector<std::string> types = ssh::ListedKeyTypes(file, host, port);
        if (port != 22 || status != ssh::HostKeyStatus::kAccepted) continue;
        bool listed = false;
        for (const std::string& t : types) listed = listed || t == type;
        QV_FUZZ_CHECK(listed, std::string(host) + " accepts " + type + " but does not list it");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkDecisions(text);
  const std::vector<std::string_view> words = splitWhiteSpace(text);
  for (std::string_view word : words) checkBase64(word);
  checkKeys(words);
  std::string decoded;
  QV_FUZZ_CHECK(ssh::DecodeBase64(ssh::EncodeBase64(text), &decoded) && decoded == text,
                "the input, encoded");
  return 0;
}
