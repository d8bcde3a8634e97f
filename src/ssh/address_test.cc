/*
 * Runs tables of address texts through SplitHostPort and of host and port settings through
 * ParseAddress. Failures are compared by their whole text, so a change to the wording or to the
 * order of the checks shows up here.
 */
#include "ssh/address.h"

#include <gtest/gtest.h>

namespace ssh {
namespace {

// An empty host or port is no syntax error: ":22", "host:" and "[]:22" all split. Refusing the
// empty host is left to ParseAddress.
TEST(SplitHostPortTest, GoodAddresses) {
  const struct {
    const char* address;
    const char* host;
    const char* port;
  } cases[] = {
      {"example.com:22", "example.com", "22"},
      {"127.0.0.1:2222", "127.0.0.1", "2222"},
      {"[::1]:2222", "::1", "2222"},
      {"[fe80::1%eth0]:22", "fe80::1%eth0", "22"},
      {":22", "", "22"},
      {"host:", "host", ""},
      {"[]:22", "", "22"},
  };
  for (const auto& c : cases) {
    std::string host, port, err;
    ASSERT_TRUE(SplitHostPort(c.address, &host, &port, &err)) << c.address << ": " << err;
    EXPECT_EQ(c.host, host) << c.address;
    EXPECT_EQ(c.port, port) << c.address;
  }
}

// Several cases hang on the last colon. In "::1:2222" it leaves the host "::1", which still holds
// colons; in "[::1]" it lies inside the brackets, so the port is missing. In "[::1:22" the missing
// ']' is noticed first.
TEST(SplitHostPortTest, BadAddresses) {
  const struct {
    const char* address;
    const char* err;
  } cases[] = {
      {"example.com", "address example.com: missing port in address"},
      {"::1:2222", "address ::1:2222: too many colons in address"},
      {"[::1]", "address [::1]: missing port in address"},
      {"[::1]x:22", "address [::1]x:22: missing port in address"},
      {"[::1]:22:33", "address [::1]:22:33: too many colons in address"},
      {"[::1:22", "address [::1:22: missing ']' in address"},
      {"a[b:22", "address a[b:22: unexpected '[' in address"},
      {"a]b:22", "address a]b:22: unexpected ']' in address"},
      {"[a[b]:22", "address [a[b]:22: unexpected '[' in address"},
  };
  for (const auto& c : cases) {
    std::string host, port, err;
    EXPECT_FALSE(SplitHostPort(c.address, &host, &port, &err)) << c.address;
    EXPECT_EQ(c.err, err) << c.address;
  }
}

// The brackets serve only the joined text: "[::1]" and 2222 form "[::1]:2222", and the endpoint
// gets "::1". Ports 0 and 65535 are the two ends of the accepted range.
TEST(ParseAddressTest, HostAndPortFromTheSettings) {
  const struct {
    const char* host;
    int64_t port;
    const char* want_host;
    int want_port;
  } cases[] = {
      {"example.com", 22, "example.com", 22}, {"127.0.0.1", 2222, "127.0.0.1", 2222},
      {"[::1]", 2222, "::1", 2222},           {"10.0.0.1", 0, "10.0.0.1", 0},
      {"10.0.0.1", 65535, "10.0.0.1", 65535},
  };
  for (const auto& c : cases) {
    Endpoint e;
    std::string err;
    ASSERT_TRUE(ParseAddress(c.host, c.port, &e, &err)) << c.host << ": " << err;
    EXPECT_EQ(c.want_host, e.host) << c.host;
    EXPECT_EQ(c.want_port, e.port) << c.host;
  }
}

// The settings are joined before they are checked, so "host:22" with port 22 becomes "host:22:22"
// and fails for its colons. 9999999999 does not fit in 32 bits, which is why the port stays an
// int64_t until its range has been checked.
TEST(ParseAddressTest, RefusedSettings) {
  const struct {
    const char* host;
    int64_t port;
    const char* err;
  } cases[] = {
      {"::1", 2222, "address ::1:2222: too many colons in address"},
      {"127.0.0.1", 65536, "address 127.0.0.1:65536: invalid port"},
      {"127.0.0.1", -1, "address 127.0.0.1:-1: invalid port"},
      {"127.0.0.1", 9999999999, "address 127.0.0.1:9999999999: invalid port"},
      {"root@127.0.0.1", 22,
       "address root@127.0.0.1:22: invalid address: a host may not contain \"@\""},
      {"", 22, "address :22: missing host in address"},
      {"[]", 22, "address []:22: missing host in address"},
      {"host:22", 22, "address host:22:22: too many colons in address"},
  };
  for (const auto& c : cases) {
    Endpoint e;
    std::string err;
    EXPECT_FALSE(ParseAddress(c.host, c.port, &e, &err)) << c.host << " " << c.port;
    EXPECT_EQ(c.err, err) << c.host << " " << c.port;
  }
}

}  // namespace
}  // namespace ssh
