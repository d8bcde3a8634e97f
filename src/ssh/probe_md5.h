// MD5 (RFC 1321), for the probe tool only: it prints a digest of what it read so that tests can
// compare remote content without printing it. The program itself never computes a digest.
#pragma once

#include <string>
#include <string_view>

namespace ssh {

// The MD5 digest of `data` as 32 lowercase hexadecimal digits.
std::string Md5Hex(std::string_view data);

}  // namespace ssh
