/*
 * Holds the digest functions that call no crypto library directly, so either backend shares them:
 * Md5Of takes one Md5 object through its whole life, and the rest converts digests to and from
 * text.
 */
#include "crypto/digest.h"

namespace crypto {

Md5Digest Md5Of(std::string_view data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  return md5.Finish();
}

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseMd5Hex(std::string_view text, Md5Digest* digest) {
  // Collects the bytes locally, so that a bad digit near the end still leaves *digest as it was.
  Md5Digest bytes;
  if (text.size() != 2 * bytes.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = hexDigitValue(text[2 * i]);
    const int low = hexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit is the upper half of the byte: "F9" gives 15 << 4 | 9 = 249.
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  *digest = bytes;
  return true;
}

std::string LowerHex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

}  // namespace crypto
