#include "ssh/known_hosts.h"

#include <vector>

#include "crypto/digest.h"
#include "lib/ascii.h"
#include "ssh/host_key.h"
#include "ssh/public_key.h"

namespace ssh {
namespace {

constexpr std::string_view kHashMagic = "|1|";
constexpr size_t kMaxSaltText = 1024;
constexpr size_t kSaltBytes = 20;
// A pattern this long or longer makes its whole list match nothing, as in OpenSSH.
constexpr size_t kMaxPattern = 1023;

enum class Marker { kNone, kCertAuthority, kRevoked, kInvalid };

struct Entry {
  Marker marker;
  std::string key;  // canonical blob
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "*" stands for any run of characters, "?" for any one character. On a mismatch only the last
// "*" needs to take one more character, which keeps the work to length times length.
bool matchPattern(std::string_view s, std::string_view pattern) {
  constexpr size_t kNone = std::string_view::npos;
  size_t si = 0, pi = 0, star = kNone, star_si = 0;
  while (si < s.size()) {
    if (pi < pattern.size() && pattern[pi] == '*') {
      star = pi++;
      star_si = si;
    } else if (pi < pattern.size() && (pattern[pi] == '?' || pattern[pi] == s[si])) {
      ++si;
      ++pi;
    } else if (star != kNone) {
      pi = star + 1;
      si = ++star_si;
    } else {
      return false;
    }
  }
  while (pi < pattern.size() && pattern[pi] == '*') ++pi;
  return pi == pattern.size();
}

// 1 when a pattern of the list matches, -1 when a negated one does, 0 otherwise.
int matchPatternList(std::string_view name, std::string_view list) {
  bool positive = false;
  size_t i = 0;
  while (i < list.size()) {
    const bool negated = list[i] == '!';
    if (negated) ++i;
    std::string pattern;
    while (i < list.size() && list[i] != ',' && pattern.size() < kMaxPattern) {
      pattern.push_back(lib::AsciiLower(list[i++]));
    }
    if (pattern.size() >= kMaxPattern) return 0;
    if (i < list.size() && list[i] == ',') ++i;
    if (matchPattern(name, pattern)) {
      if (negated) return -1;
      positive = true;
    }
  }
  return positive ? 1 : 0;
}

bool hashedFieldMatches(std::string_view field, const std::string& name) {
  if (field.substr(0, kHashMagic.size()) != kHashMagic) return false;
  const std::string_view rest = field.substr(kHashMagic.size());
  const size_t delim = rest.find('|');
  if (delim == std::string_view::npos || delim == 0 || delim > kMaxSaltText) return false;
  std::string salt;
  if (!DecodeBase64(rest.substr(0, delim), &salt) || salt.size() != kSaltBytes) return false;
  const crypto::Sha1Digest mac = crypto::HmacSha1(salt, name);
  const std::string expected =
      std::string(kHashMagic) + EncodeBase64(salt) + "|" +
      EncodeBase64(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  return field == expected;
}

// The marker words before the host field; at most one, ended by a blank.
Marker readMarker(std::string_view* line) {
  Marker marker = Marker::kNone;
  while (!line->empty() && (*line)[0] == '@') {
    if (marker != Marker::kNone) return Marker::kInvalid;
    // OpenSSH ends the marker at the first space of the line, or failing that its first tab.
    size_t end = line->find(' ');
    if (end == std::string_view::npos) end = line->find('\t');
    if (end == std::string_view::npos || end <= 1 || end >= 32) return Marker::kInvalid;
    const std::string_view word = line->substr(0, end);
    if (word == "@cert-authority") {
      marker = Marker::kCertAuthority;
    } else if (word == "@revoked") {
      marker = Marker::kRevoked;
    } else {
      return Marker::kInvalid;
    }
    line->remove_prefix(end);
    while (!line->empty() && isBlank((*line)[0])) line->remove_prefix(1);
  }
  return marker;
}

// Reads "type base64 [comment]" into *key; false when OpenSSH would not read the key.
bool readKey(std::string_view text, std::string* key) {
  const size_t type_end = text.find_first_of(" \t");
  if (type_end == std::string_view::npos) return false;
  const std::string_view type = text.substr(0, type_end);
  text.remove_prefix(type_end);
  while (!text.empty() && isBlank(text[0])) text.remove_prefix(1);
  if (text.empty()) return false;
  std::string blob;
  return DecodeBase64(text.substr(0, text.find_first_of(" \t")), &blob) &&
         CanonicalPublicKey(type, blob, key);
}

// The readable lines of `text` whose host field matches `name`.
std::vector<Entry> entriesFor(std::string_view text, const std::string& name) {
  std::vector<Entry> entries;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    line = line.substr(0, line.find('\0'));  // OpenSSH reads a line as a C string
    while (!line.empty() && isBlank(line[0])) line.remove_prefix(1);
    if (line.empty() || line[0] == '#') continue;
    const Marker marker = readMarker(&line);
    if (marker == Marker::kInvalid) continue;
    const size_t field_end = line.find_first_of(" \t");
    if (field_end == std::string_view::npos) continue;  // no key after the host field
    if (!KnownHostsFieldMatches(line.substr(0, field_end), name)) continue;
    line.remove_prefix(field_end);
    while (!line.empty() && isBlank(line[0])) line.remove_prefix(1);
    if (line.empty() || line[0] == '#') continue;
    Entry entry{marker, {}};
    if (readKey(line, &entry.key)) entries.push_back(std::move(entry));
  }
  return entries;
}

// The decision for one name under which the host may be listed.
HostKeyStatus checkName(std::string_view text, const std::string& name, const std::string& key) {
  HostKeyStatus status = HostKeyStatus::kNotListed;
  const std::vector<Entry> entries = entriesFor(text, name);
  for (const Entry& e : entries) {
    if (e.marker != Marker::kNone) continue;
    if (e.key == key) {
      status = HostKeyStatus::kAccepted;
      break;
    }
    status = HostKeyStatus::kChanged;
  }
  for (const Entry& e : entries) {
    if (e.marker == Marker::kRevoked && e.key == key) return HostKeyStatus::kRevoked;
  }
  return status;
}

// The key type named at the start of a canonical blob ("ssh-rsa" for every RSA key), or "".
std::string keyTypeOf(std::string_view blob) {
  if (blob.size() < 4) return "";
  const auto byte = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(blob[i]));
  };
  const uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  if (size > blob.size() - 4) return "";
  return std::string(blob.substr(4, size));
}

// The types of the keys listed plainly under `name` and not revoked there, in file order, once
// each.
std::vector<std::string> typesFor(std::string_view text, const std::string& name) {
  const std::vector<Entry> entries = entriesFor(text, name);
  std::vector<std::string> types;
  for (const Entry& e : entries) {
    if (e.marker != Marker::kNone) continue;
    bool revoked = false;
    for (const Entry& r : entries)
      revoked = revoked || (r.marker == Marker::kRevoked && r.key == e.key);
    const std::string type = keyTypeOf(e.key);
    if (revoked || type.empty()) continue;
    bool seen = false;
    for (const std::string& t : types) seen = seen || t == type;
    if (!seen) types.push_back(type);
  }
  return types;
}

}  // namespace

bool KnownHostsFieldMatches(std::string_view field, const std::string& name) {
  if (!field.empty() && field[0] == '|') return hashedFieldMatches(field, name);
  return matchPatternList(lib::AsciiLower(name), field) == 1;
}

HostKeyStatus CheckKnownHosts(std::string_view known_hosts, const std::string& host, int port,
                              std::string_view server_key_blob) {
  std::string key;
  if (!CanonicalWireKey(server_key_blob, &key)) key.assign(server_key_blob);
  // OpenSSH lower-cases a host name, but not an address; only an IPv6 address has letters.
  const std::string looked_up = host.find(':') == std::string::npos ? lib::AsciiLower(host) : host;
  const HostKeyStatus status = checkName(known_hosts, KnownHostsName(looked_up, port), key);
  if (status != HostKeyStatus::kNotListed || port == 22) return status;
  // "found matching key w/out port": a key listed for the host alone serves any port, but a
  // different key listed there does not make the port's key a changed one.
  const HostKeyStatus bare = checkName(known_hosts, looked_up, key);
  return bare == HostKeyStatus::kChanged ? HostKeyStatus::kNotListed : bare;
}

std::vector<std::string> ListedKeyTypes(std::string_view known_hosts, const std::string& host,
                                        int port) {
  const std::string looked_up = host.find(':') == std::string::npos ? lib::AsciiLower(host) : host;
  // The entries of the exact name alone, as OpenSSH's client orders its algorithms: a key listed
  // for the host without the port still serves when the server offers it, but draws no type
  // forward.
  return typesFor(known_hosts, KnownHostsName(looked_up, port));
}

}  // namespace ssh
