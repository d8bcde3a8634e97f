/*
 * Checks the linked backend's digests against published values, along with the hexadecimal
 * conversions around them. Digests are compared as LowerHex text, so a mismatch prints readable
 * digits. The piecewise test takes its expected value from Md5Of, and so leans on the known
 * digests for correctness.
 */
#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace crypto {
namespace {

// Reference values: RFC 1321's test suite and RFC 2202's HMAC-SHA1 cases.
TEST(Md5Test, KnownDigests) {
  const struct {
    std::string input;
    std::string hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hex, LowerHex(Md5Of(c.input))) << c.input;
}

TEST(Md5Test, PiecesGiveTheDigestOfTheWhole) {
  std::string whole(100000, '\0');
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(i * 7 + 3);
  Md5 md5;
  // 4093 is no multiple of MD5's 64-byte block (61 bytes are left over), so pieces end at shifting
  // places within a block and partial blocks must carry over between updates. The 100000 bytes
  // make 24 full pieces and a last one of 1768.
  for (size_t at = 0; at < whole.size(); at += 4093) {
    md5.Update(whole.data() + at, std::min<size_t>(4093, whole.size() - at));
  }
  EXPECT_EQ(LowerHex(Md5Of(whole)), LowerHex(md5.Finish()));
}

TEST(Md5Test, ParseHexTakesEitherCaseAndNothingElse) {
  Md5Digest digest{};
  EXPECT_TRUE(ParseMd5Hex("F96B697D7cb7938d525a2f31aaf161d0", &digest));
  EXPECT_EQ("f96b697d7cb7938d525a2f31aaf161d0", LowerHex(digest));
  // From the fifth on, the texts have the right length of 32, so the digit check must refuse them.
  // The explicit length of the last keeps its NUL.
  const std::string refused[] = {
      "",
      "x",
      "f96b697d7cb7938d525a2f31aaf161d",    // 31 digits
      "f96b697d7cb7938d525a2f31aaf161d00",  // 33 digits
      "f96b697d7cb7938d525a2f31aaf161dg",
      " f96b697d7cb7938d525a2f31aaf161d",
      "f96b697d7cb7938d525a2f31aaf161d\n",
      std::string("f96b697d7cb7938d525a2f31aaf161d\0", 32),
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(ParseMd5Hex(text, &digest)) << text;
    EXPECT_EQ("f96b697d7cb7938d525a2f31aaf161d0", LowerHex(digest)) << text;
  }
}

TEST(HmacSha1Test, Rfc2202Cases) {
  EXPECT_EQ("b617318655057264e28bc0b6fb378c8ef146be00",
            LowerHex(HmacSha1(std::string(20, '\x0b'), "Hi There")));
  EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
            LowerHex(HmacSha1("Jefe", "what do ya want for nothing?")));
  EXPECT_EQ("aa4ae5e15272d00e95705637ce8a3b55ed402112",
            LowerHex(HmacSha1(std::string(80, '\xaa'),
                              "Test Using Larger Than Block-Size Key - Hash Key First")));
}

}  // namespace
}  // namespace crypto
