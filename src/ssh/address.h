// The network address of the server, formed as the text host ":" port and taken apart again the
// way Go's net.SplitHostPort does, so that a host in square brackets may be an IPv6 address and a
// bare IPv6 address is refused. No name is resolved here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ssh {

struct Endpoint {
  std::string host;  // without square brackets
  int port = 0;      // 0 to 65535
};

// Splits "host:port", "[host]:port" or "[host%zone]:port" into its host and port texts. On
// failure *err is "address <address>: <reason>", with Go's reasons ("missing port in address",
// "too many colons in address", ...).
bool SplitHostPort(std::string_view address, std::string* host, std::string* port,
                   std::string* err);

// Forms the address text from `host` and `port` and splits it into *endpoint. The port must be
// 0 to 65535. A host containing "@" is refused, since the SSH library would take the part before
// it for a user name. On failure *err names the address and the reason.
bool ParseAddress(const std::string& host, int64_t port, Endpoint* endpoint, std::string* err);

}  // namespace ssh
