#include "ssh/known_hosts.h"

#include <gtest/gtest.h>

#include "lib/text_encoding.h"
#include "ssh/public_key.h"

namespace ssh {
namespace {

// Keys made with ssh-keygen; the server's key is kA unless a case says otherwise.
const std::string kA =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGu2kN9yue3BuRiEP1XgwZhcBhGRzW5ETGpU/3UFA6U5";
const std::string kB =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDbumKuAG7XuxpScv9wPptT14yYCxW0g3Gj7PCTE6f27";
const std::string kC =
    "ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBBniIf1STNaf1fxaQd1KdPO6Js1CXvMisTIlhzQXZY"
    "VqhfhC6a5JHl/C9xGBWFGluSz9f9knYR4jnDYQHmTtEeg=";
const std::string kRsaBase64 =
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDPFHW4GJNJC7UtekmWJNX+D4BqurNJKOCtwoWm8fXQB6sMVqHdOANPkUG8lAGLRE"
    "CuJgjJyuKCKqBzSox25yLmt0J/ko9HV25C/CjyV4YUYI8R8P0Q+5V4XCZGhHgNUGkLKsBSNoKMgMOyUw8og1ol9Cgj6+Vs"
    "XSsfBl/tIZpQLw==";
const std::string kR = "ssh-rsa " + kRsaBase64;
// The names "example.com" and "[127.0.0.1]:2222" as `ssh-keygen -H` hashed them.
const std::string kHashedExample = "|1|9qqOO3qMvgkXOwIOXWJw3Iy3Z44=|Af3GJWwb0b8quXAUMN7c8S1z24o=";
const std::string kHashedPort = "|1|86EayW4A9D2W2xDTgJSMXa8791E=|GA30MVWSLuo67mzMxMIjjiv2RkI=";

std::string blobOf(const std::string& key_line) {
  std::string blob;
  EXPECT_TRUE(DecodeBase64(key_line.substr(key_line.find(' ') + 1), &blob)) << key_line;
  return blob;
}

constexpr HostKeyStatus kOk = HostKeyStatus::kAccepted;
constexpr HostKeyStatus kNew = HostKeyStatus::kNotListed;
constexpr HostKeyStatus kChanged = HostKeyStatus::kChanged;
constexpr HostKeyStatus kRevoked = HostKeyStatus::kRevoked;

TEST(KnownHostsTest, DecidesAsOpenSsh) {
  const struct {
    std::string file;
    std::string host;
    int port;
    HostKeyStatus want;
    std::string server = kA;
  } cases[] = {
      // Plain names, several keys, other hosts.
      {"", "example.com", 22, kNew},
      {"example.com " + kA + "\n", "example.com", 22, kOk},
      {"example.com " + kA, "example.com", 22, kOk},
      {"example.com " + kB + "\n", "example.com", 22, kChanged},
      {"example.com " + kC + "\n", "example.com", 22, kChanged},
      {"example.com " + kB + "\nexample.com " + kA + "\n", "example.com", 22, kOk},
      {"example.com " + kA + "\nexample.com " + kB + "\n", "example.com", 22, kOk},
      {"other.com " + kA + "\n", "example.com", 22, kNew},
      {"example.com.evil " + kA + "\n", "example.com", 22, kNew},
      {"EXAMPLE.Com " + kA + "\n", "Example.COM", 22, kOk},
      {"example.com " + kR + "\n", "example.com", 22, kOk, kR},
      {"example.com rsa-sha2-512 " + kRsaBase64 + "\n", "example.com", 22, kOk, kR},
      // Comments, blank lines, blanks and line ends.
      {"# example.com " + kB + "\n\n  \t\nexample.com " + kA + "\n", "example.com", 22, kOk},
      {"#example.com " + kA + "\n", "example.com", 22, kNew},
      {" \texample.com\t" + kA.substr(0, 11) + "\t" + kA.substr(12) + "\n", "example.com", 22, kOk},
      {"example.com " + kA + " a comment\n", "example.com", 22, kOk},
      {"example.com " + kA + "\r\n", "example.com", 22, kOk},
      {"example.com " + kA + " comment\r\nexample.com " + kB + "\r\n", "example.com", 22, kOk},
      {"example.com " + kB + "\r\n", "example.com", 22, kChanged},
      // Lists and patterns.
      {"a.org,example.com,b.org " + kA + "\n", "example.com", 22, kOk},
      {"a.org,b.org " + kA + "\n", "example.com", 22, kNew},
      {"*.com " + kA + "\n", "example.com", 22, kOk},
      {"*.COM " + kA + "\n", "example.com", 22, kOk},
      {"ex?mple.c* " + kA + "\n", "example.com", 22, kOk},
      {"ex?mple " + kA + "\n", "example.com", 22, kNew},
      {"* " + kB + "\n", "example.com", 22, kChanged},
      {"*.org " + kB + "\n", "example.com", 22, kNew},
      // Negation rules a line out, and only that line.
      {"*.com,!example.com " + kA + "\n", "example.com", 22, kNew},
      {"!example.com,*.com " + kA + "\n", "example.com", 22, kNew},
      {"*,!example.com " + kB + "\nexample.com " + kA + "\n", "example.com", 22, kOk},
      {"*,!example.com " + kB + "\n", "example.com", 22, kNew},
      {"*,!other.com " + kA + "\n", "example.com", 22, kOk},
      {"!example.com " + kA + "\n", "example.com", 22, kNew},
      // Ports: "[host]:port", and the host alone when nothing is listed for the port.
      {"[127.0.0.1]:2222 " + kA + "\n", "127.0.0.1", 2222, kOk},
      {"[127.0.0.1]:2222 " + kB + "\n", "127.0.0.1", 2222, kChanged},
      {"[127.0.0.1]:2223 " + kA + "\n", "127.0.0.1", 2222, kNew},
      {"[127.0.0.1]:* " + kA + "\n", "127.0.0.1", 2222, kOk},
      {"127.0.0.1 " + kA + "\n", "127.0.0.1", 2222, kOk},
      {"127.0.0.* " + kA + "\n", "127.0.0.1", 2222, kOk},
      {"127.0.0.1 " + kB + "\n", "127.0.0.1", 2222, kNew},
      {"[127.0.0.1]:2222 " + kB + "\n127.0.0.1 " + kA + "\n", "127.0.0.1", 2222, kChanged},
      {"[127.0.0.1]:22 " + kA + "\n", "127.0.0.1", 22, kNew},
      {"[127.0.0.1]:2222 " + kA + "\n", "127.0.0.1", 22, kNew},
      {"[::1]:2200 " + kA + "\n", "::1", 2200, kOk},
      {"::1 " + kA + "\n", "::1", 2200, kOk},
      // Hashed names.
      {kHashedExample + " " + kA + "\n", "example.com", 22, kOk},
      {kHashedExample + " " + kB + "\n", "example.com", 22, kChanged},
      {kHashedExample + " " + kA + "\n", "example.org", 22, kNew},
      {kHashedExample + " " + kA + "\n", "EXAMPLE.com", 22, kOk},
      {kHashedPort + " " + kA + "\n", "127.0.0.1", 2222, kOk},
      {kHashedPort + " " + kA + "\n", "127.0.0.1", 2223, kNew},
      {kHashedPort + "," + kHashedExample + " " + kA + "\n", "example.com", 22, kNew},
      {"|1|AAAA|Af3GJWwb0b8quXAUMN7c8S1z24o= " + kB + "\n", "example.com", 22, kNew},
      {"|2|9qqOO3qMvgkXOwIOXWJw3Iy3Z44=|Af3GJWwb0b8quXAUMN7c8S1z24o= " + kB + "\n", "example.com",
       22, kNew},
      // Markers.
      {"@revoked example.com " + kA + "\nexample.com " + kA + "\n", "example.com", 22, kRevoked},
      {"example.com " + kA + "\n@revoked * " + kA + "\n", "example.com", 22, kRevoked},
      {"@revoked  \t example.com " + kA + "\n", "example.com", 22, kRevoked},
      {"@revoked example.com " + kB + "\nexample.com " + kA + "\n", "example.com", 22, kOk},
      {"@revoked other.com " + kA + "\nexample.com " + kA + "\n", "example.com", 22, kOk},
      {"@revoked " + kHashedExample + " " + kA + "\n", "example.com", 22, kRevoked},
      {"@revoked 127.0.0.1 " + kA + "\n", "127.0.0.1", 2222, kRevoked},
      {"@revoked 127.0.0.1 " + kA + "\n[127.0.0.1]:2222 " + kA + "\n", "127.0.0.1", 2222, kOk},
      // The marker ends at the line's first space: here "@revoked\texample.com", no marker.
      {"@revoked\texample.com " + kA + "\nexample.com " + kA + "\n", "example.com", 22, kOk},
      {"@revoked @revoked example.com " + kA + "\nexample.com " + kA + "\n", "example.com", 22,
       kOk},
      {"@cert-authority example.com " + kA + "\n", "example.com", 22, kNew},
      {"@cert-authority example.com " + kB + "\n", "example.com", 22, kNew},
      {"@cert-authority * " + kB + "\nexample.com " + kA + "\n", "example.com", 22, kOk},
      {"@other example.com " + kA + "\n", "example.com", 22, kNew},
      // Lines OpenSSH cannot read list nothing, not even another key.
      {"example.com\n", "example.com", 22, kNew},
      {"example.com ssh-ed25519\n", "example.com", 22, kNew},
      {"example.com #" + kB + "\n", "example.com", 22, kNew},
      {"example.com ssh-ed25519 AAAA!!!!\n", "example.com", 22, kNew},
      {"example.com ssh-ed25519" + kC.substr(kC.find(' ')) + "\n", "example.com", 22, kNew},
      {"example.com ssh-foo" + kB.substr(kB.find(' ')) + "\n", "example.com", 22, kNew},
      {"example.com " + kB.substr(0, kB.size() - 4) + "\n", "example.com", 22, kNew},
      {"example.com " + kB.substr(0, 20) + std::string(1, '\0') + kB.substr(21) + "\n",
       "example.com", 22, kNew},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, CheckKnownHosts(c.file, c.host, c.port, blobOf(c.server)))
        << c.host << ":" << c.port << " with server key " << c.server << "\n"
        << c.file;
  }
}

TEST(KnownHostsTest, FieldMatching) {
  const struct {
    const char* field;
    const char* name;
    bool want;
  } cases[] = {
      {"example.com", "example.com", true},
      {"Example.COM", "example.com", true},
      {"example.com", "EXAMPLE.COM", true},
      {"*", "anything", true},
      {"*.*", "nodot", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"???", "abc", true},
      {"???", "ab", false},
      {",example.com", "example.com", true},
      {"", "example.com", false},
      {"!*", "example.com", false},
      {"a,!b,c", "c", true},
      {"a,!c,c", "c", false},
      {"[127.0.0.1]:2222", "[127.0.0.1]:2222", true},
      {"[127.0.0.1]:2222", "127.0.0.1", false},
      {"*", "", true},
      {"a*", "a", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      {"*?", "", false},
      {"a*a*a", "aaa", true},
      {"a*a*a", "aa", false},
      {"*.example.*", "www.example.com", true},
      {"*x*y*z", "axbyczdz", true},
      {"**?**", "a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, KnownHostsFieldMatches(c.field, c.name)) << c.field << " " << c.name;
  }
  // Stars that could each take any part of a long name cost no more than name times pattern.
  std::string stars;
  for (int i = 0; i < 12; ++i) stars += "*a";
  EXPECT_FALSE(KnownHostsFieldMatches(stars + "*b", std::string(200, 'a')));
  EXPECT_TRUE(KnownHostsFieldMatches(stars + "*b", std::string(200, 'a') + "b"));
  // A pattern of 1023 characters or more makes the whole list match nothing.
  EXPECT_TRUE(KnownHostsFieldMatches("x," + std::string(1022, '*'), "x"));
  EXPECT_FALSE(KnownHostsFieldMatches("x," + std::string(1023, '*'), "x"));
}

}  // namespace
}  // namespace ssh

namespace ssh {
namespace {

TEST(KnownHostsTest, ListedKeyTypesLeaveRevokedKeysOut) {
  const struct {
    std::string file;
    int port;
    std::vector<std::string> want;
  } cases[] = {
      {"", 2222, {}},
      {"[h]:2222 " + kA + "\n[h]:2222 " + kC + "\n[h]:2222 " + kR + "\n",
       2222,
       {"ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"}},
      {"[h]:2222 rsa-sha2-512 " + kRsaBase64 + "\n", 2222, {"ssh-rsa"}},
      {"[h]:2222 " + kA + "\n[h]:2222 " + kB + "\n", 2222, {"ssh-ed25519"}},
      // One type revoked, all listed: the revoked key's type only through another key.
      {"@revoked [h]:2222 " + kA + "\n[h]:2222 " + kA + "\n[h]:2222 " + kC + "\n",
       2222,
       {"ecdsa-sha2-nistp256"}},
      {"@revoked [h]:2222 " + kA + "\n[h]:2222 " + kA + "\n[h]:2222 " + kB + "\n",
       2222,
       {"ssh-ed25519"}},
      {"@revoked * " + kC + "\n[h]:2222 " + kC + "\n[h]:2222 " + kR + "\n", 2222, {"ssh-rsa"}},
      // A revocation for another host, a CA line, another port; the bare host draws no type
      // forward for another port, as in OpenSSH's client.
      {"@revoked other " + kA + "\n[h]:2222 " + kA + "\n", 2222, {"ssh-ed25519"}},
      {"@cert-authority * " + kA + "\n", 2222, {}},
      {"[h]:2223 " + kA + "\n", 2222, {}},
      {"h " + kC + "\n", 2222, {}},
      {"h " + kC + "\n[h]:2222 " + kA + "\n", 2222, {"ssh-ed25519"}},
      {"h " + kC + "\n", 22, {"ecdsa-sha2-nistp256"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, ListedKeyTypes(c.file, "h", c.port)) << c.file;
}

}  // namespace
}  // namespace ssh

namespace ssh {
namespace {

// `text` (ASCII) as UTF-16 LE or BE bytes, without a byte-order mark.
std::string utf16(const std::string& text, bool little_endian) {
  std::string bytes;
  for (const char c : text) bytes += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  return bytes;
}

// A known_hosts file as the tools of Windows write it is decided on its text once decoded, the
// way it is read before CheckKnownHosts and ListedKeyTypes see it.
TEST(KnownHostsTest, FilesInUtf16OrWithAByteOrderMarkDecideOnTheirText) {
  const std::string listed = "[127.0.0.1]:2222 " + kA + "\r\n";
  const std::string other = "[127.0.0.1]:2222 " + kB + "\r\n";
  const std::string revoked = "@revoked * " + kA + "\r\n";
  const struct {
    std::string name;
    std::string file;
    HostKeyStatus want;
    std::vector<std::string> types;
  } cases[] = {
      {"UTF-16 LE with its mark", "\xFF\xFE" + utf16(listed, true), kOk, {"ssh-ed25519"}},
      {"UTF-16 BE with its mark", "\xFE\xFF" + utf16(listed, false), kOk, {"ssh-ed25519"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + listed, kOk, {"ssh-ed25519"}},
      {"ASCII, then UTF-16 LE appended",
       "other.com " + kB + "\n" + utf16(listed, true),
       kOk,
       {"ssh-ed25519"}},
      {"UTF-16 LE, another key", "\xFF\xFE" + utf16(other, true), kChanged, {"ssh-ed25519"}},
      {"UTF-16 LE revocation after an ASCII line", listed + utf16(revoked, true), kRevoked, {}},
      {"UTF-16 LE, then ASCII appended",
       "\xFF\xFE" + utf16(other, true) + listed,
       kOk,
       {"ssh-ed25519"}},
  };
  for (const auto& c : cases) {
    std::string text, fault;
    ASSERT_TRUE(lib::DecodeTextFile(c.file, &text, &fault)) << c.name << ": " << fault;
    EXPECT_EQ(c.want, CheckKnownHosts(text, "127.0.0.1", 2222, blobOf(kA))) << c.name;
    EXPECT_EQ(c.types, ListedKeyTypes(text, "127.0.0.1", 2222)) << c.name;
  }
}

}  // namespace
}  // namespace ssh
