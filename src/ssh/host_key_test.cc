/*
 * Checks the parts of the host-key code that need neither a session nor a file: the recorded
 * server name, the error texts and the algorithm order. Each is a plain function from its
 * arguments to a string, so whole strings are compared and a change of a single character fails.
 */
#include "ssh/host_key.h"

#include <gtest/gtest.h>

namespace ssh {
namespace {

// The "::1" rows show why the brackets are needed: with another port, they keep the address's own
// colons apart from the one before the port.
TEST(HostKeyTest, KnownHostsNameAsOpenSshWritesIt) {
  const struct {
    const char* host;
    int port;
    const char* want;
  } cases[] = {
      {"example.com", 22, "example.com"},
      {"example.com", 2222, "[example.com]:2222"},
      {"127.0.0.1", 22, "127.0.0.1"},
      {"127.0.0.1", 2222, "[127.0.0.1]:2222"},
      {"::1", 22, "::1"},
      {"::1", 2200, "[::1]:2200"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, KnownHostsName(c.host, c.port)) << c.host;
}

TEST(HostKeyTest, Texts) {
  EXPECT_EQ(
      "host key for [127.0.0.1]:2222 is not in /root/.ssh/known_hosts (server key SHA256:abc); "
      "check it and add it yourself",
      KeyNotListedText("[127.0.0.1]:2222", "/root/.ssh/known_hosts", "SHA256:abc"));
  EXPECT_EQ(
      "host key for example.com does not match the one in /home/a/.ssh/known_hosts (server key "
      "SHA256:xyz): possible man-in-the-middle attack",
      KeyMismatchText("example.com", "/home/a/.ssh/known_hosts", "SHA256:xyz"));
  EXPECT_EQ(
      "host key for [::1]:2200 is marked as revoked in /home/a/.ssh/known_hosts (server key "
      "SHA256:xyz): a stolen key may be in use",
      KeyRevokedText("[::1]:2200", "/home/a/.ssh/known_hosts", "SHA256:xyz"));
  EXPECT_EQ(
      "host key for example.com cannot be checked: open /home/a/.ssh/known_hosts: permission "
      "denied",
      KnownHostsUnreadableText("example.com", "open /home/a/.ssh/known_hosts: permission denied"));
  // The Windows path must appear with single backslashes, as the text inserts the file name
  // without quoting or escaping it.
  EXPECT_EQ(
      "host key for [127.0.0.1]:22422 cannot be checked: C:\\users\\me\\.ssh\\known_hosts is not "
      "a text file OpenSSH can read (half a UTF-16 character at offset 91); save it as UTF-8",
      KnownHostsNotTextFileText("[127.0.0.1]:22422", "C:\\users\\me\\.ssh\\known_hosts",
                                "half a UTF-16 character at offset 91"));
}

}  // namespace
}  // namespace ssh

namespace ssh {
namespace {

// Listing "ssh-ed25519" changes nothing because it already leads the default order, and "ssh-dss"
// changes nothing because no offered algorithm serves it. The row with two types names RSA first
// yet expects ECDSA first: the default order decides, not the order of listing.
TEST(HostKeyTest, AlgorithmsOfListedTypesFirstInTheDefaultOrder) {
  const std::string all =
      "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
      "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256";
  const struct {
    std::vector<std::string> types;
    std::string want;
  } cases[] = {
      {{}, all},
      {{"ssh-ed25519"}, all},
      {{"ssh-rsa"},
       "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,"
       "ecdsa-sha2-nistp256,sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com"},
      {{"ssh-rsa", "ecdsa-sha2-nistp256"},
       "ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp521,"
       "ecdsa-sha2-nistp384,sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com"},
      {{"ssh-dss"}, all},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, HostKeyAlgorithms(c.types)) << ::testing::PrintToString(c.types);
  }
}

}  // namespace
}  // namespace ssh
