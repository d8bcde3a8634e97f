/*
 * Joins a host and port into an address text and splits it again, so that a host setting passes
 * the same syntax checks as a full address. ParseAddress runs SplitHostPort first and then applies
 * its own checks; both word their failures through addrError, whose false they return directly.
 */
#include "ssh/address.h"

namespace ssh {
namespace {

bool addrError(std::string_view address, const char* why, std::string* err) {
  *err = "address " + std::string(address) + ": " + why;
  return false;
}

}  // namespace

bool SplitHostPort(std::string_view address, std::string* host, std::string* port,
                   std::string* err) {
  // The port starts after the last colon.
  const size_t i = address.rfind(':');
  if (i == std::string_view::npos) return addrError(address, "missing port in address", err);
  size_t j = 0, k = 0;  // no '[' before j, no ']' before k
  // A colon was found, so the address is not empty and has a first character.
  if (address[0] == '[') {
    // The first ']' must come just before the last ':'.
    const size_t end = address.find(']');
    if (end == std::string_view::npos) return addrError(address, "missing ']' in address", err);
    if (end + 1 == address.size()) return addrError(address, "missing port in address", err);
    // Something stands between the bracket and the last colon: "[::1]:22:33" has a colon there,
    // "[::1]x:22" does not.
    if (end + 1 != i) {
      if (address[end + 1] == ':') return addrError(address, "too many colons in address", err);
      return addrError(address, "missing port in address", err);
    }
    *host = std::string(address.substr(1, end - 1));
    // The stray-bracket searches below start past the pair already matched, so "[a[b]:22" still
    // fails on its second '['.
    j = 1;
    k = end + 1;
  } else {
    *host = std::string(address.substr(0, i));
    if (host->find(':') != std::string::npos) {
      return addrError(address, "too many colons in address", err);
    }
  }
  if (address.find('[', j) != std::string_view::npos) {
    return addrError(address, "unexpected '[' in address", err);
  }
  if (address.find(']', k) != std::string_view::npos) {
    return addrError(address, "unexpected ']' in address", err);
  }
  *port = std::string(address.substr(i + 1));
  return true;
}

bool ParseAddress(const std::string& host, int64_t port, Endpoint* endpoint, std::string* err) {
  const std::string address = host + ":" + std::to_string(port);
  std::string host_text, port_text;
  if (!SplitHostPort(address, &host_text, &port_text, err)) return false;
  // Tests the number, not port_text; -1 gets through the split as the text "-1".
  if (port < 0 || port > 65535) return addrError(address, "invalid port", err);
  if (host_text.empty()) return addrError(address, "missing host in address", err);
  if (host_text.find('@') != std::string::npos) {
    return addrError(address, "invalid address: a host may not contain \"@\"", err);
  }
  // Written only once every check has passed, so a failure leaves *endpoint as it was.
  endpoint->host = host_text;
  endpoint->port = static_cast<int>(port);
  return true;
}

}  // namespace ssh
