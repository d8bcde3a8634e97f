// Message digests from the crypto library that the SSH library links (OpenSSL's libcrypto on
// Linux, mbedTLS in the static Windows build). No digest is computed by code of our own; the one
// backend file that a platform builds is the only place that names the library.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace crypto {

using Md5Digest = std::array<unsigned char, 16>;
using Sha1Digest = std::array<unsigned char, 20>;

// An MD5 computed over data given in pieces. Update() may be called any number of times, then
// Finish() once; the object is spent after Finish().
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t size);
  Md5Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The MD5 of `data` in one call.
Md5Digest Md5Of(std::string_view data);

// HMAC-SHA1 of `data` under `key` (RFC 2104), as OpenSSH uses it for hashed known_hosts names.
Sha1Digest HmacSha1(std::string_view key, std::string_view data);

// Reads `text` as a digest written in hexadecimal, two digits per byte in either letter case.
// False, with *digest unchanged, for any other text (another length, a character that is no
// hexadecimal digit).
bool ParseMd5Hex(std::string_view text, Md5Digest* digest);

// `size` bytes as lower-case hexadecimal digits, two per byte.
std::string LowerHex(const unsigned char* bytes, size_t size);

template <size_t N>
std::string LowerHex(const std::array<unsigned char, N>& bytes) {
  return LowerHex(bytes.data(), N);
}

}  // namespace crypto
