#include "crypto/digest.h"

namespace crypto {

Md5Digest Md5Of(std::string_view data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  return md5.Finish();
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
