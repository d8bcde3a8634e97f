#include "ssh/public_key.h"

#include <gtest/gtest.h>

namespace ssh {
namespace {

std::string sshString(const std::string& s) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((s.size() >> shift) & 0xff));
  }
  return out + s;
}

std::string concat(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& f : fields) out += sshString(f);
  return out;
}

TEST(PublicKeyTest, DecodeBase64AsOpenSsh) {
  const struct {
    const char* text;
    const char* want;
  } good[] = {
      {"", ""},          {"Zm9v", "foo"},     {"Zm9vYg==", "foob"},  {"Zm9vYmE=", "fooba"},
      {"Zm9v\r", "foo"}, {" Zm 9v\n", "foo"}, {"Zm9vYg= =", "foob"}, {"Zm9vYmE= \r", "fooba"},
  };
  for (const auto& c : good) {
    std::string out;
    EXPECT_TRUE(DecodeBase64(c.text, &out)) << c.text;
    EXPECT_EQ(c.want, out) << c.text;
  }
  const char* bad[] = {
      "Zm9",   "Zm9vY",    "Zm9vYg",    "Zm9vYg=", "Zm9vYh==", "Zm9vYmF=",
      "=Zm9v", "Zm9vY===", "Zm9vYg==x", "Zm-v",    "Zm9v!",
  };
  for (const char* text : bad) {
    std::string out;
    EXPECT_FALSE(DecodeBase64(text, &out)) << text;
  }
}

TEST(PublicKeyTest, EncodeBase64) {
  EXPECT_EQ("", EncodeBase64(""));
  EXPECT_EQ("Zg==", EncodeBase64("f"));
  EXPECT_EQ("Zm8=", EncodeBase64("fo"));
  EXPECT_EQ("Zm9v", EncodeBase64("foo"));
  EXPECT_EQ("AP8A", EncodeBase64(std::string("\0\xff\0", 3)));
}

TEST(PublicKeyTest, CanonicalFormsOfOneKeyAreEqual) {
  const std::string pk(32, '\x11');
  const std::string big_n = std::string("\x00\xc1", 2) + std::string(127, '\x22');  // 1024 bits
  const std::string e("\x01\x00\x01", 3);
  std::string plain, other;

  ASSERT_TRUE(CanonicalPublicKey("ssh-ed25519", concat({"ssh-ed25519", pk}), &plain));
  ASSERT_TRUE(CanonicalPublicKey("ssh-ed25519", concat({"ED25519", pk}), &other));
  EXPECT_EQ(plain, other);
  EXPECT_EQ(concat({"ssh-ed25519", pk}), plain);

  ASSERT_TRUE(CanonicalPublicKey("ssh-rsa", concat({"ssh-rsa", e, big_n}), &plain));
  ASSERT_TRUE(CanonicalPublicKey(
      "rsa-sha2-256", concat({"rsa-sha2-512", std::string(2, '\0') + e, big_n}), &other));
  EXPECT_EQ(plain, other);
  EXPECT_EQ(concat({"ssh-rsa", e, big_n}), plain);

  std::string wire;
  ASSERT_TRUE(CanonicalWireKey(concat({"ssh-ed25519", pk}), &wire));
  EXPECT_EQ(concat({"ssh-ed25519", pk}), wire);
}

TEST(PublicKeyTest, KeysOpenSshWouldNotRead) {
  // Some texts are appended, not "literal" + string: GCC 12.2 at -O3 takes that for an overlapping
  // copy (GCC bug 105651).
  const std::string pk(32, '\x11');
  const std::string point = "\x04" + std::string(64, '\x33');
  const std::string e("\x01\x00\x01", 3);
  const std::string n = std::string("\x00\xc1", 2) + std::string(127, '\x22');
  const struct {
    const char* type;
    std::string blob;
  } cases[] = {
      {"ssh-ed25519", concat({"ssh-ed25519", pk.substr(1)})},
      {"ssh-ed25519", concat({"ssh-ed25519", pk}) + "x"},
      {"ssh-ed25519", concat({"ssh-ed25519"})},
      {"ssh-ed25519", concat({"ssh-rsa", e, n})},
      {"ssh-rsa", concat({"ssh-ed25519", pk})},
      {"ssh-foo", concat({"ssh-foo", pk})},
      {"ssh-ed25519-cert-v01@openssh.com", concat({"ssh-ed25519", pk})},
      {"ssh-rsa", concat({"ssh-rsa", e, std::string(1, '\x01').append(127, '\x22')})},  // 1017 bits
      {"ssh-rsa", concat({"ssh-rsa", "\x81", n})},
      {"ecdsa-sha2-nistp256", concat({"ecdsa-sha2-nistp256", "nistp384", point})},
      {"ecdsa-sha2-nistp384", concat({"ecdsa-sha2-nistp256", "nistp256", point})},
      {"ecdsa-sha2-nistp256",
       concat({"ecdsa-sha2-nistp256", "nistp256", std::string(1, '\x02').append(point, 1, 32)})},
      {"ecdsa-sha2-nistp256", concat({"ECDSA", "nistp256", point})},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(CanonicalPublicKey(c.type, c.blob, &out)) << c.type << " " << EncodeBase64(c.blob);
  }
  std::string out;
  EXPECT_TRUE(CanonicalPublicKey("ecdsa-sha2-nistp256",
                                 concat({"ecdsa-sha2-nistp256", "nistp256", point}), &out));
}

}  // namespace
}  // namespace ssh
